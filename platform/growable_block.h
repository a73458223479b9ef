#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/memory.h"

namespace platform {

// One buffer of bytes that grows at its end: the document as it is read, a value tape, an output
// line. Its memory is one large block (see ResizeLarge); a buffer read from front to back can give
// back the memory under its front while the rest keeps its place. `Byte` is the buffer's byte
// type (char or std::uint8_t).
template <typename Byte>
class GrowableBlock {
 public:
  GrowableBlock() = default;
  GrowableBlock(GrowableBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        released_(std::exchange(other.released_, 0)) {}
  GrowableBlock& operator=(GrowableBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      released_ = std::exchange(other.released_, 0);
    }
    return *this;
  }
  GrowableBlock(const GrowableBlock&) = delete;
  GrowableBlock& operator=(const GrowableBlock&) = delete;
  ~GrowableBlock() { Release(); }

  Byte* data() { return data_; }
  const Byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Room for `extra` more bytes; returns where they start. The caller commits what it wrote.
  Byte* Reserve(std::size_t extra) {
    if (capacity_ - size_ < extra) [[unlikely]]
      Grow(extra);
    return data_ + size_;
  }
  // The same, or false, leaving the buffer as it was, where memory is exhausted: for a writer
  // that can stop without the room.
  bool TryReserve(std::size_t extra) { return capacity_ - size_ >= extra || TryGrow(extra); }
  // Room for exactly `capacity` bytes in all, for a buffer whose size is known ahead.
  void ReserveExactly(std::size_t capacity) {
    if (capacity <= capacity_) return;
    data_ = static_cast<Byte*>(ResizeLarge(data_, capacity_, capacity, released_));
    capacity_ = capacity;
  }
  void Commit(std::size_t written) { size_ += written; }
  void Truncate(std::size_t size) { size_ = size; }
  // Writing in place: a writer that keeps its own end hands it back here.
  void SetEnd(const Byte* at) { size_ = static_cast<std::size_t>(at - data_); }

  // Empties the buffer, keeping its memory for what is written next, unless part of it has been
  // given back: then it starts afresh.
  void Clear() {
    if (released_ != 0) Release();
    size_ = 0;
  }
  // Gives back what memory it can under the bytes before `offset`, which are not read again;
  // the bytes from `offset` on keep their place.
  void ReleaseBefore(std::size_t offset) {
    released_ = ReleaseLargeFront(data_, capacity_, released_, offset);
  }
  // Gives all of the memory back; the buffer is then empty.
  void Release() {
    ReleaseLarge(data_, capacity_, released_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    released_ = 0;
  }

 private:
  void Grow(std::size_t extra) {
    if (!TryGrow(extra)) OutOfMemory();
  }
  bool TryGrow(std::size_t extra) {
    // More than a block can hold is memory exhausted, never a sum cut to its low bits (a request
    // near SIZE_MAX comes from a size bound on a 32-bit system).
    if (extra > kLargestBlock - size_) return false;
    const std::size_t capacity = std::min(GrownCapacity(capacity_, size_ + extra), kLargestBlock);
    void* grown = TryResizeLarge(data_, capacity_, capacity, released_);
    if (grown == nullptr) return false;
    data_ = static_cast<Byte*>(grown);
    capacity_ = capacity;
    return true;
  }

  Byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t released_ = 0;  // the front of the memory already given back
};

}  // namespace platform

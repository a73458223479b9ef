#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory.h"

namespace model {

// A growable array of trivially copyable elements in one large block (platform/memory.h): from
// 64 KiB on it lies in huge pages and grows by remapping, not by copying, so that the arrays of
// a map of a million keys (the ranks of its keys, the room to sort them) cost a few faults of
// fresh memory, not tens of thousands. Elements are constructed only by push_back; room taken by
// reserve() is left as it is. push_back and reserve end the run when memory is exhausted; their
// Try forms return false instead, leaving the array as it was, for work that stops short.
template <typename T>
class BlockArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  BlockArray() = default;
  BlockArray(const BlockArray&) = delete;
  BlockArray& operator=(const BlockArray&) = delete;
  BlockArray(BlockArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BlockArray& operator=(BlockArray&& other) noexcept {
    if (this != &other) {
      Release();
      swap(other);
    }
    return *this;
  }
  ~BlockArray() { platform::ReleaseLarge(data_, capacity_ * sizeof(T)); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  [[gnu::always_inline]] void push_back(const T& element) {
    if (!TryPushBack(element)) [[unlikely]]
      platform::OutOfMemory();
  }
  [[nodiscard, gnu::always_inline]] bool TryPushBack(const T& element) {
    if (size_ == capacity_) [[unlikely]] {
      if (!TryGrow(size_ + 1)) return false;
    }
    ::new (static_cast<void*>(data_ + size_)) T(element);
    ++size_;
    return true;
  }
  // Room for `count` elements in all.
  void reserve(std::size_t count) {
    if (!TryReserve(count)) platform::OutOfMemory();
  }
  [[nodiscard]] bool TryReserve(std::size_t count) { return count <= capacity_ || TryGrow(count); }
  void swap(BlockArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  // Keeps the first `count` elements (at most as many as there are).
  void truncate(std::size_t count) { size_ = count; }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  // Empties the array and gives its memory back.
  void Release() {
    platform::ReleaseLarge(data_, capacity_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

 private:
  [[gnu::noinline]] bool TryGrow(std::size_t wanted) {
    // More elements than a block can hold is memory exhausted, never a product cut to its low
    // bits.
    if (wanted > platform::kLargestBlock / sizeof(T)) return false;
    // Whole elements, so that the block's size is always capacity_ elements.
    const std::size_t capacity =
        std::min(platform::GrownCapacity(capacity_ * sizeof(T), wanted * sizeof(T)),
                 platform::kLargestBlock) /
        sizeof(T);
    void* grown = platform::TryResizeLarge(data_, capacity_ * sizeof(T), capacity * sizeof(T));
    if (grown == nullptr) return false;
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
    return true;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace model

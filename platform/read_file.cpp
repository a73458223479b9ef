/*
 * Keeps a file's bytes in one growing block: StartFilling makes it, Free offers the room behind
 * what Took has counted, and Release returns to the empty state that a moved-from object also has.
 */
#include "platform/read_file.h"

#include <utility>

#include "platform/error_text.h"
#include "platform/memory.h"

namespace platform {

std::string ReadFailure::Text() const {
  return Operation + " " + FileName + ": " + ErrorDescription(SystemError);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  // Moving an object onto itself would otherwise release the very block it is about to take over.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

void FileBytes::StartFilling(std::size_t expected) {
  Release();
  capacity_ = expected + 1;
  data_ = static_cast<char*>(ResizeLarge(nullptr, 0, capacity_));
}

std::span<char> FileBytes::Free() {
  // Growing may move the block, so pointers and views taken before are stale afterwards. With the
  // Windows GrownCapacity, a full block of 101 bytes becomes max(102, 202, 256) = 256.
  if (size_ == capacity_) {
    const std::size_t capacity = GrownCapacity(capacity_, capacity_ + 1);
    data_ = static_cast<char*>(ResizeLarge(data_, capacity_, capacity));
    capacity_ = capacity;
  }
  return {data_ + size_, capacity_ - size_};
}

void FileBytes::ReleaseBefore(const char* position) {
  if (position <= data_ || position > data_ + size_) return;
  released_ =
      ReleaseLargeFront(data_, capacity_, released_, static_cast<std::size_t>(position - data_));
}

void FileBytes::Release() {
  ReleaseLarge(data_, capacity_, released_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  released_ = 0;
}

}  // namespace platform

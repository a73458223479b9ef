/*
 * Manages the one block behind a tape, which grows at the end, can be given back from the front
 * and is freed whole. Calls that resize or free it take `released_` with the capacity, so these
 * fields must stay in step with `data_`.
 */
#include "model/value_tape.h"

#include "platform/memory.h"

namespace model::tape {

ValueTape::ValueTape(ValueTape&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)),
      wide_shapes_(std::move(other.wide_shapes_)) {}

ValueTape& ValueTape::operator=(ValueTape&& other) noexcept {
  // Without this test a self-move would free the block and then keep pointing at it.
  if (this != &other) {
    platform::ReleaseLarge(data_, capacity_, released_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    released_ = std::exchange(other.released_, 0);
    wide_shapes_ = std::move(other.wide_shapes_);
  }
  return *this;
}

ValueTape::~ValueTape() {
  platform::ReleaseLarge(data_, capacity_, released_);
}

void ValueTape::ReleaseBefore(std::size_t offset) {
  released_ = platform::ReleaseLargeFront(data_, capacity_, released_, offset);
}

void ValueTape::Clear() {
  if (released_ != 0) {
    // Part of the memory has been given back: the tape starts afresh.
    platform::ReleaseLarge(data_, capacity_, released_);
    data_ = nullptr;
    capacity_ = 0;
    released_ = 0;
  }
  // A block still whole is kept, with its capacity, for refilling.
  size_ = 0;
  wide_shapes_.clear();
}

void ValueTape::Grow(std::size_t extra) {
  if (!TryGrow(extra)) platform::OutOfMemory();
}

bool ValueTape::TryGrow(std::size_t extra) {
  const std::size_t capacity = platform::GrownCapacity(capacity_, size_ + extra);
  void* grown = platform::TryResizeLarge(data_, capacity_, capacity, released_);
  // The fields change only once the resize has succeeded.
  if (grown == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
  return true;
}

std::uint32_t ValueTape::AddWideShape(Shape shape) {
  wide_shapes_.push_back(shape);
  // The third shape added gets 0x80000002: the top bit tells ReadShape that the rest is an index,
  // here 2.
  return kWideShape | static_cast<std::uint32_t>(wide_shapes_.size() - 1);
}

}  // namespace model::tape

#include "model/value_tape.h"

#include <algorithm>

#include "platform/memory.h"

namespace model::tape {

ValueTape::ValueTape(ValueTape&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      wide_shapes_(std::move(other.wide_shapes_)) {}

ValueTape& ValueTape::operator=(ValueTape&& other) noexcept {
  if (this != &other) {
    platform::ReleaseLarge(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    wide_shapes_ = std::move(other.wide_shapes_);
  }
  return *this;
}

ValueTape::~ValueTape() {
  platform::ReleaseLarge(data_, capacity_);
}

void ValueTape::Clear() {
  size_ = 0;
  wide_shapes_.clear();
}

void ValueTape::Grow(std::size_t extra) {
  const std::size_t capacity = platform::GrownCapacity(capacity_, size_ + extra);
  data_ = static_cast<std::uint8_t*>(platform::ResizeLarge(data_, capacity_, capacity));
  capacity_ = capacity;
}

std::uint32_t ValueTape::AddWideShape(Shape shape) {
  wide_shapes_.push_back(shape);
  return kWideShape | static_cast<std::uint32_t>(wide_shapes_.size() - 1);
}

}  // namespace model::tape

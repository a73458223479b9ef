/*
 * Keeps a tape's bytes in one large platform block that grows at its end and can give back its
 * front while the rest keeps its place. The block's size, released front and prepared end travel
 * with its pointer through moves, growth and release, since the platform calls depend on them.
 */
#include "model/value_tape.h"

#include <algorithm>

#include "platform/memory.h"

namespace model::tape {

ValueTape::ValueTape(ValueTape&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)),
      prepared_(std::exchange(other.prepared_, 0)),
      wide_shapes_(std::move(other.wide_shapes_)) {}

ValueTape& ValueTape::operator=(ValueTape&& other) noexcept {
  if (this != &other) {
    // Frees the old block before its pointer is overwritten; without the self test, a self-move
    // would keep a freed block.
    platform::ReleaseLarge(data_, capacity_, released_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    released_ = std::exchange(other.released_, 0);
    prepared_ = std::exchange(other.prepared_, 0);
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

void ValueTape::TakeGivenBack(std::size_t written, std::size_t ahead) {
  // Starts past pages already taken: with written at 3 MiB and prepared_ at 4 MiB, it asks from 4
  // MiB.
  prepared_ =
      platform::ReuseGivenBack(data_, capacity_, std::max(written, prepared_), written + ahead);
}

void ValueTape::DiscardUnwritten() {
  if (prepared_ > size_) platform::DiscardLarge(data_, capacity_, size_, prepared_);
  prepared_ = size_;
}

void ValueTape::Clear() {
  if (released_ != 0) {
    // Part of the memory has been given back: the tape starts afresh.
    platform::ReleaseLarge(data_, capacity_, released_);
    data_ = nullptr;
    // Zero capacity sends the next Reserve() that needs room through Grow() for a new block.
    capacity_ = 0;
    released_ = 0;
  }
  size_ = 0;
  prepared_ = 0;
  wide_shapes_.clear();
}

void ValueTape::Grow(std::size_t extra) {
  const std::size_t capacity = platform::GrownCapacity(capacity_, size_ + extra);
  data_ = static_cast<std::uint8_t*>(platform::ResizeLarge(data_, capacity_, capacity, released_));
  capacity_ = capacity;
  TakeGivenBack(size_, capacity_ - size_);
}

bool ValueTape::TryReserveWhole(std::size_t capacity) {
  if (data_ != nullptr) return false;
  data_ = static_cast<std::uint8_t*>(platform::TryMapLarge(capacity));
  if (data_ == nullptr) return false;
  capacity_ = capacity;
  return true;
}

std::uint32_t ValueTape::AddWideShape(Shape shape) {
  wide_shapes_.push_back(shape);
  // The first entry yields 0x80000000, the second 0x80000001; WideShape() masks off the top bit to
  // recover the index.
  return kWideShape | static_cast<std::uint32_t>(wide_shapes_.size() - 1);
}

}  // namespace model::tape

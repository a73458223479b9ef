#include "model/value_tape.h"

#include <algorithm>

#include "platform/memory.h"

namespace model::tape {

ValueTape::ValueTape(ValueTape&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      big_maps_(std::move(other.big_maps_)) {}

ValueTape& ValueTape::operator=(ValueTape&& other) noexcept {
  if (this != &other) {
    platform::ReleaseLarge(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    big_maps_ = std::move(other.big_maps_);
  }
  return *this;
}

ValueTape::~ValueTape() {
  platform::ReleaseLarge(data_, capacity_);
}

void ValueTape::Clear() {
  size_ = 0;
  big_maps_.clear();
}

void ValueTape::Grow(std::size_t extra) {
  std::size_t wanted = std::max<std::size_t>(size_ + extra, 256);
  std::size_t capacity = std::max(wanted, capacity_ * 2);
  data_ = static_cast<std::uint8_t*>(platform::ResizeLarge(data_, capacity_, capacity));
  capacity_ = capacity;
}

void ValueTape::SetBigMapSize(std::size_t map_offset, std::size_t content_size) {
  big_maps_.emplace_back(map_offset, content_size);
}

std::size_t ValueTape::BigMapSize(std::size_t map_offset) const {
  for (const auto& [offset, size] : big_maps_) {
    if (offset == map_offset) return size;
  }
  return 0;
}

double ReadNumber(const std::uint8_t* at) {
  switch (at[0]) {
    case kInt8:
      return static_cast<std::int8_t>(at[1]);
    case kInt16:
      return Load<std::int16_t>(at + 1);
    case kInt32:
      return Load<std::int32_t>(at + 1);
    default:
      return Load<double>(at + 1);
  }
}

std::size_t MapContentSize(const ValueTape& tape, const std::uint8_t* at) {
  std::uint32_t size = Load<std::uint32_t>(at + 1);
  if (size != kBigMapSize) return size;
  return tape.BigMapSize(static_cast<std::size_t>(at - tape.data()));
}

const std::uint8_t* SkipValue(const ValueTape& tape, const std::uint8_t* at) {
  std::size_t open_lists = 0;
  do {
    switch (at[0] & ~kDeadKey) {
      case kNull:
      case kFalse:
      case kTrue:
        at += 1;
        break;
      case kInt8:
        at += 2;
        break;
      case kInt16:
        at += 1 + sizeof(std::int16_t);
        break;
      case kInt32:
        at += 1 + sizeof(std::int32_t);
        break;
      case kDouble:
        at += 1 + sizeof(double);
        break;
      case kText8:
      case kText32:
      case kText64:
        ReadText(at, at);
        break;
      case kList:
        ++open_lists;
        at += 1;
        break;
      case kEnd:
        --open_lists;
        at += 1;
        break;
      default:  // kMap
        at += kMapHeaderSize + MapContentSize(tape, at);
        break;
    }
  } while (open_lists != 0);
  return at;
}

}  // namespace model::tape

#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "model/value_tape.h"

namespace model {

// The kinds of a generic document value.
enum class Kind : std::uint8_t { kNull, kBoolean, kNumber, kText, kList, kMap };

// A generic document value: a view of one value stored in a tape. It is valid as long as the
// list of values that holds it.
class Value {
 public:
  Value(const tape::ValueTape& tape, const std::uint8_t* at) : tape_(&tape), at_(at) {}

  Kind kind() const;
  bool AsBoolean() const { return *at_ == tape::kTrue; }
  double AsNumber() const { return tape::ReadNumber(at_); }
  std::string_view AsText() const {
    const std::uint8_t* next = nullptr;
    return tape::ReadText(at_, next);
  }

  class ListRange;
  class MapRange;
  // Members of a list, in order.
  ListRange AsList() const;
  // Members of a map (each key once), in no particular order.
  MapRange AsMap() const;
  // Number of members of a list or a map (0 for any other value), read from its header.
  std::size_t MemberCount() const;

 private:
  const tape::ValueTape* tape_;
  const std::uint8_t* at_;
};

// Walks a run of values that ends at `stop`.
class ListIterator {
 public:
  using value_type = Value;
  using difference_type = std::ptrdiff_t;

  ListIterator() = default;
  ListIterator(const tape::ValueTape& tape, const std::uint8_t* at, const std::uint8_t* stop)
      : tape_(&tape), at_(at), stop_(stop) {}

  Value operator*() const { return Value(*tape_, at_); }
  ListIterator& operator++() {
    at_ = tape::SkipValue(*tape_, at_);
    return *this;
  }
  ListIterator operator++(int) {
    ListIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(std::default_sentinel_t) const { return at_ == stop_; }

  // Where the next value lies in its tape.
  const std::uint8_t* position() const { return at_; }

 private:
  const tape::ValueTape* tape_ = nullptr;
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* stop_ = nullptr;
};

class Value::ListRange {
 public:
  ListRange(const tape::ValueTape& tape, const std::uint8_t* first, const std::uint8_t* stop)
      : tape_(&tape), first_(first), stop_(stop) {}
  ListIterator begin() const { return {*tape_, first_, stop_}; }
  std::default_sentinel_t end() const { return {}; }

 private:
  const tape::ValueTape* tape_;
  const std::uint8_t* first_;
  const std::uint8_t* stop_;
};

struct MapEntry {
  std::string_view key;
  Value value;
};

// Walks the live members of a map.
class MapIterator {
 public:
  using value_type = MapEntry;
  using difference_type = std::ptrdiff_t;

  MapIterator() = default;
  MapIterator(const tape::ValueTape& tape, const std::uint8_t* at, const std::uint8_t* stop)
      : tape_(&tape), at_(at), stop_(stop) {
    SkipDead();
  }

  MapEntry operator*() const;
  MapIterator& operator++();
  MapIterator operator++(int) {
    MapIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(std::default_sentinel_t) const { return at_ == stop_; }

 private:
  void SkipDead();

  const tape::ValueTape* tape_ = nullptr;
  const std::uint8_t* at_ = nullptr;
  const std::uint8_t* stop_ = nullptr;
};

class Value::MapRange {
 public:
  MapRange(const tape::ValueTape& tape, const std::uint8_t* first, const std::uint8_t* stop)
      : tape_(&tape), first_(first), stop_(stop) {}
  MapIterator begin() const { return {*tape_, first_, stop_}; }
  std::default_sentinel_t end() const { return {}; }

 private:
  const tape::ValueTape* tape_;
  const std::uint8_t* first_;
  const std::uint8_t* stop_;
};

inline MapEntry MapIterator::operator*() const {
  const std::uint8_t* value_at = nullptr;
  std::string_view key = tape::ReadText(at_, value_at);
  return {key, Value(*tape_, value_at)};
}

inline MapIterator& MapIterator::operator++() {
  const std::uint8_t* value_at = nullptr;
  tape::ReadText(at_, value_at);
  at_ = tape::SkipValue(*tape_, value_at);
  SkipDead();
  return *this;
}

inline void MapIterator::SkipDead() {
  while (at_ != stop_ && (*at_ & tape::kDeadKey) != 0) {
    const std::uint8_t* value_at = nullptr;
    tape::ReadText(at_, value_at);
    at_ = tape::SkipValue(*tape_, value_at);
  }
}

inline Kind Value::kind() const {
  // By tag; a key tag never starts a value, so texts are the tags not named here.
  switch (*at_) {
    case tape::kNull:
      return Kind::kNull;
    case tape::kFalse:
    case tape::kTrue:
      return Kind::kBoolean;
    case tape::kInt8:
    case tape::kInt16:
    case tape::kInt32:
    case tape::kDouble:
      return Kind::kNumber;
    case tape::kList:
      return Kind::kList;
    case tape::kMap:
      return Kind::kMap;
    default:
      return Kind::kText;
  }
}

inline Value::ListRange Value::AsList() const {
  const std::uint8_t* first = at_ + tape::kContainerHeaderSize;
  return {*tape_, first, first + tape::ReadShape(*tape_, at_).body};
}

inline Value::MapRange Value::AsMap() const {
  const std::uint8_t* first = at_ + tape::kContainerHeaderSize;
  return {*tape_, first, first + tape::ReadShape(*tape_, at_).body};
}

inline std::size_t Value::MemberCount() const {
  if (*at_ != tape::kList && *at_ != tape::kMap) return 0;
  return tape::ReadShape(*tape_, at_).count;
}

}  // namespace model

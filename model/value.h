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
  // Members of a map (each key once), in no particular order unless the range says they come in
  // ascending byte order of their keys.
  MapRange AsMap() const;
  // Number of members of a list or a map (0 for any other value), read from its header.
  std::size_t MemberCount() const;

  // Hands what the value holds to `visitor`, told with one look at the value: visitor.Null(),
  // .Boolean(bool), .Integer(std::int32_t) for a number held as an integer,
  // .Decimal(tape::ShortDecimal) for one held as the digits it was written with (its value is
  // AsNumber()), .Number(double) for any other number, .Text(std::string_view), .List(ListRange)
  // or .Map(MapRange).
  template <typename Visitor>
  void Visit(Visitor& visitor) const;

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

  // Hands the value here to `visitor`, as Value::Visit does, and steps past it; the same look at
  // the value serves both.
  template <typename Visitor>
  void VisitAndStep(Visitor& visitor);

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
  // The members stored from `at` to `stop`, in the order they are stored; or, when `first` is
  // given, the members named by the index from `at` to `stop`, in its order, their offsets taken
  // from `first`.
  MapIterator(const tape::ValueTape& tape, const std::uint8_t* at, const std::uint8_t* stop,
              const std::uint8_t* first = nullptr)
      : tape_(&tape), at_(at), stop_(stop), first_(first) {
    Land();
  }

  MapEntry operator*() const { return {key_, Value(*tape_, value_at_)}; }
  MapIterator& operator++();
  MapIterator operator++(int) {
    MapIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(std::default_sentinel_t) const { return at_ == stop_; }

  // The current member's key; VisitAndStep hands its value to `visitor`, as Value::Visit does,
  // and moves on to the next member.
  std::string_view key() const { return key_; }
  template <typename Visitor>
  void VisitAndStep(Visitor& visitor);

 private:
  // Moves on to the first live member at or after `at_`, reading its key once.
  void Land();

  const tape::ValueTape* tape_ = nullptr;
  const std::uint8_t* at_ = nullptr;  // the key of the current member, or its index entry
  const std::uint8_t* stop_ = nullptr;
  const std::uint8_t* first_ = nullptr;  // with an index: where its offsets count from
  std::string_view key_;
  const std::uint8_t* value_at_ = nullptr;  // the value of the current member
};

class Value::MapRange {
 public:
  // The map whose tag is at `at`.
  MapRange(const tape::ValueTape& tape, const std::uint8_t* at)
      : MapRange(tape, at, tape::ReadShape(tape, at)) {}
  MapIterator begin() const {
    if (index_ != nullptr) return {*tape_, index_, stop_, first_};
    return {*tape_, first_, stop_};
  }
  std::default_sentinel_t end() const { return {}; }
  // Whether the members come in ascending byte order of their keys.
  bool in_key_order() const { return index_ != nullptr; }
  // Where the map ends in its tape.
  const std::uint8_t* stop() const { return stop_; }

 private:
  MapRange(const tape::ValueTape& tape, const std::uint8_t* at, tape::Shape shape)
      : tape_(&tape),
        first_(at + tape::kContainerHeaderSize),
        stop_(first_ + shape.body),
        index_(*at == tape::kIndexedMap ? stop_ - sizeof(std::uint16_t) * shape.count : nullptr) {}

  const tape::ValueTape* tape_;
  const std::uint8_t* first_;
  const std::uint8_t* stop_;
  const std::uint8_t* index_;  // an indexed map's index
};

inline MapIterator& MapIterator::operator++() {
  at_ = first_ != nullptr ? at_ + sizeof(std::uint16_t) : tape::SkipValue(*tape_, value_at_);
  Land();
  return *this;
}

inline void MapIterator::Land() {
  if (first_ != nullptr) {
    if (at_ != stop_) key_ = tape::ReadText(first_ + tape::Load<std::uint16_t>(at_), value_at_);
    return;
  }
  while (at_ != stop_) {
    key_ = tape::ReadText(at_, value_at_);
    if ((*at_ & tape::kDeadKey) == 0) [[likely]]
      return;
    at_ = tape::SkipValue(*tape_, value_at_);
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
    case tape::kDecimal:
      return Kind::kNumber;
    case tape::kList:
      return Kind::kList;
    case tape::kMap:
    case tape::kIndexedMap:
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
  return {*tape_, at_};
}

inline std::size_t Value::MemberCount() const {
  if (*at_ != tape::kList && *at_ != tape::kMap && *at_ != tape::kIndexedMap) return 0;
  return tape::ReadShape(*tape_, at_).count;
}

namespace value_detail {

// The one look at a stored value behind Value::Visit and ListIterator::VisitAndStep: hands the
// value whose tag is at `at` to `visitor` and returns the position after it.
template <typename Visitor>
[[gnu::always_inline]] inline const std::uint8_t* VisitAt(const tape::ValueTape& tape,
                                                          const std::uint8_t* at,
                                                          Visitor& visitor) {
  switch (*at) {
    case tape::kNull:
      visitor.Null();
      return at + 1;
    case tape::kFalse:
      visitor.Boolean(false);
      return at + 1;
    case tape::kTrue:
      visitor.Boolean(true);
      return at + 1;
    case tape::kInt8:
      visitor.Integer(static_cast<std::int8_t>(at[1]));
      return at + 2;
    case tape::kInt16:
      visitor.Integer(tape::Load<std::int16_t>(at + 1));
      return at + 1 + sizeof(std::int16_t);
    case tape::kInt32:
      visitor.Integer(tape::Load<std::int32_t>(at + 1));
      return at + 1 + sizeof(std::int32_t);
    case tape::kDouble:
      visitor.Number(tape::Load<double>(at + 1));
      return at + 1 + sizeof(double);
    case tape::kDecimal:
      visitor.Decimal(tape::UnpackDecimal(tape::Load<std::uint64_t>(at + 1)));
      return at + 1 + sizeof(std::uint64_t);
    case tape::kList: {
      const std::uint8_t* first = at + tape::kContainerHeaderSize;
      const std::uint8_t* stop = first + tape::ReadShape(tape, at).body;
      visitor.List(Value::ListRange(tape, first, stop));
      return stop;
    }
    case tape::kMap:
    case tape::kIndexedMap: {
      const Value::MapRange map(tape, at);
      visitor.Map(map);
      return map.stop();
    }
    default: {
      // A key tag never starts a value, so every other tag is a text's.
      const std::uint8_t* next = nullptr;
      visitor.Text(tape::ReadText(at, next));
      return next;
    }
  }
}

}  // namespace value_detail

template <typename Visitor>
[[gnu::always_inline]] inline void Value::Visit(Visitor& visitor) const {
  value_detail::VisitAt(*tape_, at_, visitor);
}

template <typename Visitor>
[[gnu::always_inline]] inline void ListIterator::VisitAndStep(Visitor& visitor) {
  at_ = value_detail::VisitAt(*tape_, at_, visitor);
}

template <typename Visitor>
[[gnu::always_inline]] inline void MapIterator::VisitAndStep(Visitor& visitor) {
  const std::uint8_t* after = value_detail::VisitAt(*tape_, value_at_, visitor);
  at_ = first_ != nullptr ? at_ + sizeof(std::uint16_t) : after;
  Land();
}

}  // namespace model

#include "render/append_value.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "render/append_number.h"

namespace render {
namespace {

// Room made before each member of a list or map: a separator, a short key and its colon, and
// any scalar but a longer text (a number's text is the longest). A closing bracket or an opening
// "map[" fits in it too.
constexpr std::size_t kMemberRoom = 1 + kShortBytes + 1 + kNumberRoom;
static_assert(kNumberRoom >= 1 + 20);  // a sign and an integer's digits

// The end of a line being written, and the end of its room.
struct LineEnd {
  char* at;
  char* limit;
};

// Makes room for `room` bytes after `at`, the line's end: the line takes its end back, grows,
// and gives out the end again.
[[gnu::noinline]] LineEnd Grow(LineBuffer& line, const char* at, std::size_t room) {
  line.SetEnd(at);
  line.Reserve(room);
  return {line.end(), line.room_end()};
}

}  // namespace

// Holds the line's end while values are written: every write goes through `at_`, and room is
// made ahead (kMemberRoom before each member), so a scalar is written with no test for room.
// Nothing takes the cursor's address, which keeps `at_` and `limit_` in registers: the bytes
// written through `at_` could otherwise be the line's own fields, to be read again after each.
class ValueTextWriter::Cursor {
 public:
  explicit Cursor(ValueTextWriter& writer)
      : writer_(writer), at_(writer.out_.end()), limit_(writer.out_.room_end()) {}

  // Hands the end back to the line.
  void Finish() { writer_.out_.SetEnd(at_); }

  [[gnu::always_inline]] void MakeRoom(std::size_t room) {
    if (static_cast<std::size_t>(limit_ - at_) < room) [[unlikely]] {
      const LineEnd end = Grow(writer_.out_, at_, room);
      at_ = end.at;
      limit_ = end.limit;
    }
  }
  [[gnu::always_inline]] void Put(char c) { *at_++ = c; }
  // A text or a key: a short one within the room made, a longer one after making room for it
  // and for the rest of a member after it.
  [[gnu::always_inline]] void PutText(std::string_view text) {
    if (text.size() > kShortBytes) [[unlikely]]
      MakeRoom(text.size() + kMemberRoom);
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

  // Whether the last value visited opened a list or map (its frame is then on top).
  [[gnu::always_inline]] bool TakeOpened() {
    const bool opened = opened_;
    opened_ = false;
    return opened;
  }

  // The steps of a visit of one value: a scalar is written whole; a list or map is opened, its
  // frame pushed for Append to walk.
  [[gnu::always_inline]] void Null() {
    std::memcpy(at_, "<nil>", 5);
    at_ += 5;
  }
  [[gnu::always_inline]] void Boolean(bool value) {
    std::memcpy(at_, value ? "true" : "false", 5);
    at_ += value ? 4 : 5;
  }
  // Integers of fewer than seven digits print as their digits, the same text WriteNumber gives
  // them.
  [[gnu::always_inline]] void Integer(std::int32_t number) {
    if (number > -1000000 && number < 1000000) {
      const bool negative = number < 0;
      *at_ = '-';
      const auto magnitude = static_cast<std::uint32_t>(negative ? -number : number);
      const int length = DecimalLength(magnitude);
      WriteDigits(at_ + static_cast<int>(negative), length, magnitude);
      at_ += length + (negative ? 1 : 0);
      return;
    }
    at_ = WriteNumber(at_, number);
  }
  [[gnu::always_inline]] void Number(double number) { at_ = WriteNumber(at_, number); }
  [[gnu::always_inline]] void Decimal(const model::tape::ShortDecimal& number) {
    at_ = WriteDecimal(at_, number.digits, number.power, number.negative);
  }
  [[gnu::always_inline]] void Text(std::string_view text) { PutText(text); }
  [[gnu::always_inline]] void List(const model::Value::ListRange& list) {
    Put('[');
    Frame frame;
    frame.next = list.begin();
    writer_.frames_.push_back(frame);
    opened_ = true;
  }
  [[gnu::always_inline]] void Map(const model::Value::MapRange& map) {
    std::memcpy(at_, "map[", 4);
    at_ += 4;
    writer_.OpenMap(map);
    opened_ = true;
  }

 private:
  ValueTextWriter& writer_;
  char* at_;
  char* limit_;
  bool opened_ = false;
};

void ValueTextWriter::OpenMap(const model::Value::MapRange& map) {
  Frame frame;
  if (map.in_key_order()) {
    frame.walk = Walk::kOrderedMap;
    frame.entry = map.begin();
    frames_.push_back(frame);
    return;
  }
  // Gathered with a rank of each key, its place the member's index from the map's first; keys
  // are unique, and the ranks are sorted without reading a key but where keys share their first
  // bytes (see key_order.h), so a map of any keys sorts in n log n.
  model::BlockArray<model::MapEntry>& members = members_;
  const std::size_t first = members.size();
  // Counted first, so that each grows at most once.
  std::size_t count = 0;
  for (auto entry = map.begin(); entry != std::default_sentinel; ++entry) ++count;
  members.reserve(first + count);
  ranks_.reserve(first + count);
  for (const model::MapEntry& entry : map) {
    ranks_.push_back(model::RankKey(entry.key, members.size() - first));
    members.push_back(entry);
  }
  // The line cannot go on without its sort: memory refused for it ends the run.
  if (!sorter_.Sort(
          ranks_.data() + first, members.size() - first,
          [&](std::uint64_t place) { return members_[first + place].key; },
          [&](std::uint64_t place) { return &members_[first + place]; })) {
    platform::OutOfMemory();
  }
  frame.walk = Walk::kGatheredMap;
  frame.base = first;
  frame.member = first;
  frame.end = members.size();
  frames_.push_back(frame);
}

void ValueTextWriter::Append(const model::Value& value) {
  Cursor cursor(*this);
  cursor.MakeRoom(kMemberRoom);
  value.Visit(cursor);  // a scalar is written whole; a list or map leaves its frame to walk
  cursor.TakeOpened();
  // The innermost open list or map writes its members in a loop of its own until one of them
  // opens a container (its frame is then on top) or it has none left.
  while (!frames_.empty()) {
    const std::size_t top = frames_.size() - 1;
    Frame& frame = frames_[top];
    bool first = frame.first;
    if (frame.walk == Walk::kOrderedMap) {
      model::MapIterator entry = frame.entry;
      for (;;) {
        cursor.MakeRoom(kMemberRoom);
        if (entry == std::default_sentinel) {
          cursor.Put(']');
          frames_.pop_back();
          break;
        }
        if (!first) cursor.Put(' ');
        first = false;
        cursor.PutText(entry.key());
        cursor.Put(':');
        entry.VisitAndStep(cursor);  // may push a frame, moving the stack
        if (cursor.TakeOpened()) {
          frames_[top].entry = entry;
          frames_[top].first = false;
          break;
        }
      }
    } else if (frame.walk == Walk::kGatheredMap) {
      const std::size_t base = frame.base;
      const std::size_t end = frame.end;
      std::size_t member = frame.member;
      for (;;) {
        cursor.MakeRoom(kMemberRoom);
        if (member == end) {
          cursor.Put(']');
          members_.truncate(base);
          ranks_.truncate(base);
          frames_.pop_back();
          break;
        }
        const model::MapEntry entry = members_[base + model::PlaceOf(ranks_[member++])];
        if (!first) cursor.Put(' ');
        first = false;
        cursor.PutText(entry.key);
        cursor.Put(':');
        entry.value.Visit(cursor);  // may push a frame, moving the stack
        if (cursor.TakeOpened()) {
          frames_[top].member = member;
          frames_[top].first = false;
          break;
        }
      }
    } else {
      model::ListIterator next = frame.next;
      for (;;) {
        cursor.MakeRoom(kMemberRoom);
        if (next == std::default_sentinel) {
          cursor.Put(']');
          frames_.pop_back();
          break;
        }
        if (!first) cursor.Put(' ');
        first = false;
        next.VisitAndStep(cursor);  // may push a frame, moving the stack
        if (cursor.TakeOpened()) {
          frames_[top].next = next;
          frames_[top].first = false;
          break;
        }
      }
    }
  }
  cursor.Finish();
}

void AppendValue(LineBuffer& out, const model::Value& value) {
  ValueTextWriter(out).Append(value);
}

}  // namespace render

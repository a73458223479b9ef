#include "render/append_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/append_number.h"

namespace render {

void ValueTextWriter::Append(const model::Value& value) {
  value.Visit(*this);  // a scalar is written whole; a list or map leaves its frame to walk
  // The innermost open list or map writes its members in a loop of its own until one of them
  // opens a container (its frame is then on top) or it has none left.
  while (!frames_.empty()) {
    const std::size_t top = frames_.size() - 1;
    Frame& frame = frames_[top];
    bool first = frame.first;
    if (frame.is_map) {
      const std::size_t base = frame.base;
      const std::size_t end = frame.end;
      std::size_t member = frame.member;
      for (;;) {
        if (member == end) {
          out_.Append(']');
          members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
          frames_.pop_back();
          break;
        }
        const model::MapEntry entry = members_[member++];
        if (!first) out_.Append(' ');
        first = false;
        out_.Append(entry.key);
        out_.Append(':');
        entry.value.Visit(*this);  // may push a frame, moving the stack
        if (frames_.size() != top + 1) {
          frames_[top].member = member;
          frames_[top].first = false;
          break;
        }
      }
    } else {
      model::ListIterator next = frame.next;
      for (;;) {
        if (next == std::default_sentinel) {
          out_.Append(']');
          frames_.pop_back();
          break;
        }
        if (!first) out_.Append(' ');
        first = false;
        next.VisitAndStep(*this);  // may push a frame, moving the stack
        if (frames_.size() != top + 1) {
          frames_[top].next = next;
          frames_[top].first = false;
          break;
        }
      }
    }
  }
}

void ValueTextWriter::List(const model::Value::ListRange& list) {
  out_.Append('[');
  frames_.push_back({list.begin(), 0, 0, 0, false, true});
}

// Integers of fewer than seven digits print as their digits, the same text AppendNumber gives
// them.
void ValueTextWriter::Integer(std::int32_t number) {
  if (number > -1000000 && number < 1000000) {
    char* at = out_.Reserve(8);
    const bool negative = number < 0;
    *at = '-';
    const auto magnitude = static_cast<std::uint32_t>(negative ? -number : number);
    const int length = DecimalLength(magnitude);
    WriteDigits(at + static_cast<int>(negative), length, magnitude);
    out_.Commit(static_cast<std::size_t>(length) + (negative ? 1 : 0));
    return;
  }
  AppendNumber(out_, number);
}

void ValueTextWriter::Number(double number) {
  AppendNumber(out_, number);
}

void ValueTextWriter::Map(const model::Value::MapRange& map) {
  out_.Append("map[");
  const std::size_t first = members_.size();
  for (const model::MapEntry& entry : map) members_.push_back(entry);
  // Keys are unique, so plain byte order (unsigned) is total. Most maps are small, and most of
  // their keys differ in the first byte.
  auto before = [](const model::MapEntry& a, const model::MapEntry& b) {
    if (!a.key.empty() && !b.key.empty() && a.key.front() != b.key.front()) {
      return static_cast<unsigned char>(a.key.front()) < static_cast<unsigned char>(b.key.front());
    }
    return a.key < b.key;
  };
  const auto begin = members_.begin() + static_cast<std::ptrdiff_t>(first);
  const std::ptrdiff_t count = members_.end() - begin;
  if (count < 2) {
    // Nothing to order (and an empty map may come before any member was stored at all).
  } else if (count <= 16) {
    for (auto next = begin + 1; next < members_.end(); ++next) {
      const model::MapEntry entry = *next;
      auto place = next;
      for (; place != begin && before(entry, *(place - 1)); --place) *place = *(place - 1);
      *place = entry;
    }
  } else {
    std::sort(begin, members_.end(), before);
  }
  frames_.push_back({{}, first, first, members_.size(), true, true});
}

void AppendValue(LineBuffer& out, const model::Value& value) {
  ValueTextWriter(out).Append(value);
}

}  // namespace render

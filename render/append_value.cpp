#include "render/append_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "render/append_number.h"

namespace render {

void ValueTextWriter::Append(const model::Value& value) {
  Open(value);  // a scalar is written whole; a list or map leaves its frame to walk
  while (!frames_.empty()) {
    Frame& frame = frames_.back();
    if (frame.is_map) {
      if (frame.member == frame.end) {
        out_.Append(']');
        members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(frame.base), members_.end());
        frames_.pop_back();
        continue;
      }
      const model::MapEntry member = members_[frame.member++];
      if (!frame.first) out_.Append(' ');
      frame.first = false;
      out_.Append(member.key);
      out_.Append(':');
      Open(member.value);
    } else {
      if (frame.next == std::default_sentinel) {
        out_.Append(']');
        frames_.pop_back();
        continue;
      }
      if (!frame.first) out_.Append(' ');
      frame.first = false;
      const model::Value member = *frame.next;
      ++frame.next;  // one step, whatever the member holds
      Open(member);
    }
  }
}

void ValueTextWriter::Open(const model::Value& value) {
  switch (value.kind()) {
    case model::Kind::kNull:
      out_.Append("<nil>");
      return;
    case model::Kind::kBoolean:
      out_.Append(value.AsBoolean() ? std::string_view("true") : std::string_view("false"));
      return;
    case model::Kind::kNumber:
      AppendNumberValue(value.AsNumber());
      return;
    case model::Kind::kText:
      out_.Append(value.AsText());
      return;
    case model::Kind::kList:
      out_.Append('[');
      frames_.push_back({value.AsList().begin(), 0, 0, 0, false, true});
      return;
    case model::Kind::kMap:
      OpenMap(value);
      return;
  }
}

// Integers of fewer than seven digits print as their digits, the same text AppendNumber gives
// them; negative zero is not one of them.
void ValueTextWriter::AppendNumberValue(double number) {
  if (number > -1000000.0 && number < 1000000.0) {
    const auto integer = static_cast<std::int32_t>(number);
    if (static_cast<double>(integer) == number && !(integer == 0 && std::signbit(number))) {
      char* start = out_.Reserve(8);
      out_.Commit(static_cast<std::size_t>(std::to_chars(start, start + 8, integer).ptr - start));
      return;
    }
  }
  AppendNumber(out_, number);
}

void ValueTextWriter::OpenMap(const model::Value& map) {
  out_.Append("map[");
  const std::size_t first = members_.size();
  for (const model::MapEntry& entry : map.AsMap()) members_.push_back(entry);
  // Keys are unique, so plain byte order (unsigned) is total. Most maps are small, and most of
  // their keys differ in the first byte.
  auto before = [](const model::MapEntry& a, const model::MapEntry& b) {
    if (!a.key.empty() && !b.key.empty() && a.key.front() != b.key.front()) {
      return static_cast<unsigned char>(a.key.front()) < static_cast<unsigned char>(b.key.front());
    }
    return a.key < b.key;
  };
  const auto begin = members_.begin() + static_cast<std::ptrdiff_t>(first);
  if (members_.end() - begin <= 16) {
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

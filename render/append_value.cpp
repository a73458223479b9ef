#include "render/append_value.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/value_tape.h"
#include "render/append_number.h"

namespace render {
namespace tape = model::tape;

void ValueTextWriter::Append(const model::Value& value) {
  tape_ = &value.tape();
  const std::uint8_t* at = value.position();
  Open(at);  // a scalar is written whole; a list or map leaves its frame to walk
  while (!frames_.empty()) {
    std::size_t top = frames_.size() - 1;
    Frame& frame = frames_[top];
    if (frame.is_map) {
      if (frame.member == frame.end) {
        out_.Append(']');
        members_.resize(frame.base);
        frames_.pop_back();
        continue;
      }
      const MapMember& member = members_[frame.member++];
      if (!frame.first) out_.Append(' ');
      frame.first = false;
      out_.Append(member.key);
      out_.Append(':');
      Open(member.value);
    } else {
      if (*frame.next == tape::kEnd) {
        out_.Append(']');
        const std::uint8_t* after = frame.next + 1;
        frames_.pop_back();
        if (!frames_.empty() && !frames_.back().is_map) frames_.back().next = after;
        continue;
      }
      if (!frame.first) out_.Append(' ');
      frame.first = false;
      const std::uint8_t* after = Open(frame.next);
      if (after != nullptr) frames_[top].next = after;
    }
  }
}

const std::uint8_t* ValueTextWriter::Open(const std::uint8_t* at) {
  switch (*at) {
    case tape::kNull:
      out_.Append("<nil>");
      return at + 1;
    case tape::kFalse:
      out_.Append("false");
      return at + 1;
    case tape::kTrue:
      out_.Append("true");
      return at + 1;
    case tape::kInt8:
      AppendInteger(static_cast<std::int8_t>(at[1]));
      return at + 2;
    case tape::kInt16:
      AppendInteger(tape::Load<std::int16_t>(at + 1));
      return at + 1 + sizeof(std::int16_t);
    case tape::kInt32:
      AppendInteger(tape::Load<std::int32_t>(at + 1));
      return at + 1 + sizeof(std::int32_t);
    case tape::kDouble:
      AppendNumber(out_, tape::Load<double>(at + 1));
      return at + 1 + sizeof(double);
    case tape::kList:
      out_.Append('[');
      frames_.push_back({false, true, at + 1, 0, 0, 0});
      return nullptr;
    case tape::kMap:
      return OpenMap(at);
    default: {
      const std::uint8_t* next = nullptr;
      out_.Append(tape::ReadText(at, next));
      return next;
    }
  }
}

// Integers below a million print as their digits, the same text AppendNumber gives them.
void ValueTextWriter::AppendInteger(std::int32_t value) {
  if (value <= -1000000 || value >= 1000000) {
    AppendNumber(out_, value);
    return;
  }
  char* start = out_.Reserve(8);
  out_.Commit(static_cast<std::size_t>(std::to_chars(start, start + 8, value).ptr - start));
}

const std::uint8_t* ValueTextWriter::OpenMap(const std::uint8_t* at) {
  out_.Append("map[");
  std::size_t first = members_.size();
  for (model::MapEntry entry : model::Value(*tape_, at).AsMap()) {
    members_.push_back({entry.key, entry.value.position()});
  }
  // Keys are unique, so plain byte order (unsigned) is total.
  std::sort(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end(),
            [](const MapMember& a, const MapMember& b) { return a.key < b.key; });
  frames_.push_back({true, true, nullptr, first, first, members_.size()});
  return at + tape::kMapHeaderSize + tape::MapContentSize(*tape_, at);
}

void AppendValue(LineBuffer& out, const model::Value& value) {
  ValueTextWriter(out).Append(value);
}

}  // namespace render

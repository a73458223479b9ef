#include "model/rows_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "reader/decode_number.h"
#include "reader/decode_text.h"
#include "reader/short_plain_text.h"
#include "reader/token_cursor.h"

namespace model {
namespace {

using Byte = std::uint8_t;

// The write end of a tape, held in locals while an array is built. Every store into the tape's
// bytes could otherwise change, as far as the compiler knows, the tape's own fields and the read
// position, and each would be reloaded from memory after every value.
struct TapeEnd {
  Byte* base;
  Byte* at;
  Byte* limit;
};

// Takes the write end by value: its address must not escape, or it would live in memory.
[[gnu::noinline]] TapeEnd GrowTape(tape::ValueTape& tape, TapeEnd end, std::size_t room) {
  const auto used = static_cast<std::size_t>(end.at - end.base);
  tape.Truncate(used);
  tape.Reserve(room);
  Byte* base = tape.data();
  return {base, base + used, base + tape.capacity()};
}

// Texts up to this long are copied as whole 16-byte blocks when the document has the bytes.
constexpr std::size_t kBlock = 16;

// In the map whose tag is at `header`, retires every member whose key occurs again after it;
// returns how many it retired. `keys` is working memory.
[[gnu::noinline]] std::size_t RetireRepeatedKeys(const tape::ValueTape& tape, Byte* base,
                                          std::size_t header, std::size_t content_end,
                                          std::vector<std::size_t>& keys) {
  keys.clear();
  const Byte* at = base + header + tape::kContainerHeaderSize;
  while (at != base + content_end) {
    keys.push_back(static_cast<std::size_t>(at - base));
    const Byte* value = nullptr;
    tape::ReadText(at, value);
    at = tape::SkipValue(tape, value);
  }
  auto key = [&](std::size_t offset) {
    const Byte* next = nullptr;
    return tape::ReadText(base + offset, next);
  };
  // Sort by key, keeping document order among equal keys; all but the last of each run of equal
  // keys are retired.
  std::stable_sort(keys.begin(), keys.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::size_t retired = 0;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (key(keys[i]) == key(keys[i + 1])) {
      base[keys[i]] |= tape::kDeadKey;
      ++retired;
    }
  }
  return retired;
}

// The bit of a key's signature: equal keys have equal signatures, so a map whose keys all have
// different ones has no repeated key.
inline std::uint64_t KeyMark(std::string_view key) {
  if (key.empty()) return 1;
  const auto first = static_cast<unsigned char>(key.front());
  const auto last = static_cast<unsigned char>(key.back());
  const unsigned mix = first * 7u + last * 3u + static_cast<unsigned>(key.size());
  return std::uint64_t{1} << (mix & 63);
}

// Writes the converted text of a string body that is not its own text: it holds an escape or
// bytes that are not well-formed UTF-8.
[[gnu::noinline]] TapeEnd PutDecodedText(tape::ValueTape& tape, TapeEnd end,
                                         std::string_view body) {
  const std::size_t room = tape::kMaxTextHeaderSize + reader::MaxDecodedSize(body.size());
  if (static_cast<std::size_t>(end.limit - end.at) < room) end = GrowTape(tape, end, room);
  // Converted after the longest header, then moved up to the header its length needs.
  Byte* const text = end.at + tape::kMaxTextHeaderSize;
  const std::size_t size = reader::DecodeTextBody(body, reinterpret_cast<char*>(text));
  const std::size_t header = tape::WriteTextHeader(end.at, size);
  std::memmove(end.at + header, text, size);
  end.at += header + size;
  return end;
}

// The state of building one array, in a local object whose address never escapes once its
// routines are inlined: the read position and the write end stay in registers.
class ArrayBuilder {
 public:
  using OpenContainer = RowsBuilder::OpenContainer;

  ArrayBuilder(const char* at, const char* end, tape::ValueTape& tape,
               std::vector<OpenContainer>& open, std::vector<std::size_t>& keys)
      : scan_(at, end),
        end_(end),
        out_{tape.data(), tape.data() + tape.size(), tape.data() + tape.capacity()},
        tape_(tape),
        open_(open),
        keys_(keys) {}

  [[gnu::always_inline]] BuiltRows Build() {
    scan_.Advance();  // '['
    scan_.SkipSpaceInside();
    if (scan_.PeekInside() == ']') {
      scan_.Advance();
      return Finish(0);
    }
    std::size_t count = 0;
    for (;;) {
      // A value begins here.
      if (open_.empty()) {
        ++count;
      } else {
        ++open_.back().count;
      }
      scan_.SkipSpaceInside();
      if (PutValue()) continue;  // a container opened: its first member begins
      // After a complete value: a comma and the next value, or the end of containers.
      for (;;) {
        scan_.SkipSpaceInside();
        const char c = scan_.NextInside();
        if (c == ',') {
          if (!open_.empty() && open_.back().is_map) PutKey();
          break;
        }
        if (open_.empty()) return Finish(count);  // the rows array itself ends
        Close();
      }
    }
  }

 private:
  [[gnu::always_inline]] BuiltRows Finish(std::size_t count) {
    tape_.Truncate(Offset());
    return BuiltRows{scan_.position(), count, out_of_range_};
  }

  // Whether a body without escapes but with bytes above 0x7F is well-formed UTF-8.
  [[gnu::always_inline]] bool IsPlain(std::string_view body) const {
    if (body.size() <= reader::kShortBodySize &&
        end_ - body.data() >= static_cast<std::ptrdiff_t>(reader::kShortBodySize)) [[likely]] {
      return reader::IsShortPlainText(body);
    }
    return reader::IsPlainText(body);
  }

  [[gnu::always_inline]] void Reserve(std::size_t room) {
    if (static_cast<std::size_t>(out_.limit - out_.at) < room) [[unlikely]]
      out_ = GrowTape(tape_, out_, room);
  }
  [[gnu::always_inline]] void PutTag(Byte tag) {
    Reserve(1);
    *out_.at++ = tag;
  }
  [[gnu::always_inline]] std::size_t Offset() const {
    return static_cast<std::size_t>(out_.at - out_.base);
  }

  // Builds the value at the cursor. A scalar or an empty list or map is complete at once (false);
  // a container with members is left open, its first key read for a map (true).
  [[gnu::always_inline]] bool PutValue() {
    switch (scan_.PeekInside()) {
      case '[':
        scan_.Advance();
        open_.push_back({Offset(), 0, 0, false, false});
        Reserve(tape::kContainerHeaderSize);
        *out_.at = tape::kList;
        out_.at += tape::kContainerHeaderSize;  // the shape is written when the list closes
        scan_.SkipSpaceInside();
        if (scan_.PeekInside() != ']') return true;
        scan_.Advance();
        Close();
        return false;
      case '{':
        scan_.Advance();
        open_.push_back({Offset(), 0, 0, true, false});
        Reserve(tape::kContainerHeaderSize);
        *out_.at = tape::kMap;
        out_.at += tape::kContainerHeaderSize;  // the shape is written when the map closes
        scan_.SkipSpaceInside();
        if (scan_.PeekInside() != '}') {
          PutKey();
          return true;
        }
        scan_.Advance();
        Close();
        return false;
      case '"':
        PutText();
        return false;
      case 't':
        scan_.Skip(4);
        PutTag(tape::kTrue);
        return false;
      case 'f':
        scan_.Skip(5);
        PutTag(tape::kFalse);
        return false;
      case 'n':
        scan_.Skip(4);
        PutTag(tape::kNull);
        return false;
      default:
        PutNumber();
        return false;
    }
  }

  // Returns the text as stored in the tape.
  [[gnu::always_inline]] std::string_view PutText() {
    const reader::StringToken token = scan_.ReadString();
    const std::string_view body = token.body;
    if (!token.plain && (token.escaped || !IsPlain(body))) {
      const std::size_t tag = Offset();
      out_ = PutDecodedText(tape_, out_, body);
      const Byte* next = nullptr;
      return tape::ReadText(out_.base + tag, next);
    }
    const std::size_t length = body.size();
    if (length <= kBlock && end_ - body.data() >= static_cast<std::ptrdiff_t>(kBlock)) {
      // The bytes after the body are copied too and then written over.
      Reserve(2 + kBlock);
      out_.at[0] = tape::kText8;
      out_.at[1] = static_cast<Byte>(length);
      std::memcpy(out_.at + 2, body.data(), kBlock);
      out_.at += 2 + length;
      return {reinterpret_cast<const char*>(out_.at - length), length};
    }
    Reserve(tape::kMaxTextHeaderSize + length);
    out_.at += tape::WriteTextHeader(out_.at, length);
    if (length != 0) std::memcpy(out_.at, body.data(), length);
    out_.at += length;
    return {reinterpret_cast<const char*>(out_.at - length), length};
  }

  [[gnu::always_inline]] void PutNumber() {
    const char* start = scan_.position();
    Reserve(tape::kMaxNumberSize);
    double number = 0;
    const reader::NumberAt token = reader::DecodeNumberAt(start, end_, number);
    scan_.MoveTo(token.end);
    if (token.in_range) [[likely]] {
      out_.at += tape::WriteNumber(out_.at, number);
      return;
    }
    if (out_of_range_.empty()) {
      out_of_range_ = {start, static_cast<std::size_t>(token.end - start)};
    }
    *out_.at++ = tape::kNull;
  }

  // A map member's key and the colon after it.
  [[gnu::always_inline]] void PutKey() {
    scan_.SkipSpaceInside();
    const std::uint64_t mark = KeyMark(PutText());
    OpenContainer& map = open_.back();
    map.may_repeat |= (map.key_marks & mark) != 0;
    map.key_marks |= mark;
    scan_.SkipSpaceInside();
    scan_.Advance();  // ':'
  }

  // Closes the innermost open list or map: writes its shape into its header, after retiring a
  // map's repeated keys, which are not members.
  [[gnu::always_inline]] void Close() {
    const OpenContainer& open = open_.back();
    std::size_t count = open.count;
    if (open.may_repeat) count -= RetireRepeatedKeys(tape_, out_.base, open.header, Offset(), keys_);
    const std::size_t body = Offset() - open.header - tape::kContainerHeaderSize;
    tape::Store(out_.base + open.header + 1, tape::ShapeWord(tape_, {count, body}));
    open_.pop_back();
  }

  reader::TokenCursor scan_;
  const char* end_;
  TapeEnd out_;
  tape::ValueTape& tape_;
  std::vector<OpenContainer>& open_;
  std::vector<std::size_t>& keys_;
  std::string_view out_of_range_;
};

}  // namespace

BuiltRows RowsBuilder::Build(const char* at, const char* const end, tape::ValueTape& tape) {
  open_.clear();
  return ArrayBuilder(at, end, tape, open_, keys_).Build();
}

}  // namespace model

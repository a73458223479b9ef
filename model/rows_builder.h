#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/block_array.h"
#include "model/key_order.h"
#include "model/value_list.h"
#include "model/value_tape.h"
#include "platform/read_file.h"
#include "reader/decode_number.h"
#include "reader/decode_text.h"

namespace model {

// The UTF-8 test of a body with bytes above 0x7F, out of line: the reader's pass inlines the
// paths of ASCII texts only.
std::size_t WellFormedLength(const char* body, std::size_t size);

// How many of a string body's first bytes are its own text: all of an ASCII body, none of one
// with an escape (whose conversion tells), and of one with bytes above 0x7F those up to where
// well-formed UTF-8 ends.
inline std::size_t PlainLength(const char* body, std::size_t size, reader::TextBody kind) {
  if (kind == reader::TextBody::kAscii) return size;
  if (kind == reader::TextBody::kEscaped) return 0;
  return WellFormedLength(body, size);
}

// Builds the value tape of one list of rows from the reader's tokens within it: texts, numbers,
// literals, lists and maps (a map's index written at its close, after the one sort of its keys),
// and a row start noted every few MiB. Behind the rows it gives back the document's memory.
//
// Every allocation it makes can be refused (the tape and what lies beside it, the open
// containers, the ranks and sort room of map keys). When one is, it gives back all it holds and
// the event under way, and every one after, returns false: its caller stops filling.
//
// Rows are the bulk of every document, so each event takes a short, inline path.
class RowsBuilder {
 public:
  // `given_back`, when given, holds `document`: every few MiB of rows, its memory before the row
  // reached goes back (the load reads nothing before it again, and keeps nothing that points
  // into it).
  RowsBuilder(std::string_view document, platform::FileBytes* given_back)
      : document_end_(document.data() + document.size()), given_back_(given_back) {}
  RowsBuilder(const RowsBuilder&) = delete;
  RowsBuilder& operator=(const RowsBuilder&) = delete;
  RowsBuilder(RowsBuilder&&) = delete;
  RowsBuilder& operator=(RowsBuilder&&) = delete;
  ~RowsBuilder() = default;

  // Begins the rows of `rows`, emptied first; Finish() ends them at their list's close.
  void Start(ValueList& rows);
  void Finish();
  // Gives back all it holds and builds nothing more: memory ran out, here or elsewhere.
  void Release();

  // Whether a list or map of a row is open (else the next end closes the rows).
  [[gnu::always_inline]] bool InContainer() const { return !open_.empty(); }

  // The events of the rows. Each returns false once memory has run out.
  [[gnu::always_inline]] bool BeginContainer(const char* at, bool is_map) {
    CountValue(at);
    return OpenContainer(is_map);
  }
  [[gnu::always_inline]] bool EndContainer() { return CloseContainer(); }
  [[gnu::always_inline]] bool Key(const char* body, std::size_t size, reader::TextBody kind) {
    return PutKey(body, size, kind);
  }
  [[gnu::always_inline]] bool Text(const char* body, std::size_t size, reader::TextBody kind) {
    CountValue(body - 1);
    std::size_t stored = 0;
    return PutText(body, size, kind, stored);
  }
  // How a number token went into the rows: out of range, it holds null there, and the load is
  // to fail.
  enum class NumberPut : std::uint8_t { kPut, kOutOfRange, kRefused };
  [[gnu::always_inline]] NumberPut Number(const reader::NumberToken& token) {
    CountValue(token.begin);
    double number = 0;
    const bool in_range = reader::DecodeNumber(token, number);
    if (!Reserve(tape::kMaxNumberSize)) [[unlikely]]
      return NumberPut::kRefused;
    if (in_range) [[likely]] {
      out_.at += tape::WriteNumber(out_.at, number, token);
      return NumberPut::kPut;
    }
    out_.at += tape::WriteNull(out_.at);  // the load fails; the place holds null until then
    return NumberPut::kOutOfRange;
  }
  [[gnu::always_inline]] bool Literal(const char* at, char first) {
    CountValue(at);
    if (!Reserve(1)) [[unlikely]]
      return false;
    out_.at += tape::WriteLiteral(out_.at, first);
    return true;
  }

 private:
  // One open list or map of a row.
  struct Open {
    std::size_t header;     // tape offset of its tag
    std::size_t count;      // members so far
    std::size_t first_key;  // maps: index of the rank of its first key in `keys_seen_`
    bool is_map;
  };

  // The write end of the tape being built.
  struct TapeEnd {
    std::uint8_t* base;
    std::uint8_t* at;
    std::uint8_t* limit;
  };

  [[gnu::always_inline]] std::size_t Offset() const {
    return static_cast<std::size_t>(out_.at - out_.base);
  }
  // Room for `room` more bytes of the tape; false once memory has run out (all has then been
  // given back, and nothing is to be written).
  [[gnu::always_inline]] bool Reserve(std::size_t room) {
    if (static_cast<std::size_t>(out_.limit - out_.at) < room) [[unlikely]]
      return GrowTape(room);
    return true;
  }

  // Texts and keys of up to this many bytes are copied as one block of that size.
  static constexpr std::size_t kShortText = 16;

  // Appends a text value, whose `stored` bytes in the tape end where the tape's write end is
  // then; false once memory has run out.
  [[gnu::always_inline]] bool PutText(const char* body, std::size_t size, reader::TextBody kind,
                                      std::size_t& stored) {
    stored = size;
    if (kind != reader::TextBody::kAscii) [[unlikely]] {
      const std::size_t plain = PlainLength(body, size, kind);
      if (plain != size) return PutDecodedText({body, size}, plain, stored);
    }
    const auto readable = static_cast<std::size_t>(document_end_ - body);
    if (size <= kShortText && readable >= kShortText) [[likely]] {
      // A short text goes across as 16 bytes at once, not a copy whose length varies from text
      // to text; what lies after it in the tape is room, written over by what comes next.
      if (!Reserve(tape::kMaxTextHeaderSize + kShortText)) [[unlikely]]
        return false;
      std::uint8_t* const text = out_.at + tape::WriteTextHeader(out_.at, size);
      std::memcpy(text, body, kShortText);
      out_.at = text + size;
      return true;
    }
    if (!Reserve(tape::kMaxTextHeaderSize + size)) [[unlikely]]
      return false;
    out_.at += tape::WriteText(out_.at, {body, size});
    return true;
  }

  // A map member's key, and its rank for the sort at the map's close (see IndexMembers), with
  // its first bytes, read while they are at hand.
  [[gnu::always_inline]] bool PutKey(const char* body, std::size_t size, reader::TextBody kind) {
    const std::size_t offset = Offset();
    last_key_ = body;
    if (keys_seen_.size() == keys_seen_.capacity() && !GrowKeys()) [[unlikely]]
      return false;
    std::size_t stored = 0;
    if (!PutText(body, size, kind, stored)) [[unlikely]]
      return false;
    const std::string_view key(reinterpret_cast<const char*>(out_.at - stored), stored);
    const Open& map = open_.back();
    keys_seen_.push_back(
        RankKey(KeyPrefix(key), key.size(), offset - map.header - tape::kContainerHeaderSize));
    return true;
  }

  // Counts a value that begins at `at` as a member of the innermost open container, or as a row.
  // Every few MiB of tape a row start is noted, in the tape (so that the line can give back the
  // memory of the rows it has printed), and the document before it goes back. Memory refused
  // here refuses the value's own write that follows.
  [[gnu::always_inline]] void CountValue(const char* at) {
    if (counter_ != &row_count_) [[likely]] {
      ++*counter_;
      return;
    }
    ++row_count_;
    if (Offset() >= next_mark_) [[unlikely]]
      MarkRowStart(at);
  }
  static constexpr std::size_t kMarkInterval = std::size_t{4} << 20;

  [[gnu::always_inline]] bool OpenContainer(bool is_map) {
    if (!Reserve(tape::kContainerHeaderSize)) [[unlikely]]
      return false;
    if (!open_.TryPushBack({Offset(), 0, keys_seen_.size(), is_map})) [[unlikely]] {
      Release();
      return false;
    }
    counter_ = &open_.back().count;
    out_.at += tape::WriteContainerHeader(out_.at, is_map);  // the shape comes when it closes
    return true;
  }

  // Closes the innermost open list or map: writes its shape into its header, after a map's index
  // of its members in the order of their keys, each key once.
  [[gnu::always_inline]] bool CloseContainer() {
    const Open& open = open_.back();
    std::size_t count = open.count;
    if (open.is_map) {
      if (!IndexMembers(open, count)) [[unlikely]]
        return false;
      keys_seen_.truncate(open.first_key);
    }
    const std::size_t body = Offset() - open.header - tape::kContainerHeaderSize;
    std::uint32_t shape = 0;
    if (!tape::TryShapeWord(*tape_, {count, body}, shape)) [[unlikely]] {
      Release();
      return false;
    }
    tape::WriteShape(out_.base + open.header, shape);
    open_.pop_back();
    counter_ = open_.empty() ? &row_count_ : &open_.back().count;
    return true;
  }

  // The first eight bytes of a key stored in the tape (fewer, for a shorter key) as a big-endian
  // number with zeros after them: when two keys' prefixes differ, they are in the order of their
  // keys. Eight bytes are read at once where the tape's room holds them, else the key's own.
  [[gnu::always_inline]] std::uint64_t KeyPrefix(std::string_view key) const {
    std::uint64_t word = 0;
    if (reinterpret_cast<const char*>(out_.limit) - key.data() >= 8) [[likely]] {
      std::memcpy(&word, key.data(), sizeof word);
    } else {
      std::memcpy(&word, key.data(), std::min(key.size(), sizeof word));
    }
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    if (key.size() >= sizeof word) return word;
    return key.empty() ? 0 : word & ~(~std::uint64_t{0} >> (8 * key.size()));
  }

  void MarkRowStart(const char* at);
  bool GrowKeys();
  void PassedDocument();
  bool IndexMembers(const Open& open, std::size_t& kept);
  // Grows the tape to hold `room` more bytes; false when memory ran out.
  bool GrowTape(std::size_t room);
  bool PutDecodedText(std::string_view body, std::size_t plain, std::size_t& stored);
  // The key that starts `start` bytes after the first member of the map `open`.
  std::string_view KeyAt(const Open& open, std::size_t start) const {
    const std::uint8_t* value = nullptr;
    return tape::ReadText(out_.base + open.header + tape::kContainerHeaderSize + start, value);
  }

  // The tape's write end, the members counted at the current level.
  TapeEnd out_{};
  std::size_t* counter_ = &row_count_;

  const char* document_end_;
  platform::FileBytes* given_back_;
  // The rows being built and their tape; none before they start and once memory has run out.
  tape::ValueTape* tape_ = nullptr;
  ValueList* rows_ = nullptr;
  std::size_t row_count_ = 0;
  std::size_t next_mark_ = 0;  // the tape offset from which the next row start is noted
  BlockArray<Open> open_;
  // The ranks of the keys of the open maps (see key_order.h), innermost map's last, each map's in
  // document order until it closes: the place of each is the offset of its key from its map's
  // first member.
  BlockArray<KeyRank> keys_seen_;
  KeySorter key_sorter_;
  // Where in the document the last key of a map was: the load has passed the bytes before it.
  const char* last_key_ = nullptr;
};

}  // namespace model

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "model/block_array.h"
#include "model/kept_rows.h"
#include "model/key_order.h"
#include "model/orvane.h"
#include "model/text_list.h"
#include "model/type_mismatch.h"
#include "model/value_list.h"
#include "model/value_tape.h"
#include "platform/growable_block.h"
#include "platform/memory.h"
#include "platform/read_file.h"
#include "reader/decode_number.h"
#include "reader/decode_text.h"

namespace model {

// Fills the configuration record from the tokens of the reader as they come, in the same pass
// that checks the document (it is the reader's handler for a load). Member names select the
// record's sections and their two lists; the rows of a section are built into its value tape,
// every other value is matched against the member it would fill and otherwise stepped over.
// The first value that does not fit is kept; filling runs on to the end of the document.
//
// Every allocation it makes can be refused (the tape and what lies beside it, the open containers,
// the ranks and sort room of map keys, texts, keys lists, the mismatch report). When one is, it
// stops filling: it gives back all it holds, the record is emptied, and the rest of the pass only
// checks the document.
//
// Rows are the bulk of every document, so their tokens take the short, inline paths; the rest
// goes through one routine per kind of event.
class RecordBuilder {
 public:
  // `given_back`, when given, holds `document`: every few MiB of rows, its memory before the row
  // reached goes back (the load reads nothing before it again, and keeps nothing that points
  // into it).
  RecordBuilder(Orvane& record, std::string_view document, KeptRows kept,
                platform::FileBytes* given_back);
  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;
  RecordBuilder(RecordBuilder&&) = delete;
  RecordBuilder& operator=(RecordBuilder&&) = delete;
  ~RecordBuilder() = default;

  // The first value that did not fit, once the document has been read to its end.
  std::optional<TypeMismatch> TakeMismatch() { return std::move(mismatch_); }
  // Whether memory ran out while the record was filled: filling then stopped, the record was
  // emptied, and the rest of the document was only checked. A mismatch met before is kept.
  bool RanOutOfMemory() const { return mode_ == Mode::kStopped; }

  [[gnu::always_inline]] void BeginArray(const char* at) {
    if (mode_ == Mode::kRows) [[likely]] {
      CountValue(at);
      OpenRowContainer(false);
      return;
    }
    Outside(Event::kArray, nullptr, 0, reader::TextBody::kAscii);
  }
  [[gnu::always_inline]] void BeginObject(const char* at) {
    if (mode_ == Mode::kRows) [[likely]] {
      CountValue(at);
      OpenRowContainer(true);
      return;
    }
    Outside(Event::kObject, nullptr, 0, reader::TextBody::kAscii);
  }
  [[gnu::always_inline]] void EndContainer() {
    if (mode_ == Mode::kRows && !open_.empty()) [[likely]] {
      CloseRowContainer();
      return;
    }
    OutsideEnd();
  }
  // The reader tells ASCII bodies from those with bytes above 0x7F, which alone need the UTF-8
  // test.
  static constexpr bool kSeesHighBytes = true;
  [[gnu::always_inline]] void Key(const char* body, std::size_t size, reader::TextBody kind) {
    if (mode_ == Mode::kRows) [[likely]] {
      PutKey(body, size, kind);
      return;
    }
    OutsideKey(body, size, kind);
  }
  [[gnu::always_inline]] void Text(const char* body, std::size_t size, reader::TextBody kind) {
    if (mode_ == Mode::kRows) [[likely]] {
      CountValue(body - 1);
      PutText(body, size, kind);
      return;
    }
    Outside(Event::kText, body, size, kind);
  }
  [[gnu::always_inline]] void Number(const reader::NumberToken& token) {
    if (mode_ == Mode::kRows) [[likely]] {
      CountValue(token.begin);
      PutNumber(token);
      return;
    }
    OutsideNumber(token);
  }
  [[gnu::always_inline]] void Literal(const char* at) {
    const char first = *at;
    if (mode_ == Mode::kRows) [[likely]] {
      CountValue(at);
      if (!Reserve(1)) [[unlikely]]
        return;
      out_.at += tape::WriteLiteral(out_.at, first);
      return;
    }
    Outside(first == 'n' ? Event::kNull : Event::kBoolean, nullptr, 0, reader::TextBody::kAscii);
  }

  // One open list or map of a row.
  struct OpenContainer {
    std::size_t header;       // tape offset of its tag
    std::size_t count;        // members so far
    std::uint64_t key_marks;  // maps: one bit per key seen, chosen by the key's signature
    std::size_t first_key;    // maps: index of the rank of its first key in `keys_seen_`
    bool is_map;
    bool may_repeat;  // maps: a key may occur twice (when false, none does)
  };

  // The write end of the tape of the rows being built.
  struct TapeEnd {
    std::uint8_t* base;
    std::uint8_t* at;
    std::uint8_t* limit;
  };

 private:
  // Where in the record the next value goes.
  enum class Mode : std::uint8_t {
    kTop,       // the document's top-level value: the record itself
    kRecord,    // a member of the record: a section, chosen by `section_`
    kSection,   // a member of a section: its keys or rows, chosen by `member_`
    kKeys,      // an element of a section's keys
    kRows,      // anything within a section's rows
    kReadRows,  // anything within the rows of a section that are read but not kept
    kSkip,      // within a value that fills nothing
    kDone,      // after the top-level value
    kStopped,   // memory ran out: nothing more is filled
  };
  enum class Event : std::uint8_t { kObject, kArray, kText, kNumber, kBoolean, kNull };

  void Outside(Event event, const char* body, std::size_t size, reader::TextBody kind);
  void OutsideEnd();
  void OutsideNumber(const reader::NumberToken& token);
  void OutsideKey(const char* body, std::size_t size, reader::TextBody kind);
  void Skip(Mode after);
  void StartRows(Section& section);
  void FinishRows();
  void RecordOutOfRange(const reader::NumberToken& token);
  void MarkRowStart(const char* at);
  void StopBuilding();
  void Mismatch(const TypeMismatch::Fields& fields);
  // Sets `text` to the text of a string body: the body itself when it is plain, else a converted
  // copy valid until the next call. False when memory for the copy is refused (filling has then
  // stopped).
  bool TextOf(const char* body, std::size_t size, reader::TextBody kind, std::string_view& text);

  [[gnu::always_inline]] std::size_t Offset() const {
    return static_cast<std::size_t>(out_.at - out_.base);
  }
  // Room for `room` more bytes of the tape; false once memory has run out (filling has then
  // stopped, and nothing is to be written).
  [[gnu::always_inline]] bool Reserve(std::size_t room) {
    if (static_cast<std::size_t>(out_.limit - out_.at) < room) [[unlikely]]
      return GrowTape(room);
    return true;
  }

  // How many of a body's first bytes are its own text: all of an ASCII body, none of one with
  // an escape (whose conversion tells), and of one with bytes above 0x7F those up to where
  // well-formed UTF-8 ends.
  static std::size_t PlainLength(const char* body, std::size_t size, reader::TextBody kind) {
    if (kind == reader::TextBody::kAscii) return size;
    if (kind == reader::TextBody::kEscaped) return 0;
    return WellFormedLength(body, size);
  }
  // The UTF-8 test, out of line: the reader's pass inlines the paths of ASCII texts only.
  static std::size_t WellFormedLength(const char* body, std::size_t size);

  // Texts and keys of up to this many bytes are copied as one block of that size.
  static constexpr std::size_t kShortText = 16;

  // Appends a text value; returns the text as stored in the tape (nothing once memory has run
  // out).
  [[gnu::always_inline]] std::string_view PutText(const char* body, std::size_t size,
                                                  reader::TextBody kind) {
    if (kind != reader::TextBody::kAscii) [[unlikely]] {
      const std::size_t plain = PlainLength(body, size, kind);
      if (plain != size) {
        const std::size_t tag = Offset();
        if (!PutDecodedText({body, size}, plain)) return {};
        const std::uint8_t* next = nullptr;
        return tape::ReadText(out_.base + tag, next);
      }
    }
    const auto readable = static_cast<std::size_t>(document_end_ - body);
    if (size <= kShortText && readable >= kShortText) [[likely]] {
      // A short text goes across as 16 bytes at once, not a copy whose length varies from text
      // to text; what lies after it in the tape is room, written over by what comes next.
      if (!Reserve(tape::kMaxTextHeaderSize + kShortText)) [[unlikely]]
        return {};
      std::uint8_t* const text = out_.at + tape::WriteTextHeader(out_.at, size);
      std::memcpy(text, body, kShortText);
      out_.at = text + size;
      return {reinterpret_cast<const char*>(text), size};
    }
    if (!Reserve(tape::kMaxTextHeaderSize + size)) [[unlikely]]
      return {};
    out_.at += tape::WriteText(out_.at, {body, size});
    return {reinterpret_cast<const char*>(out_.at - size), size};
  }

  [[gnu::always_inline]] void PutNumber(const reader::NumberToken& token) {
    double number = 0;
    const bool in_range = reader::DecodeNumber(token, number);
    if (!Reserve(tape::kMaxNumberSize)) [[unlikely]]
      return;
    if (in_range) [[likely]] {
      out_.at += tape::WriteNumber(out_.at, number, token);
      return;
    }
    RecordOutOfRange(token);
    if (mode_ != Mode::kRows) [[unlikely]]
      return;  // memory ran out for its report
    out_.at += tape::WriteNull(out_.at);  // the load fails; the place holds null until then
  }

  // A map member's key. A key whose signature bit is already set may repeat an earlier key of the
  // map; once the map may repeat a key, nothing more is asked until it closes, where its keys are
  // sorted and a repeated key is found beside its next occurrence (see RepeatsKey).
  [[gnu::always_inline]] void PutKey(const char* body, std::size_t size, reader::TextBody kind) {
    const std::size_t offset = Offset();
    const std::string_view key = PutText(body, size, kind);
    if (mode_ != Mode::kRows) [[unlikely]]
      return;  // memory ran out
    const std::uint64_t mark = KeyMark(key);
    OpenContainer& map = open_.back();
    if ((map.key_marks & mark) != 0 && !map.may_repeat) [[unlikely]]
      map.may_repeat = RepeatsKey(map, key);
    map.key_marks |= mark;
    // Its rank for the sort at the map's close; where maps are indexed, with its first bytes,
    // read while they are at hand.
    if (!keys_seen_.TryPushBack(RankKey(index_maps_ ? KeyPrefix(key) : 0, key.size(),
                                        offset - map.header - tape::kContainerHeaderSize)))
        [[unlikely]] {
      StopBuilding();
    }
  }

  // Counts a value that begins at `at` as a member of the innermost open container, or as a row.
  // Every few MiB of tape a row start is noted, in the tape (so that the line can give back the
  // memory of the rows it has printed), and the document before it goes back.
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

  [[gnu::always_inline]] void OpenRowContainer(bool is_map) {
    if (!Reserve(tape::kContainerHeaderSize)) [[unlikely]]
      return;
    if (!open_.TryPushBack({Offset(), 0, 0, keys_seen_.size(), is_map, false})) [[unlikely]] {
      StopBuilding();
      return;
    }
    counter_ = &open_.back().count;
    out_.at += tape::WriteContainerHeader(out_.at, is_map);  // the shape comes when it closes
  }

  // Closes the innermost open list or map: writes its shape into its header, after retiring a
  // map's repeated keys, which are not members.
  [[gnu::always_inline]] void CloseRowContainer() {
    const OpenContainer& open = open_.back();
    std::size_t count = open.count;
    if (open.is_map && index_maps_ && Offset() - open.header <= kIndexedMapLimit) {
      count = IndexMembers(open);
    } else if (open.may_repeat) [[unlikely]] {
      count -= RetireRepeatedKeys(open);
    }
    if (mode_ != Mode::kRows) [[unlikely]]
      return;  // memory ran out
    if (open.is_map) keys_seen_.truncate(open.first_key);
    const std::size_t body = Offset() - open.header - tape::kContainerHeaderSize;
    std::uint32_t shape = 0;
    if (!tape::TryShapeWord(*tape_, {count, body}, shape)) [[unlikely]] {
      StopBuilding();
      return;
    }
    tape::WriteShape(out_.base + open.header, shape);
    open_.pop_back();
    counter_ = open_.empty() ? &row_count_ : &open_.back().count;
  }

  // The bit of a key's signature: equal keys have equal signatures, so a map whose keys all have
  // different ones has no repeated key. It mixes the first two bytes, the last two and the
  // length: the names of one map (name and note, since and state) tend to share a first and a
  // last letter.
  static std::uint64_t KeyMark(std::string_view key) {
    std::uint64_t ends = 0;
    if (key.size() >= 2) {
      std::uint16_t head = 0;
      std::uint16_t tail = 0;
      std::memcpy(&head, key.data(), sizeof head);
      std::memcpy(&tail, key.data() + key.size() - 2, sizeof tail);
      ends = std::uint64_t{head} << 16 | tail;
    } else if (key.size() == 1) {
      ends = static_cast<unsigned char>(key.front());
    }
    const std::uint64_t mix = (ends << 24 | (key.size() & 0xFFFFFF)) * 0x9E3779B97F4A7C15u;
    return std::uint64_t{1} << (mix >> 58);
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

  bool RepeatsKey(const OpenContainer& map, std::string_view key) const;
  std::size_t IndexMembers(const OpenContainer& open);
  // Grows the tape to hold `room` more bytes; false when memory ran out, filling stopped.
  bool GrowTape(std::size_t room);
  bool PutDecodedText(std::string_view body, std::size_t plain);
  std::size_t RetireRepeatedKeys(const OpenContainer& open);
  std::size_t SortKeys(const OpenContainer& open);
  // Whether the sorted key `i` of the map `open` occurs again after it (then it is not a member).
  bool KeyRepeats(const OpenContainer& open, std::size_t i) const {
    return RepeatedByNext(keys_seen_[open.first_key + i]);
  }
  // The key that starts `start` bytes after the first member of the map `open`.
  std::string_view KeyAt(const OpenContainer& open, std::size_t start) const {
    const std::uint8_t* value = nullptr;
    return tape::ReadText(out_.base + open.header + tape::kContainerHeaderSize + start, value);
  }

  // The rows being built: their tape's write end, the members counted at the current level.
  TapeEnd out_{};
  std::size_t* counter_ = &row_count_;
  Mode mode_ = Mode::kTop;

  const char* document_end_;
  Orvane* record_;
  bool zone_rows_only_;
  platform::FileBytes* given_back_;
  tape::ValueTape* tape_ = nullptr;
  ValueList* rows_ = nullptr;
  std::size_t row_count_ = 0;
  std::size_t next_mark_ = 0;  // the tape offset from which the next row start is noted
  BlockArray<OpenContainer> open_;
  // The ranks of the keys of the open maps (see key_order.h), innermost map's last, each map's in
  // document order until it closes: the place of each is the offset of its key from its map's
  // first member; its first chunk is set only where maps are indexed, until the map's keys are
  // sorted.
  BlockArray<KeyRank> keys_seen_;
  KeySorter key_sorter_;

  // The zone rows are the rows the line prints, and it prints map members in the order of their
  // keys: each of their maps gets an index of its members in that order when it closes, while
  // its bytes are at hand, so that the line need not gather and sort them (see value_tape.h).
  // A map whose members take more than 64 KiB, which their 16-bit offsets cannot reach, has none.
  static constexpr std::size_t kIndexedMapLimit = 0xFFFF;
  bool index_maps_ = false;

  // Outside the rows.
  std::size_t section_ = 0;  // the section a record member selects, if any
  std::size_t member_ = 0;   // the list a section member selects, if any
  // A section's keys list being filled: the list as it was, and the one that replaces it at the
  // end of the array (a place whose element holds no text keeps the text of the list before).
  std::optional<TextList>* section_keys_ = nullptr;
  TextList new_keys_;
  std::size_t skip_depth_ = 0;  // containers open within the value being skipped
  Mode after_skip_ = Mode::kDone;
  platform::GrowableBlock<char> scratch_;
  std::optional<TypeMismatch> mismatch_;
};

}  // namespace model

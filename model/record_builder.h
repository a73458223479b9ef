#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/kept_rows.h"
#include "model/orvane.h"
#include "model/rows_builder.h"
#include "model/text_list.h"
#include "model/type_mismatch.h"
#include "platform/growable_block.h"
#include "platform/read_file.h"
#include "reader/decode_number.h"
#include "reader/decode_text.h"

namespace model {

// Fills the configuration record from the tokens of the reader as they come, in the same pass
// that checks the document (it is the reader's handler for a load). Member names select the
// record's sections and their two lists; the rows of a section are built into its value tape by
// the RowsBuilder, every other value is matched against the member it would fill and otherwise
// stepped over. The first value that does not fit is kept; filling runs on to the end of the
// document.
//
// Every allocation of the load can be refused (the rows' own, the decode room of names, keys
// lists, the mismatch report). When one is, it stops filling: it gives back all it holds, the
// record is emptied, and the rest of the pass only checks the document.
//
// Rows are the bulk of every document, so their tokens go to the RowsBuilder's inline paths at
// once; the rest goes through one routine per kind of event.
class RecordBuilder {
 public:
  // `given_back`, when given, holds `document`, whose memory behind the rows goes back (see
  // RowsBuilder).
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
      if (!rows_.BeginContainer(at, false)) [[unlikely]]
        StopBuilding();
      return;
    }
    Outside(Event::kArray, nullptr, 0, reader::TextBody::kAscii);
  }
  [[gnu::always_inline]] void BeginObject(const char* at) {
    if (mode_ == Mode::kRows) [[likely]] {
      if (!rows_.BeginContainer(at, true)) [[unlikely]]
        StopBuilding();
      return;
    }
    Outside(Event::kObject, nullptr, 0, reader::TextBody::kAscii);
  }
  [[gnu::always_inline]] void EndContainer() {
    if (mode_ == Mode::kRows && rows_.InContainer()) [[likely]] {
      if (!rows_.EndContainer()) [[unlikely]]
        StopBuilding();
      return;
    }
    OutsideEnd();
  }
  // The reader tells ASCII bodies from those with bytes above 0x7F, which alone need the UTF-8
  // test.
  static constexpr bool kSeesHighBytes = true;
  [[gnu::always_inline]] void Key(const char* body, std::size_t size, reader::TextBody kind) {
    if (mode_ == Mode::kRows) [[likely]] {
      if (!rows_.Key(body, size, kind)) [[unlikely]]
        StopBuilding();
      return;
    }
    OutsideKey(body, size, kind);
  }
  [[gnu::always_inline]] void Text(const char* body, std::size_t size, reader::TextBody kind) {
    if (mode_ == Mode::kRows) [[likely]] {
      if (!rows_.Text(body, size, kind)) [[unlikely]]
        StopBuilding();
      return;
    }
    Outside(Event::kText, body, size, kind);
  }
  [[gnu::always_inline]] void Number(const reader::NumberToken& token) {
    if (mode_ == Mode::kRows) [[likely]] {
      const RowsBuilder::NumberPut put = rows_.Number(token);
      if (put != RowsBuilder::NumberPut::kPut) [[unlikely]]
        RowNumberNotPut(put, token);
      return;
    }
    OutsideNumber(token);
  }
  [[gnu::always_inline]] void Literal(const char* at) {
    const char first = *at;
    if (mode_ == Mode::kRows) [[likely]] {
      if (!rows_.Literal(at, first)) [[unlikely]]
        StopBuilding();
      return;
    }
    Outside(first == 'n' ? Event::kNull : Event::kBoolean, nullptr, 0, reader::TextBody::kAscii);
  }

 private:
  // Where in the record the next value goes.
  enum class Mode : std::uint8_t {
    kTop,       // the document's top-level value: the record itself
    kRecord,    // a member of the record: a section, chosen by `section_`
    kSection,   // a member of a section: its keys or rows, chosen by `member_`
    kKeys,      // an element of a section's keys
    kRows,      // anything within a section's rows, built by `rows_`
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
  // What the rows' inline paths call when a token did not go in, cold: laid out away from those
  // paths, which then keep the registers of the reader's pass.
  [[gnu::cold]] void RowNumberNotPut(RowsBuilder::NumberPut put, const reader::NumberToken& token);
  [[gnu::cold]] void StopBuilding();
  void Skip(Mode after);
  void StartRows(Section& section);
  void RecordOutOfRange(const reader::NumberToken& token);
  void Mismatch(const TypeMismatch::Fields& fields);
  // Sets `text` to the text of a string body: the body itself when it is plain, else a converted
  // copy valid until the next call. False when memory for the copy is refused (filling has then
  // stopped).
  bool TextOf(const char* body, std::size_t size, reader::TextBody kind, std::string_view& text);

  // The rows of the section being filled, while `mode_` is kRows. First, so that the hot paths
  // reach both builders from one address.
  RowsBuilder rows_;
  Mode mode_ = Mode::kTop;

  Orvane* record_;
  bool zone_rows_only_;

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

#include "model/rows_builder.h"

#include <cstdint>
#include <cstring>

#include "core/utf8_blocks.h"

namespace model {
namespace {

// A map of more keys than this is one of very many: the document before its last key goes back
// before its keys are sorted, and the sort's working memory, on the scale of the document's,
// goes back after.
constexpr std::size_t kManyKeys = 16384;

}  // namespace

std::size_t WellFormedLength(const char* body, std::size_t size) {
  return core::utf8::WellFormedPrefix(reinterpret_cast<const unsigned char*>(body), size);
}

void RowsBuilder::Start(ValueList& rows) {
  rows_ = &rows;
  rows_->Clear();
  tape_ = &rows_->tape();
  std::uint8_t* base = tape_->data();
  out_ = {base, base + tape_->size(), base + tape_->capacity()};
  row_count_ = 0;
  next_mark_ = 0;
  counter_ = &row_count_;
  open_.clear();
  keys_seen_.clear();
}

void RowsBuilder::Finish() {
  tape_->Truncate(Offset());
  rows_->Finish(row_count_);
}

// The tape's write end is left without room, so that every write that follows in the event under
// way asks for more and is refused.
void RowsBuilder::Release() {
  out_ = {};
  counter_ = &row_count_;
  tape_ = nullptr;
  rows_ = nullptr;
  open_.Release();
  keys_seen_.Release();
  key_sorter_.Release();
}

void RowsBuilder::MarkRowStart(const char* at) {
  if (!rows_->TryMarkValueStart(Offset())) {
    Release();
    return;
  }
  next_mark_ = Offset() + kMarkInterval;
  if (given_back_ != nullptr) given_back_->ReleaseBefore(at);
}

// The ranks of the keys grow with the keys of the open maps; where they grow large, the maps are
// the bulk of the document read so far, so the document before the last key goes back first, and
// the ranks take the place of its memory. False when memory ran out.
bool RowsBuilder::GrowKeys() {
  if (tape_ == nullptr) return false;
  PassedDocument();
  if (!keys_seen_.TryReserve(keys_seen_.size() + 1)) {
    Release();
    return false;
  }
  return true;
}

// The document before the last key is not read again: its memory goes back.
void RowsBuilder::PassedDocument() {
  if (given_back_ != nullptr && last_key_ != nullptr) given_back_->ReleaseBefore(last_key_);
}

// Writes after the members of the map `open` their index in ascending byte order of their keys,
// in which a repeated key names only its last member: the sort of the keys' ranks finds both.
// Sets `kept` to how many members the index names; false when memory ran out.
bool RowsBuilder::IndexMembers(const Open& open, std::size_t& kept) {
  KeyRank* const ranks = keys_seen_.data() + open.first_key;
  const std::size_t keys = keys_seen_.size() - open.first_key;
  const std::uint8_t* const first = out_.base + open.header + tape::kContainerHeaderSize;
  const bool many = keys > kManyKeys;
  if (many) PassedDocument();  // before the sort takes its memory
  if (!key_sorter_.Sort(
          ranks, keys, [&](std::uint64_t start) { return KeyAt(open, start); },
          [first](std::uint64_t start) { return first + start; })) {
    Release();
    return false;
  }
  if (many) key_sorter_.Release();
  kept = 0;
  for (std::size_t i = 0; i < keys; ++i) kept += RepeatedByNext(ranks[i]) ? 0 : 1;
  const std::size_t width =
      tape::IndexWidthFor(Offset() - open.header - tape::kContainerHeaderSize, kept);
  if (!Reserve(width * kept)) return false;
  for (std::size_t i = 0; i < keys; ++i) {
    if (RepeatedByNext(ranks[i])) continue;
    tape::StoreIndexEntry(out_.at, width, PlaceOf(ranks[i]));
    out_.at += width;
  }
  return true;
}

bool RowsBuilder::GrowTape(std::size_t room) {
  if (tape_ == nullptr) return false;
  const auto used = static_cast<std::size_t>(out_.at - out_.base);
  tape_->Truncate(used);
  if (!tape_->TryReserve(room)) {
    Release();
    return false;
  }
  std::uint8_t* base = tape_->data();
  out_ = {base, base + used, base + tape_->capacity()};
  return true;
}

// Writes the converted text of a string body that is not its own text: it holds an escape or
// bytes that are not well-formed UTF-8, and its first `plain` bytes are their own text; `stored`
// is set to the size of the converted text. False when memory ran out.
bool RowsBuilder::PutDecodedText(std::string_view body, std::size_t plain, std::size_t& stored) {
  const std::size_t longest = reader::MaxDecodedSize(body.size());
  if (!Reserve(tape::kMaxTextHeaderSize + longest)) return false;
  // Converted after the header that the longest text it can become needs (that of a text of
  // 256 bytes or more, unless it can be no longer than 255); moved to a shorter header when it
  // came out shorter.
  const std::size_t slot = tape::WriteTextHeader(out_.at, longest);
  std::uint8_t* const text = out_.at + slot;
  std::memcpy(text, body.data(), plain);
  const std::size_t size =
      plain + reader::DecodeText(body.substr(plain), reinterpret_cast<char*>(text) + plain);
  const std::size_t header = tape::WriteTextHeader(out_.at, size);
  if (header != slot) std::memmove(out_.at + header, text, size);
  out_.at += header + size;
  stored = size;
  return true;
}

}  // namespace model

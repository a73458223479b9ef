#include "model/record_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "model/member_names.h"

namespace model {
namespace {

// The declared members of the record, in order: document member name and section type name.
struct SectionInfo {
  std::string_view name;
  std::string_view type;
};

constexpr std::size_t kSectionCount = 8;
constexpr std::array<SectionInfo, kSectionCount> kSections = {{
    {"device", "Device"},
    {"zone", "Zone"},
    {"zone_group", "ZoneGroup"},
    {"input", "Input"},
    {"output", "Output"},
    {"reader", "Reader"},
    {"channel", "Channel"},
    {"access_group", "AccessGroup"},
}};

constexpr auto kSectionNames = [] {
  std::array<std::string_view, kSectionCount> names{};
  for (std::size_t i = 0; i < kSectionCount; ++i) names[i] = kSections[i].name;
  return names;
}();

Section& SectionAt(Orvane& record, std::size_t index) {
  switch (index) {
    case 0:
      return record.Device;
    case 1:
      return record.Zone;
    case 2:
      return record.ZoneGroup;
    case 3:
      return record.Input;
    case 4:
      return record.Output;
    case 5:
      return record.Reader;
    case 6:
      return record.Channel;
    default:
      return record.AccessGroup;
  }
}

constexpr std::size_t kZoneSection = 1;

// Up to this many keys, an insertion sort costs less than a merge sort.
constexpr std::size_t kFewKeys = 16;

// Up to this many keys, a map whose keys all differ in their first eight bytes is indexed by
// counting, for each key, the keys below it: a fixed set of comparisons with no branch on their
// outcome, where an insertion sort mispredicts about once per key.
constexpr std::size_t kRankedKeys = 5;

constexpr std::size_t kNoMember = static_cast<std::size_t>(-1);

// Declared members are matched exactly first, then by their comparison rule; at most one accepts.
template <typename Names>
std::size_t SelectMember(const Names& declared, std::string_view name) {
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i] == name) return i;
  }
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (NameSelects(declared[i], name)) return i;
  }
  return kNoMember;
}

constexpr std::array<std::string_view, 2> kSectionMembers = {"keys", "rows"};
constexpr std::size_t kKeys = 0;

constexpr std::string_view kTextListType = "std::vector<std::string>";
constexpr std::string_view kTextType = "std::string";
constexpr std::string_view kValueListType = "std::vector<model::Value>";
constexpr std::string_view kNumberType = "double";

}  // namespace

RecordBuilder::RecordBuilder(Orvane& record, std::string_view document,
                             const LoadProgress* progress)
    : document_end_(document.data() + document.size()),
      record_(&record),
      progress_(progress) {}

void RecordBuilder::MarkRowStart(const char* at) {
  if (platform::MemoryRanOut()) {
    StopBuilding();
    return;
  }
  rows_->MarkValueStart(Offset());
  next_mark_ = Offset() + kMarkInterval;
  if (progress_ != nullptr && progress_->Reached != nullptr) {
    progress_->Reached(progress_->context, at);
  }
}

// Memory ran out: the record is emptied, which gives its memory back for the check to go on
// with, and nothing more is written. The tape's write end is left without room, so that every
// write that follows in the event under way asks for more and is refused.
void RecordBuilder::StopBuilding() {
  mode_ = Mode::kStopped;
  out_ = {};
  tape_ = nullptr;
  rows_ = nullptr;
  section_keys_ = nullptr;
  *record_ = Orvane{};
}

void RecordBuilder::Mismatch(std::string found, std::string_view expected,
                             std::string_view record_type, std::string_view path,
                             std::string_view path_tail) {
  if (mismatch_) return;
  TypeMismatch mismatch;
  mismatch.Found = std::move(found);
  mismatch.Expected = expected;
  mismatch.RecordType = record_type;
  mismatch.MemberPath = path;
  if (!path_tail.empty()) {
    mismatch.MemberPath += '.';
    mismatch.MemberPath += path_tail;
  }
  mismatch_ = std::move(mismatch);
}

std::string_view RecordBuilder::TextOf(const char* body, std::size_t size, bool escaped) {
  if (!escaped && reader::IsPlainText({body, size})) return {body, size};
  scratch_.resize(reader::MaxDecodedSize(size));
  return {scratch_.data(), reader::DecodeText({body, size}, scratch_.data())};
}

void RecordBuilder::Skip(Mode after) {
  mode_ = Mode::kSkip;
  after_skip_ = after;
  skip_depth_ = 1;
}

void RecordBuilder::Outside(Event event, const char* body, std::size_t size, bool escaped) {
  if (mode_ == Mode::kStopped) return;
  if (platform::MemoryRanOut()) [[unlikely]] {
    StopBuilding();
    return;
  }
  const bool container = event == Event::kObject || event == Event::kArray;
  if (mode_ == Mode::kReadRows) {
    if (container) ++skip_depth_;
    return;
  }
  const char* found = "";
  switch (event) {
    case Event::kObject:
      found = "object";
      break;
    case Event::kArray:
      found = "array";
      break;
    case Event::kText:
      found = "string";
      break;
    case Event::kNumber:
      found = "number";
      break;
    case Event::kBoolean:
      found = "bool";
      break;
    case Event::kNull:
      break;
  }
  switch (mode_) {
    case Mode::kSkip:
      if (container) ++skip_depth_;
      return;
    case Mode::kTop:
      // The record itself: an object fills it, null leaves it empty.
      mode_ = Mode::kDone;
      if (event == Event::kObject) {
        mode_ = Mode::kRecord;
        section_ = kNoMember;
        return;
      }
      if (event == Event::kNull) return;
      Mismatch(found, "model.Orvane", "", "");
      if (container) Skip(Mode::kDone);
      return;
    case Mode::kRecord: {
      // A section: an object fills it, null leaves it as it was.
      if (section_ != kNoMember) {
        if (event == Event::kObject) {
          mode_ = Mode::kSection;
          member_ = kNoMember;
          return;
        }
        if (event != Event::kNull) {
          std::string expected = "model.";
          expected += kSections[section_].type;
          Mismatch(found, expected, "Orvane", kSections[section_].name);
        }
      }
      if (container) Skip(Mode::kRecord);
      return;
    }
    case Mode::kSection: {
      // A section's keys or rows: an array fills the list, null makes it absent.
      if (member_ != kNoMember) {
        Section& section = SectionAt(*record_, section_);
        const bool keys = member_ == kKeys;
        if (event == Event::kNull) {
          if (keys) {
            section.Keys.reset();
          } else {
            section.Rows.reset();
          }
          return;
        }
        if (event == Event::kArray) {
          if (keys) {
            section_keys_ = section.Keys ? &*section.Keys : &section.Keys.emplace();
            keys_count_ = 0;
            mode_ = Mode::kKeys;
          } else {
            StartRows(section);
          }
          return;
        }
        Mismatch(found, keys ? kTextListType : kValueListType, kSections[section_].type,
                 kSections[section_].name, keys ? "keys" : "rows");
      }
      if (container) Skip(Mode::kSection);
      return;
    }
    case Mode::kKeys: {
      // One element of the keys: a string fills its place, null leaves it as it was.
      std::vector<std::string>& keys = *section_keys_;
      if (keys_count_ == keys.size()) keys.emplace_back();
      if (event == Event::kText) {
        keys[keys_count_].assign(TextOf(body, size, escaped));
      } else if (event != Event::kNull) {
        Mismatch(found, kTextType, kSections[section_].type, kSections[section_].name, "keys");
        if (container) Skip(Mode::kKeys);
      }
      ++keys_count_;
      return;
    }
    case Mode::kRows:
    case Mode::kReadRows:
    case Mode::kDone:
    case Mode::kStopped:
      return;
  }
}

void RecordBuilder::OutsideNumber(const reader::NumberToken& token) {
  if (mode_ == Mode::kReadRows) {
    // Rows not kept: only a number out of range would fail the load. A token of at most 300
    // digits without an exponent is below 10^300, so only the others are converted to tell.
    if (token.has_exponent || token.count > 300) {
      double number = 0;
      if (!reader::DecodeNumber(token, number).in_range) RecordOutOfRange(token);
    }
    return;
  }
  Outside(Event::kNumber, token.begin, token.size(), false);
}

void RecordBuilder::OutsideEnd() {
  switch (mode_) {
    case Mode::kReadRows:
      if (skip_depth_ == 0) {
        mode_ = Mode::kSection;
      } else {
        --skip_depth_;
      }
      return;
    case Mode::kSkip:
      if (--skip_depth_ == 0) mode_ = after_skip_;
      return;
    case Mode::kRows:
      FinishRows();
      mode_ = Mode::kSection;
      return;
    case Mode::kKeys:
      section_keys_->resize(keys_count_);
      mode_ = Mode::kSection;
      return;
    case Mode::kSection:
      mode_ = Mode::kRecord;
      return;
    case Mode::kRecord:
    case Mode::kTop:
    case Mode::kDone:
      mode_ = Mode::kDone;
      return;
    case Mode::kStopped:
      return;
  }
}

void RecordBuilder::OutsideKey(const char* body, std::size_t size, bool escaped) {
  if (mode_ == Mode::kRecord) {
    section_ = SelectMember(kSectionNames, TextOf(body, size, escaped));
  } else if (mode_ == Mode::kSection) {
    member_ = SelectMember(kSectionMembers, TextOf(body, size, escaped));
  }
}

void RecordBuilder::StartRows(Section& section) {
  if (progress_ != nullptr && progress_->zone_rows_only && section_ != kZoneSection) {
    section.Rows.reset();
    skip_depth_ = 0;
    mode_ = Mode::kReadRows;
    return;
  }
  rows_ = section.Rows ? &*section.Rows : &section.Rows.emplace();
  rows_->Clear();
  tape_ = &rows_->tape();
  std::uint8_t* base = tape_->data();
  out_ = {base, base + tape_->size(), base + tape_->capacity()};
  row_count_ = 0;
  next_mark_ = 0;
  counter_ = &row_count_;
  open_.clear();
  keys_seen_.clear();
  index_maps_ = section_ == kZoneSection;
  mode_ = Mode::kRows;
}

void RecordBuilder::FinishRows() {
  tape_->Truncate(Offset());
  rows_->Finish(row_count_);
}

void RecordBuilder::RecordOutOfRange(const reader::NumberToken& token) {
  if (mismatch_) return;  // only the first is reported
  // The token goes into the report once: it may be as long as the document.
  std::string found;
  found.reserve(7 + token.size());
  found = "number ";
  found.append(token.text());
  Mismatch(std::move(found), kNumberType, kSections[section_].type, kSections[section_].name,
           "rows");
}

// Whether `key`, just put with signature bit `mark`, is a key the open map (whose keys start at
// `first_key` in `keys_seen_`) already has.
bool RecordBuilder::RepeatsKey(std::size_t first_key, std::string_view key,
                               std::uint64_t mark) const {
  for (std::size_t i = first_key; i < keys_seen_.size(); ++i) {
    if (keys_seen_[i].mark != mark) continue;
    const std::uint8_t* next = nullptr;
    if (tape::ReadText(out_.base + keys_seen_[i].offset, next) == key) return true;
  }
  return false;
}

// Puts the keys of the map `open` (noted in `keys_seen_` from `open.first_key` on) in `members_`,
// in ascending byte order, equal keys in document order; returns how many there are.
std::size_t RecordBuilder::SortKeys(const OpenContainer& open) {
  const std::size_t keys = keys_seen_.size() - open.first_key;
  const std::size_t first = open.header + tape::kContainerHeaderSize;
  members_.clear();
  for (std::size_t i = open.first_key; i < keys_seen_.size(); ++i) {
    const std::size_t start = keys_seen_[i].offset - first;
    members_.push_back({KeyPrefix(KeyAt(open, start)), start});
  }
  // Equal keys keep document order, in which their offsets grow. The large case sorts with that
  // as the last tie-break instead of std::stable_sort, whose temporary buffer libstdc++ 12 takes
  // through a routine deprecated since C++17 (an error under clang 19 and -Werror).
  auto before = [&](const Member& a, const Member& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return KeyAt(open, a.start) < KeyAt(open, b.start);
  };
  auto before_or_earlier = [&](const Member& a, const Member& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const auto a_key = KeyAt(open, a.start);
    const auto b_key = KeyAt(open, b.start);
    if (a_key != b_key) return a_key < b_key;
    return a.start < b.start;
  };
  if (keys <= kFewKeys) {
    for (std::size_t next = 1; next < keys; ++next) {
      const Member member = members_[next];
      std::size_t place = next;
      for (; place != 0 && before(member, members_[place - 1]); --place) {
        members_[place] = members_[place - 1];
      }
      members_[place] = member;
    }
  } else {
    std::sort(members_.begin(), members_.end(), before_or_earlier);
  }
  return keys;
}

// Whether the sorted key `i` of the map `open` occurs again after it (then it is not a member).
bool RecordBuilder::KeyRepeats(const OpenContainer& open, std::size_t i) const {
  return i + 1 < members_.size() && members_[i].prefix == members_[i + 1].prefix &&
         KeyAt(open, members_[i].start) == KeyAt(open, members_[i + 1].start);
}

// Writes after the members of the map `open` the index of its members in ascending byte order of
// their keys, and tags the map as indexed. Of a key that occurs more than once only the last
// member is in the index; returns how many are.
std::size_t RecordBuilder::IndexMembers(const OpenContainer& open) {
  const std::size_t keys = keys_seen_.size() - open.first_key;
  if (!Reserve(sizeof(std::uint16_t) * keys)) return 0;
  out_.base[open.header] = tape::kIndexedMap;
  if (keys <= kRankedKeys && !open.may_repeat && IndexByPrefix(open)) {
    out_.at += sizeof(std::uint16_t) * keys;
    return keys;
  }
  SortKeys(open);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keys; ++i) {
    if (open.may_repeat && KeyRepeats(open, i)) continue;
    tape::Store(out_.at, static_cast<std::uint16_t>(members_[i].start));
    out_.at += sizeof(std::uint16_t);
    ++kept;
  }
  return kept;
}

// Writes the index of the map `open`, of at most kRankedKeys keys, at the tape's end (without
// moving the end past it), each key's member at the place given by the number of keys below it;
// returns false where two keys share their first eight bytes, which this order cannot place.
bool RecordBuilder::IndexByPrefix(const OpenContainer& open) {
  const KeySeen* const seen = keys_seen_.data() + open.first_key;
  const std::size_t keys = keys_seen_.size() - open.first_key;
  const std::size_t first = open.header + tape::kContainerHeaderSize;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < keys; ++i) {
    const std::uint64_t prefix = seen[i].prefix;
    std::size_t below = 0;
    for (std::size_t j = 0; j < keys; ++j) {
      below += static_cast<std::size_t>(seen[j].prefix < prefix);
      equal += static_cast<std::size_t>(seen[j].prefix == prefix);
    }
    tape::Store(out_.at + sizeof(std::uint16_t) * below,
                static_cast<std::uint16_t>(seen[i].offset - first));
  }
  return equal == keys;  // each key equal to itself alone
}

// In the map `open`, which has a key that occurs more than once, retires every member whose key
// occurs again after it; returns how many it retired.
std::size_t RecordBuilder::RetireRepeatedKeys(const OpenContainer& open) {
  const std::size_t keys = SortKeys(open);
  const std::size_t first = open.header + tape::kContainerHeaderSize;
  std::size_t retired = 0;
  for (std::size_t i = 0; i < keys; ++i) {
    if (!KeyRepeats(open, i)) continue;
    out_.base[first + members_[i].start] |= tape::kDeadKey;
    ++retired;
  }
  return retired;
}

bool RecordBuilder::GrowTape(std::size_t room) {
  if (mode_ == Mode::kStopped) return false;
  const auto used = static_cast<std::size_t>(out_.at - out_.base);
  tape_->Truncate(used);
  if (platform::MemoryRanOut() || !tape_->TryReserve(room)) {
    StopBuilding();
    return false;
  }
  std::uint8_t* base = tape_->data();
  out_ = {base, base + used, base + tape_->capacity()};
  return true;
}

// Writes the converted text of a string body that is not its own text: it holds an escape or
// bytes that are not well-formed UTF-8. False when memory ran out.
bool RecordBuilder::PutDecodedText(std::string_view body) {
  const std::size_t longest = reader::MaxDecodedSize(body.size());
  if (!Reserve(tape::kMaxTextHeaderSize + longest)) return false;
  // Converted after the header that the longest text it can become needs (that of a text of
  // 256 bytes or more, unless it can be no longer than 255); moved to a shorter header when it
  // came out shorter.
  const std::size_t slot = tape::WriteTextHeader(out_.at, longest);
  std::uint8_t* const text = out_.at + slot;
  const std::size_t size = reader::DecodeText(body, reinterpret_cast<char*>(text));
  const std::size_t header = tape::WriteTextHeader(out_.at, size);
  if (header != slot) std::memmove(out_.at + header, text, size);
  out_.at += header + size;
  return true;
}

}  // namespace model

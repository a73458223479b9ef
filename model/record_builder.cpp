#include "model/record_builder.h"

#include <array>
#include <cstring>

#include "model/member_names.h"

namespace model {
namespace {

// The declared members of the record, in order: the one list of the sections. Each has its
// document member name, its type's name (as mismatch reports give it) and its place in a record.
struct SectionInfo {
  std::string_view name;
  std::string_view type;
  std::string_view qualified_type;
  Section& (*in)(Orvane& record);
};

constexpr std::size_t kSectionCount = 8;
constexpr std::array<SectionInfo, kSectionCount> kSections = {{
    {"device", "Device", "model.Device",
     [](Orvane& record) -> Section& { return record.Device; }},
    {"zone", "Zone", "model.Zone",
     [](Orvane& record) -> Section& { return record.Zone; }},
    {"zone_group", "ZoneGroup", "model.ZoneGroup",
     [](Orvane& record) -> Section& { return record.ZoneGroup; }},
    {"input", "Input", "model.Input",
     [](Orvane& record) -> Section& { return record.Input; }},
    {"output", "Output", "model.Output",
     [](Orvane& record) -> Section& { return record.Output; }},
    {"reader", "Reader", "model.Reader",
     [](Orvane& record) -> Section& { return record.Reader; }},
    {"channel", "Channel", "model.Channel",
     [](Orvane& record) -> Section& { return record.Channel; }},
    {"access_group", "AccessGroup", "model.AccessGroup",
     [](Orvane& record) -> Section& { return record.AccessGroup; }},
}};

constexpr auto kSectionNames = [] {
  std::array<std::string_view, kSectionCount> names{};
  for (std::size_t i = 0; i < kSectionCount; ++i) names[i] = kSections[i].name;
  return names;
}();

// The section whose rows the run prints.
constexpr std::size_t kZoneSection = [] {
  std::size_t i = 0;
  while (kSections[i].name != "zone") ++i;
  return i;
}();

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

RecordBuilder::RecordBuilder(Orvane& record, std::string_view document, KeptRows kept,
                             platform::FileBytes* given_back)
    : rows_(document, given_back),
      record_(&record),
      zone_rows_only_(kept == KeptRows::kZoneOnly) {}

// Memory ran out: the record is emptied and the builder gives back all it holds but the first
// mismatch, for the check to go on with, and nothing more is written.
void RecordBuilder::StopBuilding() {
  mode_ = Mode::kStopped;
  section_keys_ = nullptr;
  *record_ = Orvane{};
  rows_.Release();
  new_keys_ = TextList{};
  scratch_.Release();
}

void RecordBuilder::Mismatch(const TypeMismatch::Fields& fields) {
  if (mismatch_ || mode_ == Mode::kStopped) return;
  if (!mismatch_.emplace().TryMake(fields)) {
    mismatch_.reset();
    StopBuilding();
  }
}

bool RecordBuilder::TextOf(const char* body, std::size_t size, reader::TextBody kind,
                           std::string_view& text) {
  const std::size_t plain = PlainLength(body, size, kind);
  if (plain == size) {
    text = {body, size};
    return true;
  }
  const std::size_t longest = reader::MaxDecodedSize(size);
  scratch_.Truncate(0);
  // Room that no buffer can have is refused, as a failed allocation of it would be.
  if (longest == reader::kUnholdableSize || !scratch_.TryReserve(longest)) {
    StopBuilding();
    return false;
  }
  // The plain prefix goes across as it is; the conversion begins where it ends.
  std::memcpy(scratch_.data(), body, plain);
  const std::size_t rest =
      reader::DecodeText({body + plain, size - plain}, scratch_.data() + plain);
  text = {scratch_.data(), plain + rest};
  return true;
}

void RecordBuilder::Skip(Mode after) {
  if (mode_ == Mode::kStopped) return;  // memory ran out for the mismatch that skips it
  mode_ = Mode::kSkip;
  after_skip_ = after;
  skip_depth_ = 1;
}

void RecordBuilder::Outside(Event event, const char* body, std::size_t size,
                            reader::TextBody kind) {
  if (mode_ == Mode::kStopped) return;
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
      Mismatch({.found = found, .expected = "model.Orvane"});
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
          Mismatch({.found = found,
                    .expected = kSections[section_].qualified_type,
                    .record_type = "Orvane",
                    .member_path = kSections[section_].name});
        }
      }
      if (container) Skip(Mode::kRecord);
      return;
    }
    case Mode::kSection: {
      // A section's keys or rows: an array fills the list, null makes it absent.
      if (member_ != kNoMember) {
        Section& section = kSections[section_].in(*record_);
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
            section_keys_ = &section.Keys;
            new_keys_ = TextList{};
            mode_ = Mode::kKeys;
          } else {
            StartRows(section);
          }
          return;
        }
        Mismatch({.found = found,
                  .expected = keys ? kTextListType : kValueListType,
                  .record_type = kSections[section_].type,
                  .member_path = kSections[section_].name,
                  .path_tail = keys ? "keys" : "rows"});
      }
      if (container) Skip(Mode::kSection);
      return;
    }
    case Mode::kKeys: {
      // One element of the keys: a string fills its place, null leaves it as it was (or empty).
      const std::size_t place = new_keys_.size();
      std::string_view text;
      if (event == Event::kText) {
        if (!TextOf(body, size, kind, text)) return;
      } else {
        if (event != Event::kNull) {
          Mismatch({.found = found,
                    .expected = kTextType,
                    .record_type = kSections[section_].type,
                    .member_path = kSections[section_].name,
                    .path_tail = "keys"});
          if (mode_ == Mode::kStopped) return;
          if (container) Skip(Mode::kKeys);
        }
        const std::optional<TextList>& before = *section_keys_;
        if (before && place < before->size()) text = (*before)[place];
      }
      if (!new_keys_.TryAppend(text)) StopBuilding();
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
      if (!reader::DecodeNumber(token, number)) RecordOutOfRange(token);
    }
    return;
  }
  Outside(Event::kNumber, token.begin, token.size(), reader::TextBody::kAscii);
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
      rows_.Finish();
      mode_ = Mode::kSection;
      return;
    case Mode::kKeys:
      *section_keys_ = std::move(new_keys_);
      new_keys_ = TextList{};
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

void RecordBuilder::OutsideKey(const char* body, std::size_t size, reader::TextBody kind) {
  if (mode_ != Mode::kRecord && mode_ != Mode::kSection) return;
  std::string_view name;
  if (!TextOf(body, size, kind, name)) return;
  if (mode_ == Mode::kRecord) {
    section_ = SelectMember(kSectionNames, name);
  } else {
    member_ = SelectMember(kSectionMembers, name);
  }
}

void RecordBuilder::StartRows(Section& section) {
  if (zone_rows_only_ && section_ != kZoneSection) {
    section.Rows.reset();
    skip_depth_ = 0;
    mode_ = Mode::kReadRows;
    return;
  }
  rows_.Start(section.Rows ? *section.Rows : section.Rows.emplace());
  mode_ = Mode::kRows;
}

// A number of the rows that the rows do not hold: memory ran out, or it is out of range, which
// fails the load.
void RecordBuilder::RowNumberNotPut(RowsBuilder::NumberPut put, const reader::NumberToken& token) {
  if (put == RowsBuilder::NumberPut::kRefused) {
    StopBuilding();
    return;
  }
  RecordOutOfRange(token);
}

void RecordBuilder::RecordOutOfRange(const reader::NumberToken& token) {
  Mismatch({.found = "number",
            .found_token = token.text(),
            .expected = kNumberType,
            .record_type = kSections[section_].type,
            .member_path = kSections[section_].name,
            .path_tail = "rows"});
}

}  // namespace model

#include "model/load_configuration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/member_names.h"
#include "model/rows_builder.h"
#include "model/value_tape.h"
#include "reader/check_document.h"
#include "reader/decode_number.h"
#include "reader/decode_text.h"
#include "reader/token_cursor.h"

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

// The kind word of the document value that starts with `c`.
std::string_view KindWord(char c) {
  switch (c) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";
  }
}

// Fills the record from a well-formed document in one forward pass. It trusts the grammar, so
// it validates nothing; every converted token goes through the reader's conversions.
class RecordFiller {
 public:
  explicit RecordFiller(std::string_view document)
      : scan_(document.data(), document.data() + document.size()) {}

  std::optional<TypeMismatch> Fill(Orvane& record) {
    scan_.SkipSpace();
    char c = scan_.Peek();
    if (c == '{') {
      FillRecord(record);
    } else if (c != 'n') {
      Mismatch(KindWord(c), "model.Orvane", "", "");
    }
    return std::move(first_mismatch_);
  }

 private:
  void Mismatch(std::string_view found, std::string_view expected, std::string_view record_type,
                std::string_view path, std::string_view path_tail = {}) {
    if (first_mismatch_) return;
    TypeMismatch mismatch;
    mismatch.Found = found;
    mismatch.Expected = expected;
    mismatch.RecordType = record_type;
    mismatch.MemberPath = path;
    if (!path_tail.empty()) {
      mismatch.MemberPath += '.';
      mismatch.MemberPath += path_tail;
    }
    first_mismatch_ = std::move(mismatch);
  }

  // Reads a member name and the colon after it; returns the converted name.
  std::string_view ReadMemberName() {
    std::string_view name = ReadText();
    scan_.SkipSpace();
    scan_.Advance();  // ':'
    scan_.SkipSpace();
    return name;
  }

  // Reads a string token at the cursor and returns its text: the token's own bytes when they
  // need no conversion, else a converted copy valid until the next read.
  std::string_view ReadText() {
    reader::StringToken token = scan_.ReadString();
    if (token.plain || (!token.escaped && reader::IsPlainText(token.body))) return token.body;
    scratch_.resize(reader::MaxDecodedSize(token.body.size()));
    std::size_t size = reader::DecodeTextBody(token.body, scratch_.data());
    return {scratch_.data(), size};
  }

  // After a member or element: moves past the comma, or past the closing bracket and returns
  // false when the container ends.
  bool NextMember() {
    scan_.SkipSpace();
    char c = scan_.Next();
    return c == ',';
  }

  // Walks the members of the object at the cursor: `fill` gets each converted member name with
  // the cursor at its value, and must move past that value.
  template <typename Fill>
  void FillObject(Fill fill) {
    scan_.Advance();  // '{'
    scan_.SkipSpace();
    if (scan_.Peek() == '}') {
      scan_.Advance();
      return;
    }
    do {
      scan_.SkipSpace();
      fill(ReadMemberName());
    } while (NextMember());
  }

  void FillRecord(Orvane& record) {
    FillObject([&](std::string_view name) {
      std::size_t index = SelectMember(kSectionNames, name);
      if (index == kNoMember) {
        scan_.SkipValue();
        return;
      }
      char c = scan_.Peek();
      if (c == '{') {
        FillSection(SectionAt(record, index), kSections[index]);
        return;
      }
      if (c != 'n') {
        std::string expected = "model.";
        expected += kSections[index].type;
        Mismatch(KindWord(c), expected, "Orvane", kSections[index].name);
      }
      scan_.SkipValue();
    });
  }

  void FillSection(Section& section, const SectionInfo& info) {
    FillObject([&](std::string_view name) {
      std::size_t index = SelectMember(kSectionMembers, name);
      if (index == kNoMember) {
        scan_.SkipValue();
      } else if (index == kKeys) {
        FillKeys(section, info);
      } else {
        FillRows(section, info);
      }
    });
  }

  void FillKeys(Section& section, const SectionInfo& info) {
    char c = scan_.Peek();
    if (c == 'n') {
      section.Keys.reset();
      scan_.SkipValue();
      return;
    }
    if (c != '[') {
      Mismatch(KindWord(c), kTextListType, info.type, info.name, "keys");
      scan_.SkipValue();
      return;
    }
    std::vector<std::string>& keys = section.Keys ? *section.Keys : section.Keys.emplace();
    scan_.Advance();  // '['
    scan_.SkipSpace();
    std::size_t count = 0;
    if (scan_.Peek() == ']') {
      scan_.Advance();
    } else {
      do {
        scan_.SkipSpace();
        if (count == keys.size()) keys.emplace_back();
        c = scan_.Peek();
        if (c == '"') {
          keys[count].assign(ReadText());
        } else {
          if (c != 'n') Mismatch(KindWord(c), kTextType, info.type, info.name, "keys");
          scan_.SkipValue();
        }
        ++count;
      } while (NextMember());
    }
    keys.resize(count);
  }

  void FillRows(Section& section, const SectionInfo& info) {
    char c = scan_.Peek();
    if (c == 'n') {
      section.Rows.reset();
      scan_.SkipValue();
      return;
    }
    if (c != '[') {
      Mismatch(KindWord(c), kValueListType, info.type, info.name, "rows");
      scan_.SkipValue();
      return;
    }
    ValueList& rows = section.Rows ? *section.Rows : section.Rows.emplace();
    rows.Clear();
    const BuiltRows built = rows_.Build(scan_.position(), scan_.end(), rows.tape());
    scan_.MoveTo(built.end);
    rows.Finish(built.count);
    if (!built.out_of_range.empty()) {
      // The load fails; the place holds null until then.
      std::string found = "number ";
      found += built.out_of_range;
      Mismatch(found, kNumberType, info.type, info.name, "rows");
    }
  }

  reader::TokenCursor scan_;
  std::optional<TypeMismatch> first_mismatch_;
  std::string scratch_;
  RowsBuilder rows_;
};

}  // namespace

std::string FailureText(const LoadFailure& failure) {
  if (const auto* syntax = std::get_if<reader::SyntaxFailure>(&failure)) return syntax->Message;
  return std::get<TypeMismatch>(failure).Text();
}

std::optional<TypeMismatch> FillConfiguration(std::string_view document, Orvane& record) {
  return RecordFiller(document).Fill(record);
}

std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record) {
  if (auto syntax = reader::CheckDocument(document)) return LoadFailure(std::move(*syntax));
  if (auto mismatch = FillConfiguration(document, record)) return LoadFailure(std::move(*mismatch));
  return std::nullopt;
}

}  // namespace model

#include "model/load_configuration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/member_names.h"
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

// One frame of an open list or map while rows are built.
struct OpenContainer {
  std::size_t header;       // tape offset of its tag
  std::size_t member_base;  // first of its entries in member_starts_ (maps)
  bool is_map;
};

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
  // need no conversion (`in_document`), else a converted copy valid until the next read.
  std::string_view ReadText(bool& in_document) {
    reader::StringToken token = scan_.ReadString();
    in_document = token.plain || (!token.escaped && reader::IsPlainText(token.body));
    if (in_document) return token.body;
    scratch_.resize(reader::MaxDecodedSize(token.body.size()));
    std::size_t size = reader::DecodeTextBody(token.body, scratch_.data());
    return {scratch_.data(), size};
  }
  std::string_view ReadText() {
    bool in_document = false;
    return ReadText(in_document);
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
    rows.Finish(BuildRows(rows.tape(), info));
  }

  // Builds every element of the array at the cursor into `tape`; returns their number.
  std::size_t BuildRows(tape::ValueTape& tape, const SectionInfo& info) {
    scan_.Advance();  // '['
    open_.clear();
    member_starts_.clear();
    scan_.SkipSpaceInside();
    if (scan_.PeekInside() == ']') {
      scan_.Advance();
      return 0;
    }
    std::size_t count = 0;
    for (;;) {
      // A value begins here.
      if (open_.empty()) ++count;
      scan_.SkipSpaceInside();
      if (BuildValue(tape, info)) continue;  // a container opened: its first member begins
      // After a complete value: a comma and the next value, or the end of containers.
      for (;;) {
        scan_.SkipSpaceInside();
        char c = scan_.NextInside();
        if (c == ',') {
          if (!open_.empty() && open_.back().is_map) ReadKey(tape);
          break;
        }
        if (open_.empty()) return count;  // the rows array itself ends
        Close(tape);
      }
    }
  }

  // Builds the value at the cursor. A scalar or an empty list or map is complete at once (false);
  // a container with members is left open, its first key read for a map (true).
  bool BuildValue(tape::ValueTape& tape, const SectionInfo& info) {
    switch (scan_.PeekInside()) {
      case '[':
        scan_.Advance();
        open_.push_back({tape.size(), 0, false});
        tape.PutByte(tape::kList);
        scan_.SkipSpaceInside();
        if (scan_.PeekInside() != ']') return true;
        scan_.Advance();
        Close(tape);
        return false;
      case '{': {
        scan_.Advance();
        open_.push_back({tape.size(), member_starts_.size(), true});
        *tape.Reserve(tape::kMapHeaderSize) = tape::kMap;
        tape.Commit(tape::kMapHeaderSize);  // the size is written when the map closes
        scan_.SkipSpaceInside();
        if (scan_.PeekInside() != '}') {
          ReadKey(tape);
          return true;
        }
        scan_.Advance();
        Close(tape);
        return false;
      }
      case '"':
        BuildText(tape);
        return false;
      case 't':
        scan_.Skip(4);
        tape.PutByte(tape::kTrue);
        return false;
      case 'f':
        scan_.Skip(5);
        tape.PutByte(tape::kFalse);
        return false;
      case 'n':
        scan_.Skip(4);
        tape.PutByte(tape::kNull);
        return false;
      default:
        BuildNumber(tape, info);
        return false;
    }
  }

  void BuildText(tape::ValueTape& tape) {
    bool in_document = false;
    std::string_view text = ReadText(in_document);
    if (in_document) {
      tape::PutTextFrom(tape, text, scan_.end());
    } else {
      tape::PutText(tape, text);
    }
  }

  void BuildNumber(tape::ValueTape& tape, const SectionInfo& info) {
    const char* start = scan_.position();
    // Integers of up to nine digits, the most common numbers, are read here directly (a row's
    // number is always followed by more of the document).
    const char* at = start + (*start == '-' ? 1 : 0);
    const char* first_digit = at;
    std::int32_t integer = 0;
    while (at - first_digit < 9 && static_cast<unsigned char>(*at - '0') < 10) {
      integer = integer * 10 + (*at++ - '0');
    }
    bool complete =
        static_cast<unsigned char>(*at - '0') >= 10 && *at != '.' && (*at | 0x20) != 'e';
    if (complete && !(integer == 0 && start != first_digit)) {  // -0 is not an integer
      tape::PutInteger(tape, start != first_digit ? -integer : integer);
      scan_.MoveTo(at);
      return;
    }
    double number = 0;
    reader::NumberAt token = reader::DecodeNumberAt(start, scan_.end(), number);
    scan_.MoveTo(token.end);
    if (token.in_range) {
      tape::PutNumber(tape, number);
      return;
    }
    // The load fails; the place holds null until then.
    std::string found = "number ";
    found.append(start, token.end);
    Mismatch(found, kNumberType, info.type, info.name, "rows");
    tape.PutByte(tape::kNull);
  }

  // Reads a map member's key and the colon after it.
  void ReadKey(tape::ValueTape& tape) {
    scan_.SkipSpaceInside();
    member_starts_.push_back(tape.size());
    BuildText(tape);
    scan_.SkipSpaceInside();
    scan_.Advance();  // ':'
  }

  // Closes the innermost open list or map.
  void Close(tape::ValueTape& tape) {
    if (open_.back().is_map) {
      CloseMap(tape, open_.back());
    } else {
      tape.PutByte(tape::kEnd);
    }
    open_.pop_back();
  }

  // Seals a map: records its size and retires every member whose key occurs again after it.
  void CloseMap(tape::ValueTape& tape, const OpenContainer& map) {
    std::size_t content = tape.size() - map.header - tape::kMapHeaderSize;
    std::uint8_t* header = tape.data() + map.header;
    if (content < tape::kBigMapSize) {
      tape::Store(header + 1, static_cast<std::uint32_t>(content));
    } else {
      tape::Store(header + 1, tape::kBigMapSize);
      tape.SetBigMapSize(map.header, content);
    }
    std::size_t members = member_starts_.size() - map.member_base;
    if (members >= 2) RetireRepeatedKeys(tape, map.member_base);
    member_starts_.resize(map.member_base);
  }

  void RetireRepeatedKeys(tape::ValueTape& tape, std::size_t base) {
    std::uint8_t* data = tape.data();
    auto key = [&](std::size_t offset) {
      const std::uint8_t* next = nullptr;
      return tape::ReadText(data + offset, next);
    };
    std::size_t end = member_starts_.size();
    constexpr std::size_t kFewMembers = 16;
    if (end - base <= kFewMembers) {
      // Keys that differ mostly do so in length or first byte. (Plain arrays: nothing to
      // initialise.)
      const char* key_data[kFewMembers];
      std::size_t key_size[kFewMembers];
      std::size_t count = end - base;
      for (std::size_t i = 0; i < count; ++i) {
        std::string_view k = key(member_starts_[base + i]);
        key_data[i] = k.data();
        key_size[i] = k.size();
      }
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
          if (key_size[i] == key_size[j] &&
              (key_size[i] == 0 || (key_data[i][0] == key_data[j][0] &&
                                    std::memcmp(key_data[i], key_data[j], key_size[i]) == 0))) {
            data[member_starts_[base + i]] |= tape::kDeadKey;
            break;
          }
        }
      }
      return;
    }
    // Many members: sort by key, keeping document order among equal keys; all but the last of
    // each run of equal keys are retired.
    std::vector<std::size_t> order(member_starts_.begin() + static_cast<std::ptrdiff_t>(base),
                                   member_starts_.end());
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      if (key(order[i]) == key(order[i + 1])) data[order[i]] |= tape::kDeadKey;
    }
  }

  reader::TokenCursor scan_;
  std::optional<TypeMismatch> first_mismatch_;
  std::string scratch_;
  std::vector<OpenContainer> open_;
  std::vector<std::size_t> member_starts_;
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

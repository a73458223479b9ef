#include "tests/reference/reference_reader.h"

#include <cstddef>
#include <utility>
#include <variant>

#include "reader/decode_number.h"
#include "reader/decode_text.h"

namespace reference {
namespace {

// ---------------------------------------------------------------------------------------------
// The check: a document value as the check saw it, and the descent that builds it.

struct NodeMember;

struct Node {
  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

  Kind kind = Kind::kNull;
  std::string_view token;  // a string (with its quotation marks) or a number, as written
  std::vector<Node> elements;
  std::vector<NodeMember> members;
};

struct NodeMember {
  std::string_view name;  // the name's string token, quotation marks included
  Node value;
};

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The offending byte as a message shows it: its Latin-1 character between apostrophes, with
// escapes for quotes, backslashes, control and invisible bytes.
std::string Quote(unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown = "'";
  if (b == '\'') {
    shown += "\\'";
  } else if (b == '\\') {
    shown += "\\\\";
  } else if (b >= 0x20 && b <= 0x7E) {
    shown += static_cast<char>(b);
  } else if (b >= 0x07 && b <= 0x0D) {
    static constexpr char kLetters[] = "abtnvfr";
    shown += '\\';
    shown += kLetters[b - 0x07];
  } else if (b < 0x20 || b == 0x7F) {
    shown += "\\x";
    shown += kHex[b >> 4];
    shown += kHex[b & 0x0F];
  } else if (b <= 0xA0 || b == 0xAD) {
    shown += "\\u00";
    shown += kHex[b >> 4];
    shown += kHex[b & 0x0F];
  } else {
    shown += static_cast<char>(0xC0 | (b >> 6));
    shown += static_cast<char>(0x80 | (b & 0x3F));
  }
  shown += '\'';
  return shown;
}

// Recursive descent over the bytes. At the end of the document it reads one space that is not
// there; reading on past that space is the unexpected end of the input.
class Checker {
 public:
  enum class Status { kWellFormed, kFault, kTooDeep };

  Checker(std::string_view document, int depth_cap) : document_(document), depth_cap_(depth_cap) {}

  Status Run(Node& root) {
    if (!ParseValue(root, 0)) return status_;
    SkipSpace();
    if (at_ <= document_.size()) {
      Fault("after top-level value");
      return status_;
    }
    return Status::kWellFormed;
  }

  const std::string& message() const { return message_; }

 private:
  // The byte at the read position: the document's own, or the space after its last byte.
  unsigned char Byte() const {
    return at_ < document_.size() ? static_cast<unsigned char>(document_[at_]) : ' ';
  }

  // Whether a byte is left to read; if not, the input ended too early.
  bool Need() {
    if (at_ <= document_.size()) return true;
    message_ = "unexpected end of JSON input";
    status_ = Status::kFault;
    return false;
  }

  bool Fault(std::string_view context) {
    message_ = "invalid character ";
    message_ += Quote(Byte());
    message_ += ' ';
    message_ += context;
    status_ = Status::kFault;
    return false;
  }

  void SkipSpace() {
    while (at_ <= document_.size() && IsSpace(Byte())) ++at_;
  }

  // A value where one must begin; `depth` levels are open around it.
  bool ParseValue(Node& node, int depth) {
    SkipSpace();
    if (!Need()) return false;
    const unsigned char c = Byte();
    switch (c) {
      case '{':
        return ParseObject(node, depth + 1);
      case '[':
        return ParseArray(node, depth + 1);
      case '"':
        node.kind = Node::Kind::kString;
        return ParseString(node.token);
      case 't':
        node.kind = Node::Kind::kTrue;
        return ParseLiteral("true");
      case 'f':
        node.kind = Node::Kind::kFalse;
        return ParseLiteral("false");
      case 'n':
        node.kind = Node::Kind::kNull;
        return ParseLiteral("null");
      default:
        if (c == '-' || IsDigit(c)) return ParseNumber(node);
        return Fault("looking for beginning of value");
    }
  }

  // Opening level `level` with the bracket or brace at the read position.
  bool Open(int level) {
    if (level > kMaxDepth) return Fault("exceeded max depth");
    if (level > depth_cap_) {
      status_ = Status::kTooDeep;
      return false;
    }
    ++at_;
    return true;
  }

  bool ParseArray(Node& node, int level) {
    node.kind = Node::Kind::kArray;
    if (!Open(level)) return false;
    SkipSpace();
    if (!Need()) return false;
    if (Byte() == ']') {
      ++at_;
      return true;
    }
    while (true) {
      Node& element = node.elements.emplace_back();
      if (!ParseValue(element, level)) return false;
      SkipSpace();
      if (!Need()) return false;
      if (Byte() == ',') {
        ++at_;
      } else if (Byte() == ']') {
        ++at_;
        return true;
      } else {
        return Fault("after array element");
      }
    }
  }

  bool ParseObject(Node& node, int level) {
    node.kind = Node::Kind::kObject;
    if (!Open(level)) return false;
    SkipSpace();
    if (!Need()) return false;
    if (Byte() == '}') {
      ++at_;
      return true;
    }
    while (true) {
      if (Byte() != '"') return Fault("looking for beginning of object key string");
      NodeMember& member = node.members.emplace_back();
      if (!ParseString(member.name)) return false;
      SkipSpace();
      if (!Need()) return false;
      if (Byte() != ':') return Fault("after object key");
      ++at_;
      if (!ParseValue(member.value, level)) return false;
      SkipSpace();
      if (!Need()) return false;
      if (Byte() == '}') {
        ++at_;
        return true;
      }
      if (Byte() != ',') return Fault("after object key:value pair");
      ++at_;
      SkipSpace();
      if (!Need()) return false;
    }
  }

  bool ParseString(std::string_view& token) {
    const std::size_t start = at_;
    ++at_;  // the opening quotation mark
    while (true) {
      if (!Need()) return false;
      const unsigned char c = Byte();
      if (c == '"') {
        ++at_;
        token = document_.substr(start, at_ - start);
        return true;
      }
      if (c < 0x20) return Fault("in string literal");
      if (c == '\\') {
        ++at_;
        if (!Need()) return false;
        const unsigned char escaped = Byte();
        if (escaped == 'u') {
          ++at_;
          for (int i = 0; i < 4; ++i) {
            if (!Need()) return false;
            if (!IsHexDigit(Byte())) return Fault("in \\u hexadecimal character escape");
            ++at_;
          }
          continue;
        }
        const std::string_view allowed = "\"\\/bfnrt";
        if (allowed.find(static_cast<char>(escaped)) == std::string_view::npos) {
          return Fault("in string escape code");
        }
      }
      ++at_;
    }
  }

  // A number ends at the first byte that cannot continue it; the space read at the end of the
  // document is such a byte, so the read position never passes it here.
  bool ParseNumber(Node& node) {
    const std::size_t start = at_;
    if (Byte() == '-') {
      ++at_;
      if (!IsDigit(Byte())) return Fault("in numeric literal");
    }
    if (Byte() == '0') {
      ++at_;
    } else {
      while (IsDigit(Byte())) ++at_;
    }
    if (Byte() == '.') {
      ++at_;
      if (!IsDigit(Byte())) return Fault("after decimal point in numeric literal");
      while (IsDigit(Byte())) ++at_;
    }
    if (Byte() == 'e' || Byte() == 'E') {
      ++at_;
      if (Byte() == '+' || Byte() == '-') ++at_;
      if (!IsDigit(Byte())) return Fault("in exponent of numeric literal");
      while (IsDigit(Byte())) ++at_;
    }
    node.kind = Node::Kind::kNumber;
    node.token = document_.substr(start, at_ - start);
    return true;
  }

  // The literal `word`, whose first letter is at the read position.
  bool ParseLiteral(std::string_view word) {
    ++at_;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (Byte() != static_cast<unsigned char>(word[i])) {
        std::string context = "in literal ";
        context += word;
        context += " (expecting '";
        context += word[i];
        context += "')";
        return Fault(context);
      }
      ++at_;
    }
    return true;
  }

  std::string_view document_;
  int depth_cap_;
  std::size_t at_ = 0;
  Status status_ = Status::kWellFormed;
  std::string message_;
};

// ---------------------------------------------------------------------------------------------
// Member matching.

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The same ASCII letter in the other case.
char OtherCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c - 'A' + 'a');
}

bool SameOrOtherCase(char declared, char c) {
  return c == declared || (IsLetter(declared) && c == OtherCase(declared));
}

enum class Rule { kLettersOnly, kWithOtherBytes, kWithKOrS };

Rule RuleOf(std::string_view declared) {
  bool letters_only = true;
  for (char c : declared) {
    if (c == 'k' || c == 'K' || c == 's' || c == 'S') return Rule::kWithKOrS;
    if (!IsLetter(c)) letters_only = false;
  }
  return letters_only ? Rule::kLettersOnly : Rule::kWithOtherBytes;
}

bool RuleAccepts(std::string_view declared, std::string_view name) {
  switch (RuleOf(declared)) {
    case Rule::kLettersOnly:
    case Rule::kWithOtherBytes:
      // Byte for byte, ASCII letters in either case (non-letters of the declared name, and
      // every byte that is not an ASCII letter in the document's, only as themselves).
      if (name.size() != declared.size()) return false;
      for (std::size_t i = 0; i < declared.size(); ++i) {
        if (!SameOrOtherCase(declared[i], name[i])) return false;
      }
      return true;
    case Rule::kWithKOrS: {
      constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
      constexpr std::string_view kLongS = "\xC5\xBF";
      std::size_t at = 0;
      for (char d : declared) {
        if (at == name.size()) return false;
        const std::string_view rest = name.substr(at);
        if (static_cast<unsigned char>(name[at]) < 0x80) {
          if (!SameOrOtherCase(d, name[at])) return false;
          ++at;
        } else if (d == 'k' && rest.starts_with(kKelvinSign)) {
          at += kKelvinSign.size();
        } else if (d == 's' && rest.starts_with(kLongS)) {
          at += kLongS.size();
        } else {
          return false;
        }
      }
      return at == name.size();
    }
  }
  return false;
}

// The declared member that `name` selects: the one equal to it, else the first whose rule
// accepts it.
template <std::size_t N>
std::optional<std::size_t> Select(const std::array<std::string_view, N>& declared,
                                  std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (declared[i] == name) return i;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (RuleAccepts(declared[i], name)) return i;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The load.

constexpr std::array<std::string_view, kSectionNames.size()> kSectionTypes = {
    "Device", "Zone", "ZoneGroup", "Input", "Output", "Reader", "Channel", "AccessGroup"};
constexpr std::array<std::string_view, 2> kSectionMembers = {"keys", "rows"};

// The type names a mismatch report gives for the targets that are not records.
constexpr std::string_view kTextListType = "std::vector<std::string>";
constexpr std::string_view kTextType = "std::string";
constexpr std::string_view kValueListType = "std::vector<model::Value>";
constexpr std::string_view kNumberType = "double";

std::string_view KindWord(const Node& node) {
  switch (node.kind) {
    case Node::Kind::kObject:
      return "object";
    case Node::Kind::kArray:
      return "array";
    case Node::Kind::kString:
      return "string";
    case Node::Kind::kNumber:
      return "number";
    case Node::Kind::kTrue:
    case Node::Kind::kFalse:
      return "bool";
    case Node::Kind::kNull:
      return "null";
  }
  return "";
}

class Loader {
 public:
  explicit Loader(Record& record) : record_(record) {}

  // Fills the record from the top-level value; the first mismatch's text, if any.
  std::optional<std::string> Load(const Node& root) {
    if (root.kind == Node::Kind::kObject) {
      FillRecord(root);
    } else if (root.kind != Node::Kind::kNull) {
      Mismatch(KindWord(root), "model.Orvane", "", "");
    }
    return first_mismatch_;
  }

 private:
  void Mismatch(std::string_view found, std::string_view expected, std::string_view record_type,
                std::string_view path) {
    if (first_mismatch_) return;
    std::string text = "json: cannot unmarshal ";
    text += found;
    if (record_type.empty() && path.empty()) {
      text += " into value";
    } else {
      text += " into field ";
      text += record_type;
      text += '.';
      text += path;
    }
    text += " of type ";
    text += expected;
    first_mismatch_ = std::move(text);
  }

  void FillRecord(const Node& object) {
    for (const NodeMember& member : object.members) {
      const std::optional<std::size_t> index =
          Select(kSectionNames, reader::DecodeText(member.name));
      if (!index) continue;
      const Node& value = member.value;
      if (value.kind == Node::Kind::kObject) {
        FillSection(*index, value);
      } else if (value.kind != Node::Kind::kNull) {
        std::string expected = "model.";
        expected += kSectionTypes[*index];
        Mismatch(KindWord(value), expected, "Orvane", kSectionNames[*index]);
      }
    }
  }

  void FillSection(std::size_t index, const Node& object) {
    Section& section = record_.sections[index];
    for (const NodeMember& member : object.members) {
      const std::optional<std::size_t> which =
          Select(kSectionMembers, reader::DecodeText(member.name));
      if (!which) continue;
      record_type_ = kSectionTypes[index];
      path_ = kSectionNames[index];
      path_ += '.';
      path_ += kSectionMembers[*which];
      if (*which == 0) {
        FillKeys(section, member.value);
      } else {
        FillRows(section, member.value);
      }
    }
  }

  void FillKeys(Section& section, const Node& value) {
    if (value.kind == Node::Kind::kNull) {
      section.keys.reset();
      return;
    }
    if (value.kind != Node::Kind::kArray) {
      Mismatch(KindWord(value), kTextListType, record_type_, path_);
      return;
    }
    if (!section.keys) section.keys.emplace();
    std::vector<std::string>& keys = *section.keys;
    for (std::size_t i = 0; i < value.elements.size(); ++i) {
      if (i == keys.size()) keys.emplace_back();
      const Node& element = value.elements[i];
      if (element.kind == Node::Kind::kString) {
        keys[i] = reader::DecodeText(element.token);
      } else if (element.kind != Node::Kind::kNull) {
        Mismatch(KindWord(element), kTextType, record_type_, path_);
      }
    }
    keys.resize(value.elements.size());
  }

  void FillRows(Section& section, const Node& value) {
    if (value.kind == Node::Kind::kNull) {
      section.rows.reset();
      return;
    }
    if (value.kind != Node::Kind::kArray) {
      Mismatch(KindWord(value), kValueListType, record_type_, path_);
      return;
    }
    if (!section.rows) section.rows.emplace();
    std::vector<Value>& rows = *section.rows;
    for (std::size_t i = 0; i < value.elements.size(); ++i) {
      if (i == rows.size()) rows.emplace_back();
      rows[i] = Build(value.elements[i]);
    }
    rows.resize(value.elements.size());
  }

  // A fresh value for a row or anything inside one. A number beyond the range of a double is a
  // mismatch; the load fails then and nobody looks at the null left in its place.
  Value Build(const Node& node) {
    Value value;
    switch (node.kind) {
      case Node::Kind::kObject:
        value.kind = Value::Kind::kMap;
        for (const NodeMember& member : node.members) {
          // A key held already takes the later member's value.
          std::string key = reader::DecodeText(member.name);
          Member* held = nullptr;
          for (Member& existing : value.map) {
            if (existing.key == key) held = &existing;
          }
          if (held == nullptr) held = &value.map.emplace_back(Member{std::move(key), Value{}});
          held->value = Build(member.value);
        }
        break;
      case Node::Kind::kArray:
        value.kind = Value::Kind::kList;
        for (const Node& element : node.elements) value.list.push_back(Build(element));
        break;
      case Node::Kind::kString:
        value.kind = Value::Kind::kText;
        value.text = reader::DecodeText(node.token);
        break;
      case Node::Kind::kNumber: {
        auto converted = reader::DecodeNumber(node.token);
        if (const double* number = std::get_if<double>(&converted)) {
          value.kind = Value::Kind::kNumber;
          value.number = *number;
        } else {
          std::string found = "number ";
          found += std::get<reader::NumberRangeFailure>(converted).Token;
          Mismatch(found, kNumberType, record_type_, path_);
        }
        break;
      }
      case Node::Kind::kTrue:
      case Node::Kind::kFalse:
        value.kind = Value::Kind::kBoolean;
        value.boolean = node.kind == Node::Kind::kTrue;
        break;
      case Node::Kind::kNull:
        break;
    }
    return value;
  }

  Record& record_;
  std::string record_type_;  // the section type whose list is being filled
  std::string path_;         // its member path, such as zone.rows
  std::optional<std::string> first_mismatch_;
};

}  // namespace

Outcome Read(std::string_view document, int depth_cap) {
  Outcome outcome;
  Node root;
  Checker checker(document, depth_cap);
  switch (checker.Run(root)) {
    case Checker::Status::kTooDeep:
      outcome.result = Result::kBeyondDepthCap;
      return outcome;
    case Checker::Status::kFault:
      outcome.result = Result::kSyntaxFault;
      outcome.failure = checker.message();
      return outcome;
    case Checker::Status::kWellFormed:
      break;
  }
  if (std::optional<std::string> mismatch = Loader(outcome.record).Load(root)) {
    outcome.result = Result::kMismatch;
    outcome.failure = std::move(*mismatch);
  }
  return outcome;
}

}  // namespace reference

/*
 * Supplies the variable pieces of a syntax error message: fixed words for the place of a fault,
 * and the byte found there in printable form. The words come from a table indexed by the enum's
 * value. The byte's text is built once, in the constructor, which appends piece by piece to a
 * buffer inside the object, so nothing is allocated.
 */
#include "reader/syntax_message.h"

#include <array>
#include <cstring>

namespace reader {
namespace {

// Entries stand in the order of SyntaxContext, whose value is the index; a new enumerator needs
// its text at the same position.
constexpr std::array<std::string_view, kSyntaxContextCount> kContextTexts = {
    "looking for beginning of value",
    "looking for beginning of object key string",
    "after object key",
    "after object key:value pair",
    "after array element",
    "after top-level value",
    "in string literal",
    "in string escape code",
    "in \\u hexadecimal character escape",
    "in numeric literal",
    "after decimal point in numeric literal",
    "in exponent of numeric literal",
    "in literal true (expecting 'r')",
    "in literal true (expecting 'u')",
    "in literal true (expecting 'e')",
    "in literal false (expecting 'a')",
    "in literal false (expecting 'l')",
    "in literal false (expecting 's')",
    "in literal false (expecting 'e')",
    "in literal null (expecting 'u')",
    "in literal null (expecting 'l')",
    "exceeded max depth",
};

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string_view ContextText(SyntaxContext context) {
  return kContextTexts[static_cast<std::size_t>(context)];
}

void QuotedByte::AppendByte(char c) {
  text_[size_++] = c;
}

void QuotedByte::Append(std::string_view part) {
  std::memcpy(text_ + size_, part.data(), part.size());
  size_ += part.size();
}

QuotedByte::QuotedByte(unsigned char byte) {
  AppendByte('\'');
  switch (byte) {
    case '\'':
      Append("\\'");
      break;
    case '\\':
      Append("\\\\");
      break;
    case 0x07:
      Append("\\a");
      break;
    case 0x08:
      Append("\\b");
      break;
    case 0x09:
      Append("\\t");
      break;
    case 0x0A:
      Append("\\n");
      break;
    case 0x0B:
      Append("\\v");
      break;
    case 0x0C:
      Append("\\f");
      break;
    case 0x0D:
      Append("\\r");
      break;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        Append("\\x");
        // High half first: 0x1F gives \x1f.
        AppendByte(kHexDigits[byte >> 4]);
        AppendByte(kHexDigits[byte & 0xF]);
      } else if (byte < 0x7F) {
        AppendByte(static_cast<char>(byte));
      } else if (byte <= 0xA0 || byte == 0xAD) {
        // C1 controls, the no-break space and the soft hyphen are not printable as they are.
        Append("\\u00");
        AppendByte(kHexDigits[byte >> 4]);
        AppendByte(kHexDigits[byte & 0xF]);
      } else {
        // The Latin-1 character U+00A1..U+00FF, written in UTF-8.
        AppendByte(static_cast<char>(0xC0 | (byte >> 6)));
        // The low six bits go here, the top two in the lead byte: 0xE9 becomes C3 A9.
        AppendByte(static_cast<char>(0x80 | (byte & 0x3F)));
      }
      break;
  }
  AppendByte('\'');
}

}  // namespace reader

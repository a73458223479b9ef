/*
 * Builds the text for a byte the grammar rejects: fixed opening words, the byte in quoted form,
 * then words for the place it was found. The place is looked up in a constant table, while the
 * byte is escaped straight into the message being built. No state is kept between calls, so they
 * may come in any order.
 */
#include "reader/syntax_message.h"

#include <array>

namespace reader {
namespace {

// Indexed by the numeric value of SyntaxContext, so entries must stay in the enum's order. A
// missing entry still compiles and leaves an empty text at the end.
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

void AppendQuotedByte(std::string& out, unsigned char byte) {
  out += '\'';
  switch (byte) {
    case '\'':
      out += "\\'";
      break;
    case '\\':
      out += "\\\\";
      break;
    case 0x07:
      out += "\\a";
      break;
    case 0x08:
      out += "\\b";
      break;
    case 0x09:
      out += "\\t";
      break;
    case 0x0A:
      out += "\\n";
      break;
    case 0x0B:
      out += "\\v";
      break;
    case 0x0C:
      out += "\\f";
      break;
    case 0x0D:
      out += "\\r";
      break;
    default:
      // Control bytes take two hex digits: 0x1F becomes '\x1f'.
      if (byte < 0x20 || byte == 0x7F) {
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
      } else if (byte < 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte <= 0xA0 || byte == 0xAD) {
        // C1 controls, the no-break space and the soft hyphen are not printable as they are.
        out += "\\u00";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
      } else {
        // The Latin-1 character U+00A1..U+00FF, written in UTF-8.
        out += static_cast<char>(0xC0 | (byte >> 6));
        // For 0xE9 the two bytes are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0x80 | (byte & 0x3F));
      }
      break;
  }
  out += '\'';
}

std::string InvalidCharacterMessage(unsigned char byte, SyntaxContext context) {
  const std::string_view text = ContextText(context);
  std::string message;
  message.reserve(32 + text.size());
  message += "invalid character ";
  AppendQuotedByte(message, byte);
  message += ' ';
  message += text;
  return message;
}

}  // namespace reader

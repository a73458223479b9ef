#pragma once

// What the bytes of a document mean inside a string, for the reader that checks them and for the
// conversion that turns them into text: escapes, hexadecimal digits and UTF-8 sequences.

#include <array>
#include <cstddef>
#include <cstdint>

namespace reader::lexical {

// The character each simple escape letter stands for (the letter n for a line feed), or 0 for a
// byte that makes no simple escape: one load rather than a switch whose target changes from
// escape to escape.
inline constexpr std::array<char, 256> kSimpleEscapes = [] {
  std::array<char, 256> values{};
  values['"'] = '"';
  values['\\'] = '\\';
  values['/'] = '/';
  values['b'] = '\b';
  values['f'] = '\f';
  values['n'] = '\n';
  values['r'] = '\r';
  values['t'] = '\t';
  return values;
}();

// The value of each byte as a hexadecimal digit, either case, or kNotHex: a table rather than
// three range tests, whose outcome varies from digit to digit.
inline constexpr std::uint8_t kNotHex = 0x10;
inline constexpr std::array<std::uint8_t, 256> kHexValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (unsigned c = 0; c < 256; ++c) {
    values[c] = static_cast<std::uint8_t>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : kNotHex);
  }
  return values;
}();

constexpr bool IsHexDigit(unsigned char c) {
  return kHexValues[c] != kNotHex;
}

// The length of the well-formed UTF-8 sequence at `p`, of which `avail` bytes may be read, or 0
// when its first byte begins none: shortest form only, no surrogate code points, nothing above
// U+10FFFF. Sets `code` to its character.
inline std::size_t Utf8Sequence(const unsigned char* p, std::size_t avail, char32_t& code) {
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) second_min = 0xA0;  // below is an overlong form
    if (lead == 0xED) second_max = 0x9F;  // above are the surrogates D800-DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) second_min = 0x90;  // below is an overlong form
    if (lead == 0xF4) second_max = 0x8F;  // above lies beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF
  }
  if (avail < length) return 0;
  if (p[1] < second_min || p[1] > second_max) return 0;
  code = (code << 6) | (p[1] & 0x3Fu);
  for (std::size_t k = 2; k < length; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    code = (code << 6) | (p[k] & 0x3Fu);
  }
  return length;
}

}  // namespace reader::lexical

#pragma once

// What the bytes of a document mean inside a string, for the reader that checks them and for the
// conversion that turns them into text: escapes and hexadecimal digits (the UTF-8 rule is
// core/utf8.h's).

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

}  // namespace reader::lexical

#pragma once

// The one rule of well-formed UTF-8 (shortest form only, no surrogate code points, nothing above
// U+10FFFF), for the reader that turns string bodies into text and for the console's wide text:
// a table of what each lead byte begins and the reading of one sequence by it. The same test on
// 16 bytes at once is in utf8_blocks.h.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/words.h"

namespace core::utf8 {

// What a byte begins: a sequence of `length` bytes whose second byte lies in [second_min,
// second_max] and whose later ones are continuation bytes (80 to BF); `length` is 1 for an ASCII
// byte and 0 for a byte that begins no sequence (a continuation byte, C0, C1, F5 to FF).
struct Lead {
  std::uint8_t length;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

inline constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (unsigned c = 0; c < 0x80; ++c) leads[c] = {1, 0, 0};
  for (unsigned c = 0xC2; c <= 0xDF; ++c) leads[c] = {2, 0x80, 0xBF};
  for (unsigned c = 0xE0; c <= 0xEF; ++c) leads[c] = {3, 0x80, 0xBF};
  for (unsigned c = 0xF0; c <= 0xF4; ++c) leads[c] = {4, 0x80, 0xBF};
  leads[0xE0].second_min = 0xA0;  // below is an overlong form
  leads[0xED].second_max = 0x9F;  // above are the surrogates D800-DFFF
  leads[0xF0].second_min = 0x90;  // below is an overlong form
  leads[0xF4].second_max = 0x8F;  // above lies beyond U+10FFFF
  return leads;
}();

// The length of the well-formed sequence at `p`, of which `avail` bytes (at least one) may be
// read, or 0 when its first byte begins none. Sets `code` to its character.
inline std::size_t Utf8Sequence(const unsigned char* p, std::size_t avail, char32_t& code) {
  const unsigned char lead = p[0];
  const Lead rule = kLeads[lead];
  code = lead;
  if (rule.length <= 1) return rule.length;
  if (avail < rule.length || p[1] < rule.second_min || p[1] > rule.second_max) return 0;
  code = (lead & (0x7Fu >> rule.length)) << 6 | (p[1] & 0x3Fu);
  for (std::size_t k = 2; k < rule.length; ++k) {
    if ((p[k] & 0xC0u) != 0x80) return 0;
    code = (code << 6) | (p[k] & 0x3Fu);
  }
  return rule.length;
}

// Whether any of the `size` bytes at `p` is at or above 0x80, eight at a time.
inline bool HasHighByte(const unsigned char* p, std::size_t size) {
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    if ((words::Load64(p + i) & words::kHighs) != 0) return true;
  }
  for (; i < size; ++i) {
    if (p[i] >= 0x80) return true;
  }
  return false;
}

}  // namespace core::utf8

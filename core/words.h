#pragma once

// Eight bytes as one word, for the scans that test a word of bytes at a time.

#include <bit>
#include <cstdint>
#include <cstring>

namespace core::words {

// A byte of ones, the low seven bits of each byte, the high bit of each.
inline constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
inline constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Eight bytes in the machine's order.
inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Eight bytes as one word whatever the machine's byte order: the first byte lowest.
inline std::uint64_t LoadLittle64(const unsigned char* p) {
  std::uint64_t word = Load64(p);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace core::words

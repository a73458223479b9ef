#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/line_buffer.h"

namespace render {

// The number of decimal digits of `n` (1 for 0).
inline int DecimalLength(std::uint64_t n) {
  static constexpr std::uint64_t kPowers[] = {1,
                                              10,
                                              100,
                                              1000,
                                              10000,
                                              100000,
                                              1000000,
                                              10000000,
                                              100000000,
                                              1000000000,
                                              10000000000,
                                              100000000000,
                                              1000000000000,
                                              10000000000000,
                                              100000000000000,
                                              1000000000000000,
                                              10000000000000000,
                                              100000000000000000,
                                              1000000000000000000,
                                              10000000000000000000u};
  // bit_width x log10(2), rounded down, is the length or one more than it.
  n |= 1;  // the same length, and never 0
  const int guess = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
  return guess + 1 - static_cast<int>(n < kPowers[guess]);
}

namespace digits_detail {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324"
    "25262728293031323334353637383940414243444546474849"
    "50515253545556575859606162636465666768697071727374"
    "75767778798081828384858687888990919293949596979899";

inline void WritePair(char* at, std::uint32_t pair) {
  std::memcpy(at, kPairs + std::size_t{2} * pair, 2);
}

// Exactly eight digits of `n` < 10^8, leading zeros included: four pairs that do not wait on
// one another.
inline void WriteEight(char* at, std::uint32_t n) {
  const std::uint32_t high = n / 10000;
  const std::uint32_t low = n % 10000;
  WritePair(at, high / 100);
  WritePair(at + 2, high % 100);
  WritePair(at + 4, low / 100);
  WritePair(at + 6, low % 100);
}

}  // namespace digits_detail

// Writes the `length` decimal digits of `n` (length == DecimalLength(n)) at `at`, from the last:
// eight at a time, then two at a time.
inline void WriteDigits(char* at, int length, std::uint64_t n) {
  char* p = at + length;
  while (n >= 100000000) {
    const auto eight = static_cast<std::uint32_t>(n % 100000000);
    n /= 100000000;
    p -= 8;
    digits_detail::WriteEight(p, eight);
  }
  auto rest = static_cast<std::uint32_t>(n);
  while (rest >= 100) {
    p -= 2;
    digits_detail::WritePair(p, rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    digits_detail::WritePair(p - 2, rest);
  } else {
    p[-1] = static_cast<char>('0' + rest);
  }
}

namespace digits_detail {

// The eight decimal digits of `n` < 10^8 (leading zeros included) as the bytes of a little-endian
// word, the first digit lowest: the four-digit halves, then the pairs of each, then the digits of
// each pair are split in all lanes at once, each division by a multiplication that is exact for
// every value the lane can hold (below 10^4, 10^2 and 10^1). No lane's product reaches the next.
inline std::uint64_t EightDigitsWord(std::uint32_t n) {
  const std::uint32_t high = n / 10000;
  std::uint64_t x = high | (std::uint64_t{n - high * 10000} << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  x = tens | ((x - tens * 10) << 8);
  return x + 0x3030303030303030u;
}

inline void StoreWord(char* at, std::uint64_t word) {
  std::memcpy(at, &word, sizeof word);
}

}  // namespace digits_detail

// The room after `at` that WriteDigitsAhead may write, for numbers of up to 20 digits.
inline constexpr std::size_t kDigitsAheadRoom = 20;

// Writes the `length` decimal digits of `n` (length == DecimalLength(n)) at `at` as WriteDigits
// does; it may change the bytes after them, up to `at` + 8 for fewer than eight digits. Up to
// eight digits are split at once in one word, with no loop or branch on their number. Longer
// numbers take WriteDigits: split in words here, they waited on more multiplications in a row
// than the table of pairs does, and printing long doubles was slower. (The shortest digits of a
// double do take words of eight, where their trailing zeros are then told from the words.)
inline void WriteDigitsAhead(char* at, int length, std::uint64_t n) {
  if constexpr (std::endian::native != std::endian::little) {
    WriteDigits(at, length, n);
  } else {
    using digits_detail::EightDigitsWord;
    using digits_detail::StoreWord;
    if (length <= 8) {
      // The digits are the last `length` of the eight.
      StoreWord(at, EightDigitsWord(static_cast<std::uint32_t>(n)) >> (8 * (8 - length)));
    } else {
      WriteDigits(at, length, n);
    }
  }
}

// The shortest decimal form of the magnitude of a double: it equals 0.d1...dn x 10^point, and
// no fewer digits convert back to the same double. Zero has no digits and point 0.
struct DecimalDigits {
  char digits[24];  // at most 17
  int count;
  int point;
};

// `magnitude` is finite and not negative.
DecimalDigits ShortestDigits(double magnitude);

// Appends the text of a finite double: fixed notation for decimal exponents from -4 to 5,
// scientific (d.ddde+XX) outside them, "-" for every negative number including negative zero.
void AppendNumber(LineBuffer& out, double number);

// Writes the same text at `at`, which has kNumberRoom bytes of room (the text is shorter; the
// rest may be written over); returns the end of the text.
inline constexpr std::size_t kNumberRoom = 32;
char* WriteNumber(char* at, double number);

// Writes, as WriteNumber does, the double nearest to (-1)^negative x digits / 10^places, where
// `digits` is not 0 and has at most 15 decimal digits, and `places` is 1 to 15. The value lies
// between 10^-15 and 10^15, where doubles are normal and no two decimals of 15 digits or fewer
// convert to the same double; so the shortest digits of that double are these, with trailing
// zeros dropped, and no search is needed.
char* WriteDecimal(char* at, std::uint64_t digits, unsigned places, bool negative);

}  // namespace render

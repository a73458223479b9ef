#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ten_powers.h"
#include "render/line_buffer.h"

namespace render {

// The number of decimal digits of `n` (1 for 0).
inline int DecimalLength(std::uint64_t n) {
  // bit_width x log10(2), rounded down, is the length or one more than it.
  n |= 1;  // the same length, and never 0
  const int guess = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
  return guess + 1 - static_cast<int>(n < core::ten_powers::kIntegerPowers[guess]);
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

// Writes the text of (-1)^negative x digits x 10^power the same way, where these digits without
// their trailing zeros are the shortest of the double nearest to it (digits not 0; at most 15 of
// them, for a normal double, always are): from the digits alone, without a search.
char* WriteDecimal(char* at, std::uint64_t digits, int power, bool negative);

}  // namespace render

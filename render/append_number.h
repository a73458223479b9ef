#pragma once

#include <bit>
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
  const int guess = (std::bit_width(n) * 1233) >> 12;
  return guess + 1 - static_cast<int>(n < kPowers[guess]);
}

// Writes the `length` decimal digits of `n` (length == DecimalLength(n)) at `at`, two at a time
// from the last.
inline void WriteDigits(char* at, int length, std::uint64_t n) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324"
      "25262728293031323334353637383940414243444546474849"
      "50515253545556575859606162636465666768697071727374"
      "75767778798081828384858687888990919293949596979899";
  char* p = at + length;
  while (n >= 100) {
    const auto pair = static_cast<std::size_t>(n % 100);
    n /= 100;
    p -= 2;
    std::memcpy(p, kPairs + 2 * pair, 2);
  }
  if (n >= 10) {
    std::memcpy(p - 2, kPairs + 2 * n, 2);
  } else {
    p[-1] = static_cast<char>('0' + n);
  }
}

// The shortest decimal form of the magnitude of a double: it equals 0.d1...dn x 10^point, and
// no fewer digits convert back to the same double. Zero has no digits and point 0.
struct DecimalDigits {
  char digits[17];
  int count;
  int point;
};

DecimalDigits ShortestDigits(double magnitude);

// Appends the text of a finite double: fixed notation for decimal exponents from -4 to 5,
// scientific (d.ddde+XX) outside them, "-" for every negative number including negative zero.
void AppendNumber(LineBuffer& out, double number);

}  // namespace render

#pragma once

#include <cstdint>

namespace reader {

// The 128-bit product of two 64-bit numbers, in two halves; the number conversions in both
// directions scale by 128-bit powers with it.
struct WideProduct {
  std::uint64_t high;
  std::uint64_t low;
};

inline WideProduct MultiplyWide(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = Wide{a} * b;
  // cppcheck-suppress shiftTooManyBits ; the product is 128 bits wide
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

}  // namespace reader

#pragma once

#include <cstdint>

namespace reader {

// The arithmetic the number conversions in both directions share: they scale by 128-bit powers
// of ten or five, found by floor logarithms of powers.

// The 128-bit product of two 64-bit numbers, in two halves.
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

// floor(e log10 2), floor(e log10 2 + log10 3/4) and floor(e log2 10) by a multiplication and a
// shift (an arithmetic one: floor division for negative e too), exact for every exponent a double
// needs (tools/gen_number_tables.py checks them).
constexpr int FloorLog10Pow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083) >> 41);
}
constexpr int FloorLog10ThreeQuartersPow2(int e) {
  return static_cast<int>((std::int64_t{e} * 661971961083 - 274743187321) >> 41);
}
constexpr int FloorLog2Pow10(int e) {
  return static_cast<int>((std::int64_t{e} * 913124641741) >> 38);
}

}  // namespace reader

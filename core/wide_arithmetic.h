#pragma once

#include <cstdint>

namespace core {

// The arithmetic the number conversions in both directions share: they scale by 128-bit powers
// of ten (core/ten_powers.h), found by floor logarithms of powers.

// The 128-bit product of two 64-bit numbers, in two halves.
struct WideProduct {
  std::uint64_t high;
  std::uint64_t low;
};

// Where the compiler has a 128-bit integer type (64-bit processors) it is one multiplication;
// elsewhere (32-bit ARM) four products of 32-bit halves, added with their carries.
inline WideProduct MultiplyWide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide product = Wide{a} * b;
  // cppcheck-suppress shiftTooManyBits ; the product is 128 bits wide
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
  const std::uint64_t a_low = a & kLow32;
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t b_low = b & kLow32;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t low_low = a_low * b_low;
  const std::uint64_t high_low = a_high * b_low;
  const std::uint64_t low_high = a_low * b_high;
  const std::uint64_t high_high = a_high * b_high;
  // The middle column: never more than 3 x (2^32 - 1), so it does not overflow.
  const std::uint64_t middle = (low_low >> 32) + (high_low & kLow32) + (low_high & kLow32);
  return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
          (middle << 32) | (low_low & kLow32)};
#endif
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

}  // namespace core

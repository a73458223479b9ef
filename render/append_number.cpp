#include "render/append_number.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "reader/number_arithmetic.h"
#include "render/ten_powers.h"

namespace render {

namespace {

// How many of the `length` digits at `digits` (the first not a zero) are trailing zeros, told
// eight at a time from the end: a word of eight '0' bytes is all zeros, and in any other the
// zero bytes above the highest differing one are the trailing zeros.
int TrailingZeroDigits(const char* digits, int length) {
  constexpr std::uint64_t kZeroDigits = 0x3030303030303030u;
  int zeros = 0;
  for (; length > 8; length -= 8, zeros += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, digits + length - 8, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const std::uint64_t differing = word ^ kZeroDigits;
    if (differing != 0) return zeros + std::countl_zero(differing) / 8;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, digits, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // The first `length` (1 to 8) digits, moved to the top of the word; the first is not a zero.
  const std::uint64_t differing = (word ^ kZeroDigits) << (8 * (8 - length));
  return zeros + std::countl_zero(differing) / 8;
}

static_assert(sizeof(DecimalDigits::digits) >= kDigitsAheadRoom);

// The digits of `integer` x 10^-scale with trailing zeros dropped (`integer` is not 0 and has at
// most 17 digits once they are dropped): all its digits are written, and the trailing zeros
// among them are then left out of the count.
void IntegerDigits(std::uint64_t integer, int scale, DecimalDigits& result) {
  const int length = DecimalLength(integer);
  WriteDigitsAhead(result.digits, length, integer);
  result.count = length - TrailingZeroDigits(result.digits, length);
  result.point = length - scale;
}

// A double is c x 2^q: c below 2^53 (with this bit set when the double is normal) and q at least
// kLowestExponent.
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
constexpr int kLowestExponent = -1074;

using reader::FloorLog10Pow2;
using reader::FloorLog10ThreeQuartersPow2;
using reader::FloorLog2Pow10;

// g x cp / 2^127 for the 126-bit g, rounded to odd: truncated, with its lowest bit set when any
// bit was cut off.
std::uint64_t RoundToOdd(const ten_powers::Scale& g, std::uint64_t cp) {
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t x1 = reader::MultiplyWide(g.low, cp).high;
  const reader::WideProduct y = reader::MultiplyWide(g.high, cp);
  const std::uint64_t z = (y.low >> 1) + x1;
  const std::uint64_t vbp = y.high + (z >> 63);
  return vbp | (((z & kLow63) + kLow63) >> 63);
}

// The shortest digits of c x 2^q (c > 0), the nearest of them to it when there are several, by
// the Schubfach search (R. Giulietti, "The Schubfach way to render doubles", 2020).
//
// The doubles around v = c x 2^q split the reals at the midpoints between neighbours: every real
// within them reads as v, the midpoints themselves only when c is even. In units of 1/4 of 2^q
// these bounds are 4c - 2 and 4c + 2 (4c - 1 below a power of two, where the double below lies
// half as far). With k = floor(log10 of the spacing) (of 3/4 of it at a power of two), 10^k is
// at most the width of the bounds and more than a tenth of it, so between them lie at least one
// multiple of 10^k and at most one of 10^(k+1): that multiple, if there is one, has the fewest
// digits; otherwise the multiples of 10^k next to v, s x 10^k below it and (s + 1) x 10^k
// above it, are the candidates. The three bounds are scaled by 10^-k with a 126-bit multiplier
// and rounded to odd, which keeps every comparison below exact.
void SearchDigits(std::uint64_t c, int q, DecimalDigits& result) {
  using ten_powers::kScales;
  using ten_powers::kTenPowersMin;
  const std::uint64_t odd = c & 1;  // the bounds read as v only when c is even
  const std::uint64_t cb = c << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl = 0;
  int k = 0;
  if (c != kHiddenBit || q == kLowestExponent) {
    cbl = cb - 2;
    k = FloorLog10Pow2(q);
  } else {
    cbl = cb - 1;
    k = FloorLog10ThreeQuartersPow2(q);
  }
  const int h = q + FloorLog2Pow10(-k) + 2;  // 1 to 4
  const ten_powers::Scale& g = kScales[k - kTenPowersMin];
  const std::uint64_t vb = RoundToOdd(g, cb << h);
  const std::uint64_t vbl = RoundToOdd(g, cbl << h);
  const std::uint64_t vbr = RoundToOdd(g, cbr << h);

  const std::uint64_t s = vb >> 2;
  // The one multiple of 10 x 10^k within the bounds, if there is one.
  const std::uint64_t sp10 = s / 10 * 10;
  const std::uint64_t tp10 = sp10 + 10;
  const bool sp10_in = vbl + odd <= sp10 << 2;
  const bool tp10_in = (tp10 << 2) + odd <= vbr;
  if (sp10_in != tp10_in) {
    IntegerDigits(sp10_in ? sp10 : tp10, -k, result);
    return;
  }
  // Otherwise s or s + 1, whichever reads back, the nearer to v when both do (the even one at a
  // tie). Neither is a multiple of 10 (that one would have been taken above), so their digits
  // end in no zero.
  const std::uint64_t t = s + 1;
  const bool s_in = vbl + odd <= s << 2;
  const bool t_in = (t << 2) + odd <= vbr;
  std::uint64_t digits = 0;
  if (s_in != t_in) {
    digits = s_in ? s : t;
  } else {
    const auto above_middle = static_cast<std::int64_t>(vb - ((s + t) << 1));
    digits = above_middle < 0 || (above_middle == 0 && (s & 1) == 0) ? s : t;
  }
  const int length = DecimalLength(digits);
  WriteDigitsAhead(result.digits, length, digits);
  result.count = length;
  result.point = length + k;
}

}  // namespace

DecimalDigits ShortestDigits(double magnitude) {
  DecimalDigits result{};
  if (magnitude == 0) return result;
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) {
    SearchDigits(fraction, kLowestExponent, result);  // subnormal
    return result;
  }
  const std::uint64_t c = kHiddenBit | fraction;
  const int q = biased - 1075;
  // An integer below 2^53 sits among doubles at most 1 apart, so no shorter digit string reads
  // back to it: its shortest digits are its own.
  if (q <= 0 && q > -53 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {
    IntegerDigits(c >> -q, 0, result);
    return result;
  }
  SearchDigits(c, q, result);
  return result;
}

namespace {

// Writes the text of the digits `d` at `at`, after the sign; returns the end of the text.
[[gnu::always_inline]] inline char* WriteDigitsForm(char* at, const DecimalDigits& d) {
  // The longest text is a sign, "0.", four zeros and a block of digits (31 bytes); digits and
  // zeros are copied in fixed-size blocks, of which only the part needed is kept.
  constexpr std::size_t kDigitBlock = sizeof(DecimalDigits::digits);
  const int exponent = d.point - 1;
  if (d.count == 0) {
    *at++ = '0';
  } else if (exponent < -4 || exponent >= 6) {
    *at++ = d.digits[0];
    if (d.count > 1) {
      *at++ = '.';
      std::memcpy(at, d.digits + 1, 16);
      at += d.count - 1;
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *at++ = '0';
    const int length = DecimalLength(static_cast<std::uint64_t>(magnitude));
    WriteDigits(at, length, static_cast<std::uint64_t>(magnitude));
    at += length;
  } else if (d.point <= 0) {
    // 0.0001 at the least: up to four zeros after the point.
    static constexpr char kZeroPoint[] = {'0', '.', '0', '0', '0', '0'};
    std::memcpy(at, kZeroPoint, sizeof kZeroPoint);
    at += 2 - d.point;
    std::memcpy(at, d.digits, kDigitBlock);
    at += d.count;
  } else if (d.count <= d.point) {
    // At most six digits before the point, so at most five zeros after the digits.
    std::memcpy(at, d.digits, 8);
    at += d.count;
    static constexpr char kZeros[] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    std::memcpy(at, kZeros, sizeof kZeros);
    at += d.point - d.count;
  } else {
    std::memcpy(at, d.digits, 8);
    at += d.point;
    *at++ = '.';
    std::memcpy(at, d.digits + d.point, 16);
    at += d.count - d.point;
  }
  return at;
}

}  // namespace

char* WriteNumber(char* at, double number) {
  if (std::signbit(number)) *at++ = '-';
  return WriteDigitsForm(at, ShortestDigits(std::fabs(number)));
}

char* WriteDecimal(char* at, std::uint64_t digits, unsigned places, bool negative) {
  *at = '-';
  at += negative ? 1 : 0;
  DecimalDigits d{};
  IntegerDigits(digits, static_cast<int>(places), d);
  return WriteDigitsForm(at, d);
}

void AppendNumber(LineBuffer& out, double number) {
  char* start = out.Reserve(kNumberRoom);
  out.Commit(static_cast<std::size_t>(WriteNumber(start, number) - start));
}

}  // namespace render

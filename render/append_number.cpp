#include "render/append_number.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ten_powers.h"
#include "core/wide_arithmetic.h"

namespace render {

namespace {

// Decimal digits ending at byte 24 of `text`, zero digits after them: `length` digits, of which
// the first `count` are significant and the rest trailing zeros, for the value
// 0.d1...d_count x 10^point. The zero digits after them let a block of fixed size be copied from
// any digit on. Left uninitialised where it is declared: IntegerDigits writes all that is read.
struct DigitRun {
  static constexpr int kEnd = 24;
  char text[2 * kEnd];
  int length;
  int count;
  int point;
  const char* first() const { return text + kEnd - length; }
};

// The digits of `integer` (not 0) x 10^-scale, right-aligned, and how many of them are
// significant before the trailing zeros.
void IntegerDigits(std::uint64_t integer, int scale, DigitRun& run) {
  const int length = DecimalLength(integer);
  run.length = length;
  run.point = length - scale;
  std::memset(run.text + DigitRun::kEnd, '0', DigitRun::kEnd);
  WriteDigits(run.text + DigitRun::kEnd - length, length, integer);
  int zeros = 0;
  while (run.text[DigitRun::kEnd - 1 - zeros] == '0') ++zeros;
  run.count = length - zeros;
}

// A double is c x 2^q: c below 2^53 (with this bit set when the double is normal) and q at least
// kLowestExponent.
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
constexpr int kLowestExponent = -1074;

using core::FloorLog10Pow2;
using core::FloorLog10ThreeQuartersPow2;
using core::FloorLog2Pow10;

// floor(10^-k / 2^(floor(-k log2 10) - 125)) + 1, in [2^125, 2^126), as its high and low 63
// bits: the table's 128-bit 10^-k shifted down by two, plus one (which never carries into the
// high half; tools/gen_number_tables.py checks it).
struct Scale {
  std::uint64_t high;
  std::uint64_t low;
};
inline Scale ScaleOf(int k) {
  using core::ten_powers::kTenPowersMin;
  const core::ten_powers::Power& power = core::ten_powers::kPowers[-k - kTenPowersMin];
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  return {power.high >> 1, (((power.high << 62) | (power.low >> 2)) & kLow63) + 1};
}

// g x cp / 2^127 for the 126-bit g, rounded to odd: truncated, with its lowest bit set when any
// bit was cut off.
std::uint64_t RoundToOdd(const Scale& g, std::uint64_t cp) {
  constexpr std::uint64_t kLow63 = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t x1 = core::MultiplyWide(g.low, cp).high;
  const core::WideProduct y = core::MultiplyWide(g.high, cp);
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
void SearchDigits(std::uint64_t c, int q, DigitRun& run) {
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
  const Scale g = ScaleOf(k);
  const std::uint64_t vb = RoundToOdd(g, cb << h);
  const std::uint64_t vbl = RoundToOdd(g, cbl << h);
  const std::uint64_t vbr = RoundToOdd(g, cbr << h);

  const std::uint64_t s = vb >> 2;
  // The one multiple of 10 x 10^k within the bounds, if there is one.
  const std::uint64_t sp10 = s / 10 * 10;
  const bool sp10_in = vbl + odd <= sp10 << 2;
  const bool tp10_in = ((sp10 + 10) << 2) + odd <= vbr;
  // Otherwise s or s + 1, whichever reads back, the nearer to v when both do (the even one at a
  // tie). Neither is then a multiple of 10 (that one would have been taken), so their digits end
  // in no zero.
  const bool s_in = vbl + odd <= s << 2;
  const bool t_in = ((s + 1) << 2) + odd <= vbr;
  const auto above_middle = static_cast<std::int64_t>(vb - ((2 * s + 1) << 1));
  const bool s_nearer = above_middle < 0 || (above_middle == 0 && (s & 1) == 0);
  const bool take_s = s_in != t_in ? s_in : s_nearer;
  // The choices are made by arithmetic rather than branches: which is taken varies from one
  // double to the next in no order.
  const std::uint64_t unit = s + static_cast<std::uint64_t>(!take_s);
  const std::uint64_t ten = sp10 + 10 * static_cast<std::uint64_t>(!sp10_in);
  const std::uint64_t take_ten = 0 - static_cast<std::uint64_t>(sp10_in != tp10_in);
  IntegerDigits(unit ^ ((unit ^ ten) & take_ten), -k, run);
}

// The shortest digits of `magnitude` (finite, not negative); a zero has none.
[[gnu::always_inline]] inline void Shortest(double magnitude, DigitRun& run) {
  if (magnitude == 0) {
    run.length = run.count = run.point = 0;
    return;
  }
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) {
    SearchDigits(fraction, kLowestExponent, run);  // subnormal
    return;
  }
  const std::uint64_t c = kHiddenBit | fraction;
  const int q = biased - 1075;
  // An integer below 2^53 sits among doubles at most 1 apart, so no shorter digit string reads
  // back to it: its shortest digits are its own.
  if (q <= 0 && q > -53 && (c & ((std::uint64_t{1} << -q) - 1)) == 0) {
    IntegerDigits(c >> -q, 0, run);
    return;
  }
  SearchDigits(c, q, run);
}

// Copies the digits from `from` to `at`: `count` of them (at most 24), and bytes after them up
// to 24 in all.
inline void CopyDigits(char* at, const char* from) {
  std::memcpy(at, from, 16);
  std::memcpy(at + 16, from + 16, 8);
}

// Writes the text of the digits `d` at `at`, after the sign; returns the end of the text.
// Digits and zeros are copied in blocks of fixed size, of which only the part needed is kept;
// the longest text is a sign, "0.", four zeros and a block of 24 digits (31 bytes).
[[gnu::always_inline]] inline char* WriteDigitsForm(char* at, const DigitRun& d) {
  const int exponent = d.point - 1;
  const char* const first = d.first();
  if (d.count == 0) {
    *at++ = '0';
  } else if (exponent < -4 || exponent >= 6) {
    // The digits go one place on, and the first comes back before the point: one copy for any
    // count. With a single digit the point is left out, the exponent written over it.
    CopyDigits(at + 1, first);
    at[0] = at[1];
    at[1] = '.';
    at += d.count + static_cast<int>(d.count > 1);
    at[0] = 'e';
    at[1] = exponent < 0 ? '-' : '+';
    const auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    if (magnitude < 100) [[likely]] {
      digits_detail::WritePair(at + 2, magnitude);  // two digits, 05 for 5
      at += 4;
    } else {
      at[2] = static_cast<char>('0' + magnitude / 100);
      digits_detail::WritePair(at + 3, magnitude % 100);
      at += 5;
    }
  } else if (d.point <= 0) {
    // 0.0001 at the least: up to four zeros after the point.
    static constexpr char kZeroPoint[] = {'0', '.', '0', '0', '0', '0'};
    std::memcpy(at, kZeroPoint, sizeof kZeroPoint);
    at += 2 - d.point;
    CopyDigits(at, first);
    at += d.count;
  } else if (d.count <= d.point) {
    // At most six digits before the point, so at most five zeros after the digits.
    std::memcpy(at, first, 8);
    at += d.count;
    static constexpr char kZeros[] = {'0', '0', '0', '0', '0', '0', '0', '0'};
    std::memcpy(at, kZeros, sizeof kZeros);
    at += d.point - d.count;
  } else {
    std::memcpy(at, first, 8);
    at += d.point;
    *at++ = '.';
    CopyDigits(at, first + d.point);
    at += d.count - d.point;
  }
  return at;
}

}  // namespace

DecimalDigits ShortestDigits(double magnitude) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): filled before it is read
  DigitRun run;
  Shortest(magnitude, run);
  DecimalDigits result{};
  std::memcpy(result.digits, run.first(), static_cast<std::size_t>(run.count));
  result.count = run.count;
  result.point = run.point;
  return result;
}

char* WriteNumber(char* at, double number) {
  *at = '-';
  at += static_cast<int>(std::signbit(number));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): filled before it is read
  DigitRun run;
  Shortest(std::fabs(number), run);
  return WriteDigitsForm(at, run);
}

char* WriteDecimal(char* at, std::uint64_t digits, int power, bool negative) {
  *at = '-';
  at += static_cast<int>(negative);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): filled before it is read
  DigitRun run;
  IntegerDigits(digits, -power, run);
  return WriteDigitsForm(at, run);
}

void AppendNumber(LineBuffer& out, double number) {
  char* start = out.Reserve(kNumberRoom);
  out.Commit(static_cast<std::size_t>(WriteNumber(start, number) - start));
}

}  // namespace render

#include "reader/decode_number.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "core/ten_powers.h"
#include "core/wide_arithmetic.h"

namespace reader {
namespace number_detail {
namespace {

using core::FloorLog2Pow10;
using core::MultiplyWide;
using core::WideProduct;
using Power = core::ten_powers::Power;

// Where the digits of a number token lie.
struct Mantissa {
  bool negative;
  const char* int_begin;
  const char* int_end;
  const char* frac_begin;  // frac_begin == frac_end when there is no fraction
  const char* frac_end;
};

// Where the token's integer part and fraction lie, from the counts the reader took.
Mantissa MantissaOf(const NumberToken& token) {
  Mantissa m{};
  m.negative = token.negative;
  m.int_begin = token.begin + (m.negative ? 1 : 0);
  m.int_end = m.int_begin + (token.count - token.fraction);
  m.frac_begin = m.int_end + (token.fraction != 0 ? 1 : 0);
  m.frac_end = m.frac_begin + token.fraction;
  return m;
}

// The first non-zero digit, or nullptr when every digit is zero.
const char* FirstNonZero(const Mantissa& m) {
  for (const char* p = m.int_begin; p < m.int_end; ++p) {
    if (*p != '0') return p;
  }
  for (const char* p = m.frac_begin; p < m.frac_end; ++p) {
    if (*p != '0') return p;
  }
  return nullptr;
}

// The power of ten of the first non-zero digit's place, before the exponent.
std::int64_t PlaceOf(const Mantissa& m, const char* digit) {
  if (digit < m.int_end) return m.int_end - digit - 1;
  return -(digit - m.frac_begin) - 1;
}

// Converts the token with its exponent replaced by the capped one; `first` is its first non-zero
// digit, whose place is 10^leading_power after the exponent. Only the first kKeptDigits
// significant digits are copied: the doubles and the midpoints between neighbouring doubles all
// have at most 767 significant digits, so a value cut after 800 digits, with one non-zero digit
// appended when anything non-zero was cut, lies strictly between the same two of those points as
// the full value and rounds the same way.
std::from_chars_result ConvertWithCappedExponent(const Mantissa& m, const char* first,
                                                 std::int64_t leading_power, double& value) {
  constexpr std::size_t kKeptDigits = 800;
  char buffer[1 + kKeptDigits + 1 + 2 + 24];
  char* w = buffer;
  if (m.negative) *w++ = '-';
  std::size_t kept = 0;
  bool cut_nonzero = false;
  auto keep = [&](const char* from, const char* to) {
    for (const char* p = from; p < to; ++p) {
      if (kept < kKeptDigits) {
        *w++ = *p;
        ++kept;
      } else if (*p != '0') {
        cut_nonzero = true;
        break;
      }
    }
  };
  if (first < m.int_end) {
    keep(first, m.int_end);
    keep(m.frac_begin, m.frac_end);
  } else {
    keep(first, m.frac_end);
  }
  if (cut_nonzero) {
    *w++ = '1';
    ++kept;
  }
  // The kept digits D stand for D x 10^(leading_power + 1 - kept).
  *w++ = 'e';
  const std::int64_t exponent = leading_power + 1 - static_cast<std::int64_t>(kept);
  w = std::to_chars(w, buffer + sizeof buffer, exponent).ptr;
  return std::from_chars(buffer, w, value);
}

// The nearest double to w x 10^q (w not 0, at most 19 digits), ties to even, by the Eisel-Lemire
// method (D. Lemire, "Number Parsing at a Gigabyte per Second", 2021; N. Mushtak and D. Lemire,
// "Fast Number Parsing Without Fallback", 2023): w times a 128-bit approximation of 5^q gives
// the top bits of the significand, and the product's low bits tell the halfway cases where the
// approximation could mislead. Returns false, leaving `out` alone, for the values it leaves to the
// general conversion: subnormals, overflow, and q outside the table.
bool NearestDouble(std::uint64_t w, std::int64_t q, bool negative, double& out) {
  using core::ten_powers::kTenPowersMin;
  // The table reaches further up for the printer; a double ends below 10^309.
  constexpr std::int64_t kHighestPower = 308;
  if (q < kTenPowersMin || q > kHighestPower) return false;
  const int zeros = std::countl_zero(w);
  w <<= zeros;
  // 10^q truncated is 5^q truncated, and from 10^-27 to 10^-1 the method takes it rounded up:
  // the entry plus one, which never carries into the high half.
  const core::ten_powers::Power& entry = core::ten_powers::kPowers[q - kTenPowersMin];
  const Power power{entry.high, entry.low + static_cast<std::uint64_t>(q >= -27 && q <= -1)};
  const WideProduct product = MultiplyWide(w, power.high);
  std::uint64_t high = product.high;
  std::uint64_t low = product.low;
  // 52 significand bits, one to round with and two more: when the bits below them are all ones,
  // the next 64 bits of 5^q decide.
  constexpr std::uint64_t kPrecisionMask = ~std::uint64_t{0} >> 55;
  if ((high & kPrecisionMask) == kPrecisionMask) {
    const std::uint64_t next = MultiplyWide(w, power.low).high;
    low += next;
    if (next > low) ++high;
  }
  const int upper_bit = static_cast<int>(high >> 63);
  const int shift = upper_bit + 64 - 52 - 3;
  std::uint64_t mantissa = high >> shift;
  // The binary exponent of the product's top bit, before the bias.
  const std::int64_t binary_power = FloorLog2Pow10(static_cast<int>(q)) + 63;
  std::int64_t biased = binary_power + upper_bit - zeros + 1023;
  if (biased <= 0) return false;  // subnormal or zero
  // Exactly halfway between two doubles only where 5^q is exact in 64 bits: round to even.
  if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high) {
    mantissa &= ~std::uint64_t{1};
  }
  mantissa += mantissa & 1;
  mantissa >>= 1;
  if (mantissa >= std::uint64_t{2} << 52) {
    mantissa = std::uint64_t{1} << 52;
    ++biased;
  }
  if (biased >= 0x7FF) return false;  // beyond the largest double
  mantissa &= ~(std::uint64_t{1} << 52);
  const std::uint64_t bits = mantissa | static_cast<std::uint64_t>(biased) << 52 |
                             static_cast<std::uint64_t>(negative) << 63;
  out = std::bit_cast<double>(bits);
  return true;
}

// How many significant digits the mantissa has: from its first non-zero digit on.
std::size_t SignificantDigits(const Mantissa& m) {
  const char* const first = FirstNonZero(m);
  if (first == nullptr) return 0;
  if (first < m.int_end) {
    return static_cast<std::size_t>((m.int_end - first) + (m.frac_end - m.frac_begin));
  }
  return static_cast<std::size_t>(m.frac_end - first);
}

}  // namespace

bool DecodeNumberRest(const NumberToken& token, double& out) {
  const Mantissa m = MantissaOf(token);
  // At most 19 significant digits hold their value exactly in `digits`: most tokens end here.
  // Leading zeros add nothing to it, and a value below 10^-3 written out in full has more than
  // 19 digits with them.
  if (!token.capped && token.digits != 0 &&
      (token.count <= 19 || SignificantDigits(m) <= 19)) [[likely]] {
    double value = 0;
    if (NearestDouble(token.digits, token.exponent - static_cast<std::int64_t>(token.fraction),
                      token.negative, value)) [[likely]] {
      out = value;
      return true;
    }
  }

  // With the exponent as written, the standard library's correctly rounded conversion reads the
  // token itself. It reports overflow and underflow to zero alike, leaving the value unchanged;
  // the place of the first non-zero digit tells which it was (underflow needs it below 10^-323,
  // overflow at 10^308 or above).
  if (!token.capped) {
    double value = 0;
    const std::from_chars_result result = std::from_chars(token.begin, token.end, value);
    if (result.ec == std::errc()) [[likely]] {
      out = value;
      return true;
    }
    const char* const first = FirstNonZero(m);
    if (result.ec != std::errc::result_out_of_range || first == nullptr ||
        PlaceOf(m, first) + token.exponent > 0) {
      return false;
    }
    out = m.negative ? -0.0 : 0.0;
    return true;
  }

  // The capped exponent is 10000 or more in magnitude: only tokens of thousands of digits come
  // back into range, and the token is rewritten with the capped exponent for the conversion.
  const double signed_zero = m.negative ? -0.0 : 0.0;
  const char* const first = FirstNonZero(m);
  if (first == nullptr) {  // all digits zero, whatever the exponent
    out = signed_zero;
    return true;
  }
  // The value lies in [10^leading_power, 10^(leading_power + 1)). From 10^309 up it is beyond the
  // largest double; below 10^-324 it is under half the least subnormal (about 4.9e-324).
  const std::int64_t leading_power = PlaceOf(m, first) + token.exponent;
  if (leading_power >= 309) return false;
  if (leading_power <= -325) {
    out = signed_zero;
    return true;
  }
  double value = 0;
  const std::from_chars_result result = ConvertWithCappedExponent(m, first, leading_power, value);
  if (result.ec == std::errc()) {
    out = value;
    return true;
  }
  if (result.ec == std::errc::result_out_of_range && leading_power <= 0) {
    out = signed_zero;
    return true;
  }
  return false;
}

}  // namespace number_detail

double DecimalValue(std::uint64_t digits, std::int64_t power, bool negative) {
  double value = 0;
  if (power <= 0 && power >= -number_detail::kLastExactPower) {
    value = static_cast<double>(digits) / number_detail::kExactPowers[-power];
    return negative ? -value : value;
  }
  number_detail::NearestDouble(digits, power, negative, value);
  return value;
}

}  // namespace reader

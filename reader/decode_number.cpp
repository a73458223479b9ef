#include "reader/decode_number.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

#include "reader/five_powers.h"
#include "reader/number_arithmetic.h"

namespace reader {
namespace number_detail {
namespace {

// The exponent stops growing once it reaches this; its remaining digits are ignored.
constexpr std::int64_t kExponentCap = 10000;

// Where the digits of a number token lie.
struct Mantissa {
  bool negative;
  const char* int_begin;
  const char* int_end;
  const char* frac_begin;  // frac_begin == frac_end when there is no fraction
  const char* frac_end;
};

// Splits the digits of the token at `start`, which end at `digits_end`, into integer part and
// fraction.
Mantissa SplitMantissa(const char* start, const char* digits_end) {
  Mantissa m{};
  m.negative = *start == '-';
  m.int_begin = start + (m.negative ? 1 : 0);
  m.int_end = m.int_begin;
  while (m.int_end < digits_end && IsDigit(*m.int_end)) ++m.int_end;
  m.frac_begin = m.frac_end = m.int_end;
  if (m.int_end < digits_end) {  // the point
    m.frac_begin = m.int_end + 1;
    m.frac_end = digits_end;
  }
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
  using five_powers::kFivePowersMax;
  using five_powers::kFivePowersMin;
  if (q < kFivePowersMin || q > kFivePowersMax) return false;
  const int zeros = std::countl_zero(w);
  w <<= zeros;
  const five_powers::Power& power = five_powers::kPowers[q - kFivePowersMin];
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

// The digits of a token's mantissa that `count` counts and that are leading zeros: "0." and the
// zeros after it, where the integer part is 0 (it has no other leading zeros).
std::size_t LeadingZeros(const char* start, std::size_t count) {
  const char* p = start + (*start == '-' ? 1 : 0);
  if (*p != '0' || count == 1) return 0;
  std::size_t zeros = 1;
  for (p += 2; zeros < count && *p == '0'; ++p) ++zeros;
  return zeros;
}

}  // namespace

NumberEnd DecodeNumberRest(const char* start, const char* at, const char* end, std::uint64_t digits,
                           std::size_t count, std::size_t fraction, double& out) {
  // The exponent, with its value capped.
  std::int64_t exponent = 0;
  bool capped = false;
  if (at < end && (*at | 0x20) == 'e') {
    ++at;
    bool exponent_negative = false;
    if (at < end && (*at == '+' || *at == '-')) exponent_negative = *at++ == '-';
    std::int64_t value = 0;
    for (; at < end && IsDigit(*at); ++at) {
      if (value >= kExponentCap) {
        capped = true;
        continue;
      }
      value = value * 10 + (*at - '0');
    }
    exponent = exponent_negative ? -value : value;
  }
  const char* const token_end = at;
  // At most 19 significant digits hold their value exactly in `digits`: most tokens end here.
  // Leading zeros add nothing to it, and a value below 10^-3 written out in full has more than
  // 19 digits with them.
  if (!capped && digits != 0 && (count <= 19 || count - LeadingZeros(start, count) <= 19))
      [[likely]] {
    double value = 0;
    if (NearestDouble(digits, exponent - static_cast<std::int64_t>(fraction), *start == '-', value))
        [[likely]] {
      out = value;
      return {token_end, true};
    }
  }
  const char* const digits_end = [&] {
    const char* p = start + (*start == '-' ? 1 : 0);
    while (p < token_end && (IsDigit(*p) || *p == '.')) ++p;
    return p;
  }();

  // With the exponent as written, the standard library's correctly rounded conversion reads the
  // token itself. It reports overflow and underflow to zero alike, leaving the value unchanged;
  // the place of the first non-zero digit tells which it was (underflow needs it below 10^-323,
  // overflow at 10^308 or above).
  if (!capped) {
    double value = 0;
    const std::from_chars_result result = std::from_chars(start, token_end, value);
    if (result.ec == std::errc()) [[likely]] {
      out = value;
      return {token_end, true};
    }
    const Mantissa m = SplitMantissa(start, digits_end);
    const char* const first = FirstNonZero(m);
    if (result.ec != std::errc::result_out_of_range || first == nullptr ||
        PlaceOf(m, first) + exponent > 0) {
      return {token_end, false};
    }
    out = m.negative ? -0.0 : 0.0;
    return {token_end, true};
  }

  // The capped exponent is 10000 or more in magnitude: only tokens of thousands of digits come
  // back into range, and the token is rewritten with the capped exponent for the conversion.
  const Mantissa m = SplitMantissa(start, digits_end);
  const double signed_zero = m.negative ? -0.0 : 0.0;
  const char* const first = FirstNonZero(m);
  if (first == nullptr) {  // all digits zero, whatever the exponent
    out = signed_zero;
    return {token_end, true};
  }
  // The value lies in [10^leading_power, 10^(leading_power + 1)). From 10^309 up it is beyond the
  // largest double; below 10^-324 it is under half the least subnormal (about 4.9e-324).
  const std::int64_t leading_power = PlaceOf(m, first) + exponent;
  if (leading_power >= 309) return {token_end, false};
  if (leading_power <= -325) {
    out = signed_zero;
    return {token_end, true};
  }
  double value = 0;
  const std::from_chars_result result = ConvertWithCappedExponent(m, first, leading_power, value);
  if (result.ec == std::errc()) {
    out = value;
    return {token_end, true};
  }
  if (result.ec == std::errc::result_out_of_range && leading_power <= 0) {
    out = signed_zero;
    return {token_end, true};
  }
  return {token_end, false};
}

}  // namespace number_detail

namespace {

// Whether `s` has the form -?digits(.digits)?([eE][+-]?digits)?.
bool IsNumberToken(std::string_view s) {
  using number_detail::IsDigit;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n && IsDigit(s[i])) ++i;
    return i > from;
  };
  if (i < n && s[i] == '-') ++i;
  if (!digits()) return false;
  if (i < n && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

}  // namespace

std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token) {
  double value = 0;
  if (!IsNumberToken(token) ||
      !DecodeNumberAt(token.data(), token.data() + token.size(), value).in_range) {
    return NumberRangeFailure{std::string(token)};
  }
  return value;
}

}  // namespace reader

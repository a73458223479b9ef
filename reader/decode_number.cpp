#include "reader/decode_number.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace reader {
namespace {

// The exponent stops growing once it reaches this; its remaining digits are ignored.
constexpr std::int64_t kExponentCap = 10000;

// Where the parts of a number token lie, and the exponent's value after the cap.
struct NumberShape {
  bool negative = false;
  std::size_t int_begin = 0;
  std::size_t int_end = 0;
  std::size_t frac_begin = 0;  // frac_begin == frac_end when there is no fraction
  std::size_t frac_end = 0;
  std::int64_t exponent = 0;        // signed, magnitude at most 99999
  bool exponent_capped = false;     // digits were left over after the cap was reached
  std::size_t exponent_digits = 0;  // digits written in the exponent, zero when there is none
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Splits a token of the form -?digits(.digits)?([eE][+-]?digits)? into its parts. False when the
// token does not have that form.
bool ParseShape(std::string_view s, NumberShape& shape) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  if (i < n && s[i] == '-') {
    shape.negative = true;
    ++i;
  }
  shape.int_begin = i;
  while (i < n && IsDigit(s[i])) ++i;
  shape.int_end = i;
  if (shape.int_begin == shape.int_end) return false;

  shape.frac_begin = shape.frac_end = i;
  if (i < n && s[i] == '.') {
    ++i;
    shape.frac_begin = i;
    while (i < n && IsDigit(s[i])) ++i;
    shape.frac_end = i;
    if (shape.frac_begin == shape.frac_end) return false;
  }

  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      exponent_negative = s[i] == '-';
      ++i;
    }
    const std::size_t digits_begin = i;
    std::int64_t value = 0;
    for (; i < n && IsDigit(s[i]); ++i) {
      if (value >= kExponentCap) {
        shape.exponent_capped = true;
        continue;
      }
      value = value * 10 + (s[i] - '0');
    }
    shape.exponent_digits = i - digits_begin;
    if (shape.exponent_digits == 0) return false;
    shape.exponent = exponent_negative ? -value : value;
  }
  return i == n;
}

// Every power of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::int64_t kMaxExactPower = 22;

// Up to 15 significant decimal digits fit a double's 53-bit significand exactly. With an exact
// power of ten, one multiplication or division then rounds once, to nearest, ties to even, which
// is the correctly rounded result. False when the token is not that simple.
bool TryShortForm(std::string_view s, const NumberShape& shape, double& out) {
  const std::size_t int_digits = shape.int_end - shape.int_begin;
  const std::size_t frac_digits = shape.frac_end - shape.frac_begin;
  if (int_digits + frac_digits > 15 || shape.exponent_capped) return false;
  const std::int64_t scale = shape.exponent - static_cast<std::int64_t>(frac_digits);
  if (scale < -kMaxExactPower || scale > kMaxExactPower) return false;

  std::uint64_t digits = 0;
  for (std::size_t i = shape.int_begin; i < shape.int_end; ++i) digits = digits * 10 + (s[i] - '0');
  for (std::size_t i = shape.frac_begin; i < shape.frac_end; ++i) {
    digits = digits * 10 + (s[i] - '0');
  }
  double value = static_cast<double>(digits);
  if (scale >= 0) {
    value *= kExactPowersOfTen[scale];
  } else {
    value /= kExactPowersOfTen[-scale];
  }
  out = shape.negative ? -value : value;
  return true;
}

// Converts the token with its exponent replaced by the capped one. Only the first kKeptDigits
// significant digits are copied: the doubles and the midpoints between neighbouring doubles all
// have at most 767 significant digits, so a value cut after 800 digits, with one non-zero digit
// appended when anything non-zero was cut, lies strictly between the same two of those points as
// the full value and rounds the same way.
std::from_chars_result ConvertWithCappedExponent(std::string_view s, const NumberShape& shape,
                                                 std::size_t first_nonzero_at,
                                                 std::int64_t leading_power, double& value) {
  constexpr std::size_t kKeptDigits = 800;
  char buffer[1 + kKeptDigits + 1 + 2 + 24];
  char* w = buffer;
  if (shape.negative) *w++ = '-';
  std::size_t kept = 0;
  bool cut_nonzero = false;
  auto keep = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (kept < kKeptDigits) {
        *w++ = s[i];
        ++kept;
      } else if (s[i] != '0') {
        cut_nonzero = true;
        break;
      }
    }
  };
  if (first_nonzero_at < shape.int_end) {
    keep(first_nonzero_at, shape.int_end);
    keep(shape.frac_begin, shape.frac_end);
  } else {
    keep(first_nonzero_at, shape.frac_end);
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

enum class Outcome { kValue, kOverflow };

Outcome Convert(std::string_view s, double& out) {
  NumberShape shape;
  // A token of another form cannot come from an accepted document; it is refused rather than
  // given an invented value.
  if (!ParseShape(s, shape)) return Outcome::kOverflow;
  if (TryShortForm(s, shape, out)) return Outcome::kValue;

  const double signed_zero = shape.negative ? -0.0 : 0.0;

  // Find the first non-zero digit; its place value 10^leading_power fixes the decimal magnitude.
  std::size_t first_nonzero_at = shape.int_begin;
  while (first_nonzero_at < shape.int_end && s[first_nonzero_at] == '0') ++first_nonzero_at;
  std::int64_t leading_power = 0;
  if (first_nonzero_at < shape.int_end) {
    leading_power = static_cast<std::int64_t>(shape.int_end - first_nonzero_at) - 1;
  } else {
    first_nonzero_at = shape.frac_begin;
    while (first_nonzero_at < shape.frac_end && s[first_nonzero_at] == '0') ++first_nonzero_at;
    if (first_nonzero_at == shape.frac_end) {
      out = signed_zero;  // all digits zero, whatever the exponent
      return Outcome::kValue;
    }
    leading_power = -static_cast<std::int64_t>(first_nonzero_at - shape.frac_begin) - 1;
  }
  leading_power += shape.exponent;

  // The value lies in [10^leading_power, 10^(leading_power + 1)). From 10^309 up it is beyond the
  // largest double; below 10^-324 it is under half the least subnormal (about 4.9e-324).
  if (leading_power >= 309) return Outcome::kOverflow;
  if (leading_power <= -325) {
    out = signed_zero;
    return Outcome::kValue;
  }

  double value = 0;
  const std::from_chars_result result =
      shape.exponent_capped
          ? ConvertWithCappedExponent(s, shape, first_nonzero_at, leading_power, value)
          : std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec == std::errc()) {
    out = value;
    return Outcome::kValue;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // Reported alike for both ends of the range; the magnitude tells which end it was.
    if (leading_power > 0) return Outcome::kOverflow;
    out = signed_zero;
    return Outcome::kValue;
  }
  return Outcome::kOverflow;
}

}  // namespace

bool DecodeNumberTo(std::string_view token, double& out) {
  double value = 0;
  if (Convert(token, value) != Outcome::kValue) return false;
  out = value;
  return true;
}

NumberAt DecodeNumberAt(const char* at, const char* end, double& out) {
  const char* start = at;
  bool negative = at < end && *at == '-';
  at += negative ? 1 : 0;
  // Up to 15 significant digits are exact in a double; the place of the point is counted.
  std::uint64_t digits = 0;
  const char* first_digit = at;
  while (at < end && IsDigit(*at)) digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
  std::size_t count = static_cast<std::size_t>(at - first_digit);
  std::size_t fraction = 0;
  if (at < end && *at == '.') {
    const char* first_fraction = ++at;
    while (at < end && IsDigit(*at)) digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
    fraction = static_cast<std::size_t>(at - first_fraction);
    count += fraction;
  }
  if (count <= 15 && (at == end || (*at != 'e' && *at != 'E'))) {
    double value = static_cast<double>(digits);
    if (fraction != 0) value /= kExactPowersOfTen[fraction];
    out = negative ? -value : value;
    return {at, true};
  }
  // Longer tokens and exponents: find the end, then convert the whole token.
  while (at < end && (IsDigit(*at) || *at == 'e' || *at == 'E' || *at == '+' || *at == '-')) ++at;
  std::string_view token(start, static_cast<std::size_t>(at - start));
  return {at, DecodeNumberTo(token, out)};
}

std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token) {
  double value = 0;
  if (Convert(token, value) != Outcome::kValue) return NumberRangeFailure{std::string(token)};
  return value;
}

}  // namespace reader

#include "render/append_number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace render {

namespace {

// Binary exponents whose doubles get the scaled-integer search below.
constexpr int kLowestScaledExponent = -26;
constexpr int kHighestScaledExponent = 50;

// Every power of ten that a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// For each binary exponent e, the largest k with 2^(e + 1) x 10^k <= 2^51 (k <= 22), so that any
// magnitude in [2^e, 2^(e + 1)) scaled by 10^k stays below 2^51.
struct Scales {
  int k[kHighestScaledExponent - kLowestScaledExponent + 1];
};
constexpr Scales kScales = [] {
  Scales scales{};
  for (int e = kLowestScaledExponent; e <= kHighestScaledExponent; ++e) {
    double limit = 1;  // 2^(50 - e)
    for (int i = e; i < 50; ++i) limit *= 2;
    int k = 0;
    while (k < 22 && kPowersOfTen[k + 1] <= limit) ++k;
    scales.k[e - kLowestScaledExponent] = k;
  }
  return scales;
}();

// The digits of `integer` x 10^-scale with trailing zeros dropped (`integer` < 2^53 and not 0, so
// it has at most 15 trailing zeros: they go in steps of 8, 4, 2 and 1).
void IntegerDigits(std::uint64_t integer, int scale, DecimalDigits& result) {
  int zeros = 0;
  if (integer % 100000000 == 0) {
    integer /= 100000000;
    zeros += 8;
  }
  if (integer % 10000 == 0) {
    integer /= 10000;
    zeros += 4;
  }
  if (integer % 100 == 0) {
    integer /= 100;
    zeros += 2;
  }
  if (integer % 10 == 0) {
    integer /= 10;
    zeros += 1;
  }
  const int length = DecimalLength(integer);
  WriteDigits(result.digits, length, integer);
  result.count = length;
  result.point = length + zeros - scale;
}

// Shortest digits without the general search, for the doubles that a short decimal reads as.
//
// An integer below 2^53 sits among doubles at most 1 apart, so no shorter digit string reads
// back to it: its shortest digits are its own.
//
// Otherwise the magnitude v, scaled to x = v x 10^k < 2^51, is rounded to the nearest integer c;
// the digits of c are the answer when c / 10^k (one correctly rounded division of exact
// operands) gives back v. They are the shortest, and the only ones of their length: a digit
// string that reads back as v lies within half the spacing of the doubles around v, at most
// x 2^-53 < 1/4 in scaled units, and the rounded product lies as close to x; so such a string,
// no longer than c's digits and scaled to an integer, is within 1/2 of the product, which makes
// it c.
bool FewDigits(double magnitude, DecimalDigits& result) {
  if (!(magnitude < 9007199254740992.0)) return false;
  auto integer = static_cast<std::uint64_t>(magnitude);
  if (static_cast<double>(integer) == magnitude) {
    IntegerDigits(integer, 0, result);
    return true;
  }
  const int exponent = static_cast<int>(std::bit_cast<std::uint64_t>(magnitude) >> 52) - 1023;
  if (exponent < kLowestScaledExponent || exponent > kHighestScaledExponent) return false;
  const int k = kScales.k[exponent - kLowestScaledExponent];
  const double power = kPowersOfTen[k];
  const double scaled = magnitude * power;
  integer = static_cast<std::uint64_t>(scaled);
  // The fraction scaled - integer is exact; a tie cannot belong to a digit string that reads back.
  if (scaled - static_cast<double>(integer) > 0.5) ++integer;
  if (static_cast<double>(integer) / power != magnitude) return false;
  IntegerDigits(integer, k, result);
  return true;
}

}  // namespace

DecimalDigits ShortestDigits(double magnitude) {
  DecimalDigits result{};
  if (magnitude == 0) return result;
  if (FewDigits(magnitude, result)) return result;
  char text[32];
  // The scientific form without a precision holds the shortest digits that read back to the
  // same double, the nearest of them to its exact value (Ryu): d[.ddd]e(+|-)XX[X].
  const char* const end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
  const char* at = text;
  result.digits[result.count++] = *at++;
  if (*at == '.') {
    for (++at; *at != 'e'; ++at) result.digits[result.count++] = *at;
  }
  const bool negative = at[1] == '-';
  int exponent = 0;
  for (at += 2; at < end; ++at) exponent = exponent * 10 + (*at - '0');
  result.point = (negative ? -exponent : exponent) + 1;
  return result;
}

void AppendNumber(LineBuffer& out, double number) {
  char* start = out.Reserve(32);
  char* at = start;
  if (std::signbit(number)) *at++ = '-';
  DecimalDigits d = ShortestDigits(std::fabs(number));
  int exponent = d.point - 1;
  if (d.count == 0) {
    *at++ = '0';
  } else if (exponent < -4 || exponent >= 6) {
    *at++ = d.digits[0];
    if (d.count > 1) {
      *at++ = '.';
      std::memcpy(at, d.digits + 1, static_cast<std::size_t>(d.count - 1));
      at += d.count - 1;
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *at++ = '0';
    const int length = DecimalLength(static_cast<std::uint64_t>(magnitude));
    WriteDigits(at, length, static_cast<std::uint64_t>(magnitude));
    at += length;
  } else if (d.point <= 0) {
    *at++ = '0';
    *at++ = '.';
    std::memset(at, '0', static_cast<std::size_t>(-d.point));
    at += -d.point;
    std::memcpy(at, d.digits, static_cast<std::size_t>(d.count));
    at += d.count;
  } else if (d.count <= d.point) {
    std::memcpy(at, d.digits, static_cast<std::size_t>(d.count));
    at += d.count;
    std::memset(at, '0', static_cast<std::size_t>(d.point - d.count));
    at += d.point - d.count;
  } else {
    std::memcpy(at, d.digits, static_cast<std::size_t>(d.point));
    at += d.point;
    *at++ = '.';
    std::memcpy(at, d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
    at += d.count - d.point;
  }
  out.Commit(static_cast<std::size_t>(at - start));
}

}  // namespace render

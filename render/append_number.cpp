#include "render/append_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace render {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
constexpr int kMostFractionDigits = 8;
constexpr double kExactIntegers = 9007199254740992.0;  // 2^53

// Digits of numbers written with few decimals, as configuration documents mostly hold, without
// the general search. At each scale 10^k from k = 0 on, the integers around magnitude x 10^k are
// tried: c reads back as the magnitude when c / 10^k, one correctly rounded division of exact
// operands, gives it. The integers that read back form one run around the exact scaled value;
// when the five tried hold exactly one of them, it is the only one at that scale and, the smaller
// scales having held none, the shortest. Anything less clear is left to the general search.
bool FewDecimalDigits(double magnitude, DecimalDigits& result) {
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return false;
  for (int k = 0; k <= kMostFractionDigits; ++k) {
    double power = kPowersOfTen[k];
    double scaled = std::nearbyint(magnitude * power);
    if (scaled + 2 >= kExactIntegers) return false;
    double found = 0;
    int matches = 0;
    for (int offset = -2; offset <= 2; ++offset) {
      double c = scaled + offset;
      if (c >= 1 && c / power == magnitude) {
        found = c;
        ++matches;
      }
    }
    if (matches > 1) return false;
    if (matches == 1) {
      auto integer = static_cast<std::uint64_t>(found);
      char text[20] = {};
      char* end = std::to_chars(text, text + sizeof text, integer).ptr;
      int count = static_cast<int>(end - text);
      result.point = count - k;
      while (end[-1] == '0') --end;
      result.count = static_cast<int>(end - text);
      std::memcpy(result.digits, text, static_cast<std::size_t>(result.count));
      return true;
    }
  }
  return false;
}

}  // namespace

DecimalDigits ShortestDigits(double magnitude) {
  DecimalDigits result{};
  if (magnitude == 0) return result;
  if (FewDecimalDigits(magnitude, result)) return result;
  // Scientific form with no precision gives the shortest digits that read back to the same
  // double: d[.ddd]e(+|-)XX[X].
  char text[32];
  auto converted =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  const char* at = text;
  const char* end = converted.ptr;
  while (at < end && *at != 'e') {
    if (*at != '.') result.digits[result.count++] = *at;
    ++at;
  }
  int exponent = 0;
  std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
  result.point = exponent + 1;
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
    at = std::to_chars(at, at + 4, magnitude).ptr;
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

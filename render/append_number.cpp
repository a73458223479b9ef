#include "render/append_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace render {

DecimalDigits ShortestDigits(double magnitude) {
  DecimalDigits result{};
  if (magnitude == 0) return result;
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

#pragma once

#include "render/line_buffer.h"

namespace render {

// The shortest decimal form of the magnitude of a double: it equals 0.d1...dn x 10^point, and
// no fewer digits convert back to the same double. Zero has no digits and point 0.
struct DecimalDigits {
  char digits[17];
  int count;
  int point;
};

DecimalDigits ShortestDigits(double magnitude);

// Appends the text of a finite double: fixed notation for decimal exponents from -4 to 5,
// scientific (d.ddde+XX) outside them, "-" for every negative number including negative zero.
void AppendNumber(LineBuffer& out, double number);

}  // namespace render

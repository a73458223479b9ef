#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace reader {

// A number token whose value lies beyond the range of a double; `Token` is the token as written.
struct NumberRangeFailure {
  std::string Token;
};

// Converts one number token of an accepted document to the nearest double (ties to even).
// Underflow gives the nearest subnormal or a zero with the token's sign; overflow fails.
std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token);

// The same conversion without building a failure: false when the value is beyond the range of a
// double (then `out` is left unchanged).
bool DecodeNumberTo(std::string_view token, double& out);

// Where a number token ends, and whether its value is within the range of a double.
struct NumberAt {
  const char* end;
  bool in_range;
};

// Converts the number token that starts at `at` in an accepted document (which ends at `end`) in
// one pass over its bytes; `out` gets the value when it is in range. The common short tokens are
// converted as they are read, the others by DecodeNumberTo.
NumberAt DecodeNumberAt(const char* at, const char* end, double& out);

}  // namespace reader

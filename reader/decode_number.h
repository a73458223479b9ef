#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/ten_powers.h"
#include "reader/byte_scan.h"

namespace reader {

// A number token whose value lies beyond the range of a double; `Token` is the token as written.
struct NumberRangeFailure {
  std::string Token;
};

// A number token of a document as the reader read it: where it lies, and what its conversion
// needs of it, found in the one pass that also checked its grammar.
struct NumberToken {
  const char* begin;
  const char* end;
  std::uint64_t digits;   // the value of its digits before the exponent; wraps past 19 of them
  std::size_t count;      // how many digits it has before the exponent
  std::size_t fraction;   // how many of those follow the point
  std::int64_t exponent;  // the exponent's value; its magnitude stops growing at kExponentCap
  bool capped;            // the exponent reached kExponentCap: its later digits were not counted
  bool has_exponent;
  bool negative;

  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
  std::string_view text() const { return {begin, size()}; }
};

// The exponent stops growing once its magnitude reaches this; its remaining digits are ignored.
inline constexpr std::int64_t kExponentCap = 10000;

namespace number_detail {

using core::ten_powers::kExactPowers;
inline constexpr std::int64_t kLastExactPower = 22;  // the last power of ten a double holds

// Up to this many significant decimal digits fit a double's 53-bit significand exactly.
inline constexpr std::size_t kExactDigits = 15;

// The value of eight digit values, one a byte, the first the most significant: pairs, then
// groups of four, then the whole, each step one multiplication over all lanes.
[[gnu::always_inline]] inline std::uint32_t LanesValue(std::uint64_t lanes) {
  lanes = lanes * 10 + (lanes >> 8);  // each even byte: its digit x 10 + the next digit
  constexpr std::uint64_t kLanes = 0x000000FF000000FFu;
  constexpr std::uint64_t kHigh = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kLow = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>(((lanes & kLanes) * kHigh + ((lanes >> 16) & kLanes) * kLow) >>
                                    32);
}

// The value of eight digits, the first the most significant.
[[gnu::always_inline]] inline std::uint32_t EightDigitsValue(std::uint64_t word) {
  return LanesValue(word - scan::kOnes * '0');
}

using scan::LeadingDigits;

// The value of the first `n` (1 to 8) bytes of `word`, which are digits: shifted to the top,
// the bytes after them drop out and the lanes below become leading zeros. (Any borrow from a
// byte after them runs upwards and drops out with it.)
[[gnu::always_inline]] inline std::uint32_t LeadingDigitsValue(std::uint64_t word, unsigned n) {
  return LanesValue((word - scan::kOnes * '0') << (8 * (8 - n)));
}

// Reads a run of digits into `digits` (which wraps for runs too long to be used), eight bytes at
// a time while eight are there: the run's end is found in the word rather than byte by byte,
// so where it ends costs no mispredicted branch.
[[gnu::always_inline]] inline const scan::Byte* ReadDigits(const scan::Byte* at,
                                                           const scan::Byte* end,
                                                           std::uint64_t& digits) {
  while (end - at >= 8) {
    const std::uint64_t word = scan::LoadLittle64(at);
    const unsigned n = LeadingDigits(word);
    if (n == 8) {
      digits = digits * 100000000 + EightDigitsValue(word);
      at += 8;
      continue;
    }
    if (n != 0) digits = digits * core::ten_powers::kIntegerPowers[n] + LeadingDigitsValue(word, n);
    return at + n;
  }
  while (at < end && scan::IsDigit(*at)) digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
  return at;
}

// The rest of DecodeNumber, for tokens with an exponent or more than 15 digits: whether the
// value is in range, and if so `out` gets it.
bool DecodeNumberRest(const NumberToken& token, double& out);

}  // namespace number_detail

// Converts a number token that the reader read to the nearest double, ties to even; `out` gets
// the value when it is in range and is left unchanged otherwise. Underflow gives the nearest
// subnormal or a zero with the token's sign; only overflow is out of range. Every number of a
// document is converted here.
//
// Tokens of at most 15 digits without an exponent, most numbers in configuration documents, are
// exact integers scaled by one exact power of ten: a single correctly rounded division gives the
// nearest double. Others of at most 19 significant digits are converted by the Eisel-Lemire
// method; longer ones, and values that are subnormal or too large, by the standard library's
// conversion.
// Returns whether the value is within the range of a double.
[[gnu::always_inline]] inline bool DecodeNumber(const NumberToken& token, double& out) {
  using number_detail::kExactDigits;
  if (token.count <= kExactDigits && token.fraction <= kExactDigits && !token.has_exponent)
      [[likely]] {
    double value = static_cast<double>(token.digits);
    if (token.fraction != 0) value /= number_detail::kExactPowers[token.fraction];
    // The sign set on the (non-negative) value without a branch on it: "-0" is negative zero.
    out = std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) |
                                (static_cast<std::uint64_t>(token.negative) << 63));
    return true;
  }
  return number_detail::DecodeNumberRest(token, out);
}

// The nearest double to (-1)^negative x digits x 10^power, where digits (not 0) has at most 15
// decimal digits and the value is a normal double: the value DecodeNumber gives a token of those
// digits and that power.
double DecimalValue(std::uint64_t digits, std::int64_t power, bool negative);

// Reads the number token at the front of `text` as the reader reads one in a document; nothing
// where `text` does not begin with a well-formed token. The token ends at the first byte that
// cannot continue it.
std::optional<NumberToken> ReadNumberToken(std::string_view text);

// Converts the number token `token`, all of it, as DecodeNumber above does; a value beyond the
// range of a double gives a failure that holds the token. A string that is not a number token
// is refused the same way rather than given an invented value.
std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token);

}  // namespace reader

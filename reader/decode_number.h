#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "reader/byte_scan.h"

namespace reader {

// A number token whose value lies beyond the range of a double; `Token` is the token as written.
struct NumberRangeFailure {
  std::string Token;
};

// Where a number token ends, and whether its value is within the range of a double. A token
// other than zero written with a point, no exponent and at most 15 digits in all is also given
// as it is written: its value is exactly `digits` / 10^`places`, with `places` (1 to 15) the
// digits after the point. Every other token has `places` 0.
struct NumberAt {
  const char* end;
  bool in_range;
  std::uint32_t places = 0;
  std::uint64_t digits = 0;
};

namespace number_detail {

// Every power of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Up to this many significant decimal digits fit a double's 53-bit significand exactly.
inline constexpr std::size_t kExactDigits = 15;

inline bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// Eight bytes of text as one word, the first byte lowest.
inline std::uint64_t LoadEight(const char* at) {
  return scan::LoadLittle64(reinterpret_cast<const scan::Byte*>(at));
}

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

inline constexpr std::uint64_t kTenPowers[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};

// Reads a run of digits into `digits` (which wraps for runs too long to be used), eight bytes at
// a time while eight are there: the run's end is found in the word rather than byte by byte,
// so where it ends costs no mispredicted branch.
[[gnu::always_inline]] inline const char* ReadDigits(const char* at, const char* end,
                                                     std::uint64_t& digits) {
  while (end - at >= 8) {
    const std::uint64_t word = LoadEight(at);
    const unsigned n = LeadingDigits(word);
    if (n == 8) {
      digits = digits * 100000000 + EightDigitsValue(word);
      at += 8;
      continue;
    }
    if (n != 0) digits = digits * kTenPowers[n] + LeadingDigitsValue(word, n);
    return at + n;
  }
  while (at < end && IsDigit(*at)) digits = digits * 10 + static_cast<unsigned>(*at++ - '0');
  return at;
}

// Where a token ends, and whether it is in range, from the out-of-line rest of a conversion: two
// words, returned in registers.
struct NumberEnd {
  const char* end;
  bool in_range;
};

// The rest of DecodeNumberAt, for tokens with an exponent or more than 15 digits: `at` is where
// the digits of the integer part and the fraction end; `digits` is their value when there are
// `count` <= 19 of them, `fraction` of them after the point.
NumberEnd DecodeNumberRest(const char* start, const char* at, const char* end, std::uint64_t digits,
                           std::size_t count, std::size_t fraction, double& out);

}  // namespace number_detail

namespace number_detail {

// The one pass of DecodeNumberAt and ReadNumberToken over a number token's bytes. With
// `kCheckGrammar`, bytes that do not begin a well-formed token give an end of nullptr; without,
// the token is taken to be one.
template <bool kCheckGrammar>
[[gnu::always_inline]] inline NumberAt ReadNumberText(const char* at, const char* end,
                                                      double& out) {
  constexpr NumberAt kNotWellFormed{nullptr, false};
  const char* const start = at;
  const bool negative = at < end && *at == '-';
  at += negative ? 1 : 0;
  if constexpr (kCheckGrammar) {
    if (at == end || !IsDigit(*at)) return kNotWellFormed;
  }
  std::uint64_t digits = 0;  // wraps for long tokens, which do not use it
  const char* const first_digit = at;
  at = ReadDigits(at, end, digits);
  std::size_t count = static_cast<std::size_t>(at - first_digit);
  if constexpr (kCheckGrammar) {
    if (*first_digit == '0' && count != 1) return kNotWellFormed;  // a leading zero
  }
  std::size_t fraction = 0;
  if (at < end && *at == '.') {
    const char* const first_fraction = ++at;
    at = ReadDigits(at, end, digits);
    fraction = static_cast<std::size_t>(at - first_fraction);
    if constexpr (kCheckGrammar) {
      if (fraction == 0) return kNotWellFormed;
    }
    count += fraction;
  }
  const bool has_exponent = at < end && (*at | 0x20) == 'e';
  // (The fraction is part of the count; bounding it too bounds the table lookup for any reader.)
  if (count <= kExactDigits && fraction <= kExactDigits && !has_exponent) [[likely]] {
    double value = static_cast<double>(digits);
    if (fraction != 0) value /= kExactPowersOfTen[fraction];
    // The sign set on the (non-negative) value without a branch on it: "-0" is negative zero.
    out = std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) |
                                (static_cast<std::uint64_t>(negative) << 63));
    return {at, true, static_cast<std::uint32_t>(digits != 0 ? fraction : 0), digits};
  }
  if constexpr (kCheckGrammar) {
    if (has_exponent) {
      const char* first_exponent_digit = at + 1;
      if (first_exponent_digit < end &&
          (*first_exponent_digit == '+' || *first_exponent_digit == '-')) {
        ++first_exponent_digit;
      }
      if (first_exponent_digit == end || !IsDigit(*first_exponent_digit)) return kNotWellFormed;
    }
  }
  const NumberEnd rest = DecodeNumberRest(start, at, end, digits, count, fraction, out);
  return {rest.end, rest.in_range};
}

}  // namespace number_detail

// Converts the number token that starts at `at` in an accepted document (which ends at `end`) to
// the nearest double, ties to even, in one pass over its bytes; `out` gets the value when it is
// in range and is left unchanged otherwise. Underflow gives the nearest subnormal or a zero with
// the token's sign; only overflow is out of range. Every number conversion goes through here or
// through ReadNumberToken, which share their pass.
//
// Tokens of at most 15 digits without an exponent, most numbers in configuration documents, are
// exact integers scaled by one exact power of ten: a single correctly rounded division gives the
// nearest double. Others of at most 19 digits are converted by the Eisel-Lemire method; longer
// ones, and values that are subnormal or too large, by the standard library's conversion.
[[gnu::always_inline]] inline NumberAt DecodeNumberAt(const char* at, const char* end,
                                                      double& out) {
  return number_detail::ReadNumberText<false>(at, end, out);
}

// Reads and converts, in one pass, the number token that starts at `at` (a minus sign or a digit,
// before `end`) in a document that ends at `end`, as the reader's grammar and DecodeNumberAt
// would. Returns DecodeNumberAt's answer when the bytes there begin a well-formed token; else
// `end` is nullptr, and the reader reads them itself to report what is wrong. A token ends, as in
// the grammar, at the first byte that cannot continue it.
[[gnu::always_inline]] inline NumberAt ReadNumberToken(const char* at, const char* end,
                                                       double& out) {
  return number_detail::ReadNumberText<true>(at, end, out);
}

// Converts one number token of an accepted document, as DecodeNumberAt does; a value beyond the
// range of a double gives a failure that holds the token. A string that is not a number token
// is refused the same way rather than given an invented value.
std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token);

}  // namespace reader

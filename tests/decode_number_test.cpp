#include "reader/decode_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <optional>
#include <string>
#include <variant>

namespace {

// Results are compared as bit patterns because == treats -0.0 and 0.0 as equal, which would hide a
// lost sign.
std::uint64_t Bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

std::string Zeros(std::size_t count) {
  return std::string(count, '0');
}

// Decimal digits (most significant first) of `digits` times `factor`.
std::string MultiplyDecimal(const std::string& digits, std::uint32_t factor) {
  // Schoolbook multiplication from the last digit: "125" times 5 gives 25 (write 5, carry 2), then
  // 12 (write 2, carry 1), then 6, so "625". A carry left after the first digit can be larger than
  // 9, so it is put in front one digit at a time.
  std::string product(digits.size(), '0');
  std::uint64_t carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const std::uint64_t v = static_cast<std::uint64_t>(digits[i] - '0') * factor + carry;
    product[i] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  while (carry != 0) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return product;
}

// Exponent 0 gives "1". The result is exact at any size, which a floating-point power would not
// be.
std::string PowerDigits(std::uint32_t base, int exponent) {
  std::string digits = "1";
  for (int i = 0; i < exponent; ++i) digits = MultiplyDecimal(digits, base);
  return digits;
}

// The digits of a positive integer minus one.
std::string DecrementDecimal(std::string digits) {
  // Borrows from the right: in "1000" the zeros become nines and the 1 drops to 0, giving "0999",
  // and the leading zero is then removed. The borrow loop has no bound of its own, so the input
  // needs a nonzero digit. "1" becomes "0", which the size test keeps from being erased to
  // nothing.
  std::size_t i = digits.size();
  while (digits[--i] == '0') digits[i] = '9';
  --digits[i];
  if (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return digits;
}

// 2^1024 - 2^970 = 2^970 (2^27 - 1)(2^27 + 1): from here up a value rounds to infinity.
std::string OverflowBoundary() {
  // The two factors multiply to 2^54 - 1, which does not fit the 32-bit factor of MultiplyDecimal,
  // so they are applied one after the other.
  return MultiplyDecimal(MultiplyDecimal(PowerDigits(2, 970), (1u << 27) - 1), (1u << 27) + 1);
}

// 2^-1075 written exactly: 5^1075 x 10^-1075. Half the least subnormal.
std::string HalfLeastSubnormalDigits() {
  return PowerDigits(5, 1075);
}

// 1 + 2^-53, exactly halfway between 1 and the next double up; and 1 + 3 x 2^-53, halfway
// between the next two.
const std::string kHalfwayAboveOne = "1.00000000000000011102230246251565404236316680908203125";
// The neighbours here are 1 + 2^-52, whose significand is odd, and 1 + 2^-51, whose significand is
// even, so this tie goes up while the tie just above 1 goes down.
const std::string kHalfwayAboveOneOdd = "1.00000000000000033306690738754696212708950042724609375";

// `digits` padded on the right to `total` characters with `fill`, then `last`.
std::string PadTo(const std::string& digits, std::size_t total, char last) {
  // The padding is made of zeros, and `total` must be greater than digits.size(), since the
  // subtraction is unsigned. The count includes the decimal point: a total of 1001 characters
  // means 1000 digits.
  return digits + std::string(total - digits.size() - 1, '0') + last;
}

// The tables derive tokens from these helpers, so the helpers are first held to values known
// independently, such as 2^64.
TEST(DecimalHelperTest, ComputesKnownValues) {
  EXPECT_EQ(PowerDigits(2, 64), "18446744073709551616");
  EXPECT_EQ(PowerDigits(5, 3), "125");
  EXPECT_EQ(DecrementDecimal("1000"), "999");
  EXPECT_EQ(OverflowBoundary().substr(0, 20), "17976931348623158079");
  EXPECT_EQ(OverflowBoundary().size(), 309u);
  EXPECT_EQ(HalfLeastSubnormalDigits().substr(0, 12), "247032822920");
}

// The expected value is kept as bits so that a row can state the sign of a zero or an exact
// subnormal pattern.
struct ValueCase {
  std::string name;
  std::string token;
  std::uint64_t bits;
};

// GoogleTest prints a parameter through this operator. Giving the name alone keeps tokens of tens
// of thousands of characters out of the output.
std::ostream& operator<<(std::ostream& os, const ValueCase& c) {
  return os << c.name;
}

std::vector<ValueCase> ValueCases() {
  const std::string half_least = HalfLeastSubnormalDigits();
  const std::string midpoint_digits = "100000000000000011102230246251565404236316680908203125";
  // 54 digits standing for 10^53 plus 19945 zeros, then one more digit: with the exponent capped
  // at -19999 the leading digit stands for 10^0.
  const std::string capped_midpoint = midpoint_digits + Zeros(19945);
  return {
      {"Zero", "0", 0},
      {"NegativeZero", "-0", Bits(-0.0)},
      {"NegativeZeroWithFraction", "-0.0", Bits(-0.0)},
      {"NegativeZeroWithExponent", "-0e5", Bits(-0.0)},
      {"ZeroWithOverflowingExponent", "0e400", 0},
      {"ZeroWithVeryLongExponent", "0e-99999999999", 0},
      {"NegativeZeroManyDigits", "-0.0000000000000000000000000e+99999", Bits(-0.0)},
      {"LongZeroToken", "0." + Zeros(30000), 0},
      {"OneTenth", "0.1", 0x3FB999999999999AULL},
      {"UpperCaseExponent", "1E2", Bits(100.0)},
      {"PlusExponent", "1e+2", Bits(100.0)},
      {"LeadingZerosInExponent", "25e-0000002", Bits(0.25)},
      {"SmallInteger", "42", Bits(42.0)},
      {"NegativeInteger", "-17", Bits(-17.0)},
      {"FifteenDigitInteger", "999999999999999", Bits(999999999999999.0)},
      {"SixteenDigitInteger", "1234567890123456", Bits(1234567890123456.0)},
      {"BeyondTwoTo53RoundsDownToEven", "9007199254740993", Bits(9007199254740992.0)},
      {"BeyondTwoTo53RoundsUpToEven", "9007199254740995", Bits(9007199254740996.0)},
      {"TwentyDigitInteger", "12345678901234567890", Bits(12345678901234567168.0)},
      {"ShortFraction", "123.456", Bits(123.456)},
      {"NegativeScaledFraction", "-1.5e-3", Bits(-0.0015)},
      {"LargestExactPowerOfTen", "1e22", Bits(1e22)},
      {"FirstInexactPowerOfTen", "1e23", Bits(1e23)},
      {"LeadingZerosInFraction", "0.000001234", Bits(0.000001234)},
      {"FifteenDigitsAtTheLeastNormals", "2.22507385850721e-308", Bits(2.22507385850721e-308)},
      {"FifteenDigitsAtTheLargest", "-1.79769313486231e308", Bits(-1.79769313486231e308)},
      {"FifteenDigitsScaledUp", "123456789012345e+200", Bits(123456789012345e+200)},
      {"FifteenDigitsAfterZerosScaledDown", "-0.000999999999999999e-100",
       Bits(-0.000999999999999999e-100)},
      // More than 19 digits in all, of which 17 or 19 are significant.
      {"SeventeenDigitsAfterFourZeros", "-0.00026975143546211942", Bits(-0.00026975143546211942)},
      {"NineteenDigitsAfterZeros", "0.0001234567890123456789e3", Bits(0.1234567890123456789)},
      {"TwentyFourDigitsAfterZeros", "0.000123456789012345678901234",
       Bits(0.000123456789012345678901234)},
      {"LargestDouble", "1.7976931348623157e308", Bits(DBL_MAX)},
      {"JustBelowOverflowBoundary", DecrementDecimal(OverflowBoundary()), Bits(DBL_MAX)},
      {"SmallestNormal", "2.2250738585072014e-308", 0x0010000000000000ULL},
      {"LargestSubnormal", "2.2250738585072011e-308", 0x000FFFFFFFFFFFFFULL},
      {"Subnormal", "2.5e-310", Bits(2.5e-310)},
      {"LeastSubnormal", "5e-324", 1},
      {"TwoEMinus324RoundsToZero", "2e-324", 0},
      {"ThreeEMinus324RoundsToLeastSubnormal", "3e-324", 1},
      {"NegativeLeastSubnormal", "-3e-324", Bits(-0.0) | 1},
      {"UnderflowToZero", "1e-400", 0},
      {"UnderflowToNegativeZero", "-1e-400", Bits(-0.0)},
      {"UnderflowWithVeryLongExponent", "-1e-99999999999999999999", Bits(-0.0)},
      {"HalfLeastSubnormalTiesToZero", half_least + "e-1075", 0},
      {"JustAboveHalfLeastSubnormal", half_least + "1e-1076", 1},
      {"ThreeHalvesLeastSubnormalTiesToEven", MultiplyDecimal(half_least, 3) + "e-1075", 2},
      {"HalfwayTiesDownToEven", kHalfwayAboveOne, Bits(1.0)},
      {"HalfwayTiesUpToEven", kHalfwayAboveOneOdd, 0x3FF0000000000002ULL},
      {"HalfwayPaddedTo1000Digits", PadTo(kHalfwayAboveOne, 1001, '0'), Bits(1.0)},
      {"JustAboveHalfwayAt1000thDigit", PadTo(kHalfwayAboveOne, 1001, '1'), 0x3FF0000000000001ULL},
      {"JustBelowHalfwayWith1000Digits",
       kHalfwayAboveOne.substr(0, kHalfwayAboveOne.size() - 1) + "4" + std::string(944, '9'),
       Bits(1.0)},
      {"ManyIntegerZerosScaledDown", "1" + Zeros(400) + "e-400", Bits(1.0)},
      {"TinyFractionScaledUp", "0." + Zeros(20000) + "1e20001", Bits(1.0)},
      {"ExponentCappedGivesTen", "1" + Zeros(20000) + "e-199990", Bits(10.0)},
      {"ExponentCappedAfterLeadingZeros", "1" + Zeros(20000) + "e-000019999123", Bits(10.0)},
      {"ExponentCappedOnFraction", "0." + Zeros(20000) + "1e199990", Bits(0.01)},
      {"ExponentCappedNegativeToken", "-1" + Zeros(20000) + "e-199990", Bits(-10.0)},
      {"ExponentCappedHalfwayTiesToEven", capped_midpoint + "0e-199990", Bits(1.0)},
      {"ExponentCappedLateDigitBreaksTie", capped_midpoint + "1e-199990", 0x3FF0000000000001ULL},
  };
}

// A token read where it stands in a document, as the loader takes it, ends right after itself
// whatever follows it, converts to what the token alone gives, and leaves the value alone when
// out of range.
void ExpectSameInPlace(const std::string& token) {
  const auto alone = reader::DecodeNumber(token);
  const double* alone_value = std::get_if<double>(&alone);
  for (const char* after : {"", ",", "]", "}", " ", "\n"}) {
    const std::string text = token + after;
    const std::optional<reader::NumberToken> read = reader::ReadNumberToken(text);
    ASSERT_TRUE(read.has_value()) << "followed by '" << after << "'";
    EXPECT_EQ(read->end, text.data() + token.size()) << "followed by '" << after << "'";
    double in_place = 12345.0;
    EXPECT_EQ(reader::DecodeNumber(*read, in_place), alone_value != nullptr);
    EXPECT_EQ(Bits(in_place), Bits(alone_value != nullptr ? *alone_value : 12345.0))
        << "followed by '" << after << "'";
  }
}

class DecodeNumberValues : public testing::TestWithParam<ValueCase> {};

TEST_P(DecodeNumberValues, GivesTheNearestDouble) {
  const ValueCase& c = GetParam();
  const auto result = reader::DecodeNumber(c.token);
  ASSERT_TRUE(std::holds_alternative<double>(result));
  EXPECT_EQ(Bits(std::get<double>(result)), c.bits);
  ExpectSameInPlace(c.token);
  // A token of at most 15 digits with a normal value gives the same from its digits and power
  // alone, as the tape holds it.
  const std::optional<reader::NumberToken> read = reader::ReadNumberToken(c.token);
  const double magnitude = std::fabs(std::get<double>(result));
  if (read->count <= 19 && read->digits != 0 && read->digits < 1000000000000000 &&
      magnitude >= DBL_MIN) {
    const std::int64_t power = read->exponent - static_cast<std::int64_t>(read->fraction);
    EXPECT_EQ(Bits(reader::DecimalValue(read->digits, power, read->negative)), c.bits);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeNumberValues, testing::ValuesIn(ValueCases()),
                         [](const testing::TestParamInfo<ValueCase>& case_info) {
                           // GoogleTest requires these suffixes to be unique within the suite and
                           // made of letters, digits or underscores, so row names must be too.
                           return case_info.param.name;
                         });

struct FailureCase {
  std::string name;
  std::string token;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) {
  return os << c.name;
}

// The overflow boundary is the midpoint between DBL_MAX and 2^1024. DBL_MAX has an odd
// significand, so the tie itself already goes to infinity, whereas the value table shows that one
// less still gives DBL_MAX. In the last two rows the exponent counts as -15000, leaving 10^5000,
// far beyond the range.
std::vector<FailureCase> FailureCases() {
  return {
      {"PositiveOverflow", "1e400"},
      {"NegativeOverflow", "-1e400"},
      {"JustAboveLargestDouble", "1.7976931348623159e308"},
      {"ExactlyAtOverflowBoundary", OverflowBoundary()},
      {"OverflowBoundaryWithFraction", OverflowBoundary() + ".0000000000000000000000000000"},
      {"PowerThreeHundredNine", "1e309"},
      {"LongIntegerOverflow", "1" + Zeros(309)},
      {"FractionScaledBeyondRange", "0.1e310"},
      {"VeryLongExponent", "1e99999999999999999999"},
      {"NegativeFiveDigitExponent", "-1e+99999"},
      {"ExponentCappedStillOverflows", "1" + Zeros(20000) + "e-150000"},
      {"LeadingZerosDoNotCountTowardTheCap", "1" + Zeros(20000) + "e-000015000"},
  };
}

class DecodeNumberFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(DecodeNumberFailures, FailWithTheTokenAsWritten) {
  const FailureCase& c = GetParam();
  const auto result = reader::DecodeNumber(c.token);
  ASSERT_TRUE(std::holds_alternative<reader::NumberRangeFailure>(result));
  // The token must come back character for character, including zeros and signs that do not affect
  // its value.
  EXPECT_EQ(std::get<reader::NumberRangeFailure>(result).Token, c.token);
  ExpectSameInPlace(c.token);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeNumberFailures, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& case_info) {
                           return case_info.param.name;
                         });

// A string that is not a number token gets no invented value.
TEST(DecodeNumberTest, RefusesWhatIsNotANumberToken) {
  // Several of these begin with a valid number, such as "1x", "1 " and "1.5e3.2": the whole text
  // has to be one token, not just a prefix.
  for (const char* text : {"", "-", "+1", ".5", "1.", "1e", "1e+", "-.5", "1x", " 1", "1 ", "0x10",
                           "inf", "nan", "1.5e3.2", "--1"}) {
    SCOPED_TRACE(text);
    const auto result = reader::DecodeNumber(text);
    ASSERT_TRUE(std::holds_alternative<reader::NumberRangeFailure>(result));
    EXPECT_EQ(std::get<reader::NumberRangeFailure>(result).Token, text);
  }
}

// Runs of digits are read eight bytes at a time: every byte value in every place of the eight
// ends the run there unless it is a digit, whatever bytes follow it, and the digits before it
// read as their value.
TEST(EightDigitsTest, FindsWhereARunEndsAndReadsItsValue) {
  using reader::number_detail::EightDigitsValue;
  using reader::number_detail::LeadingDigits;
  using reader::number_detail::LeadingDigitsValue;
  std::mt19937_64 rng(8);
  auto check = [](const char(&text)[9]) {
    unsigned expected = 0;
    while (expected < 8 && text[expected] >= '0' && text[expected] <= '9') ++expected;
    const std::uint64_t word = reader::scan::LoadLittle64(reinterpret_cast<const reader::scan::Byte*>(text));
    ASSERT_EQ(LeadingDigits(word), expected);
    if (expected == 8) {
      ASSERT_EQ(EightDigitsValue(word), std::stoul(std::string(text, 8)));
    } else if (expected != 0) {
      ASSERT_EQ(LeadingDigitsValue(word, expected), std::stoul(std::string(text, expected)));
    }
  };
  for (int place = 0; place < 8; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      for (int after = 0; after < 4; ++after) {
        char text[9] = "31415926";
        text[place] = static_cast<char>(byte);
        // Bytes after it: digits, or any bytes (those below '0' borrow, those from 0xBA carry).
        for (int i = place + 1; i < 8; ++i) {
          if (after == 1) text[i] = static_cast<char>(rng() % 256);
          if (after == 2) text[i] = static_cast<char>(i % 2 == 0 ? 0x00 : 0xFF);
          if (after == 3) text[i] = static_cast<char>(i % 2 == 0 ? '/' : ':');
        }
        SCOPED_TRACE(testing::Message()
                     << "byte " << byte << " in place " << place << ", " << after);
        check(text);
      }
    }
  }
  for (int round = 0; round < 100000; ++round) {
    const auto value = static_cast<std::uint32_t>(rng() % 100000000);
    char text[9];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(value));
    const auto cut = static_cast<std::size_t>(rng() % 9);  // 8: a whole run of eight
    if (cut < 8) text[cut] = ',';
    SCOPED_TRACE(text);
    check(text);
  }
}

// The C library's strtod is an independent correctly rounded conversion; random tokens of every
// shape must agree with it bit for bit, and overflow exactly where it gives an infinity.
TEST(DecodeNumberRandomTest, AgreesWithTheCLibrary) {
  std::mt19937_64 rng(4242);
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); };
  auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  int failures = 0;
  int subnormals = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string token;
    if (pick(2) == 0) token += '-';
    // The integer part is a lone 0 or starts with 1 to 9, so the token has no superfluous leading
    // zero.
    if (pick(4) == 0) {
      token += '0';
    } else {
      token += static_cast<char>('1' + pick(9));
      token += digits(pick(25));
    }
    if (pick(2) == 0) {
      token += '.';
      // At least one digit must follow the point, since "1." is not a number token.
      token += digits(1 + pick(25));
    }
    if (pick(3) != 0) {
      token += pick(2) == 0 ? "e" : "E";
      const int sign = pick(3);
      if (sign == 1) token += '+';
      if (sign == 2) token += '-';
      token.append(static_cast<std::size_t>(pick(3)), '0');
      // Exponents up to 359 in either direction pass both ends of the double range, and the zeros
      // before them must not change their value.
      token += std::to_string(pick(360));
    }
    SCOPED_TRACE(token);
    errno = 0;
    const double expected = std::strtod(token.c_str(), nullptr);
    const auto result = reader::DecodeNumber(token);
    ExpectSameInPlace(token);
    // Overflow alone counts as a failure. A token too small for a double gives a subnormal or a
    // signed zero, which is compared as a value.
    if (std::isinf(expected)) {
      ASSERT_TRUE(std::holds_alternative<reader::NumberRangeFailure>(result));
      ++failures;
    } else {
      ASSERT_TRUE(std::holds_alternative<double>(result));
      ASSERT_EQ(Bits(std::get<double>(result)), Bits(expected));
      if (expected != 0 && std::fabs(expected) < DBL_MIN) ++subnormals;
    }
  }
  // The draw reaches both ends of the range.
  EXPECT_GT(failures, 0);
  EXPECT_GT(subnormals, 0);
}

// Tokens exactly halfway between two neighbouring doubles, which short tokens reach only from
// 2^52 up: integers between doubles 2 or more apart, and halves between doubles 1 apart, as
// plain digits and with an exponent. Each gives the neighbour with the even significand.
TEST(DecodeNumberRandomTest, HalfwayTokensRoundToEven) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 20000; ++round) {
    const int exponent = 52 + static_cast<int>(rng() % 11);  // 2^52 to 2^63
    // The shift leaves 53 random bits and the OR sets the top one, so the significand has full
    // width and converts to double exactly. Scaling by 2^(exponent - 52) makes that power of two
    // the gap to the next double.
    const double below =
        std::ldexp(static_cast<double>((rng() >> 11) | (std::uint64_t{1} << 52)), exponent - 52);
    const double above = std::nextafter(below, INFINITY);
    // Adjacent positive doubles have consecutive bit patterns, so exactly one of the two ends in a
    // 0 bit.
    const double even = (Bits(below) & 1) == 0 ? below : above;
    // The midpoint's digits and how many of them come before the point.
    std::string digits;
    std::size_t whole = 0;
    // For 2^52 the digits are "45035996273704965" with 16 of them before the point, which reads as
    // 4503599627370496.5.
    if (exponent == 52) {  // neighbours 1 apart: the midpoint ends in .5
      digits = std::to_string(static_cast<std::uint64_t>(below)) + "5";
      whole = digits.size() - 1;
    } else {
      const auto low = static_cast<std::uint64_t>(below);
      // The gap is an even integer from exponent 53 up, so halving it is exact: 9007199254740992
      // and 9007199254740994 give 9007199254740993.
      digits = std::to_string(low + (static_cast<std::uint64_t>(above) - low) / 2);
      whole = digits.size();
    }
    const std::string plain =
        whole == digits.size() ? digits : digits.substr(0, whole) + "." + digits.substr(whole);
    // Four spellings of one value. The last has exponent -1 when the midpoint ends in .5 and -0
    // when it is whole.
    const std::string forms[] = {
        plain,
        plain + "e0",
        "0." + digits + "e" + std::to_string(whole),
        digits + "e-" + std::to_string(digits.size() - whole),
    };
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      const auto result = reader::DecodeNumber(form);
      ASSERT_TRUE(std::holds_alternative<double>(result));
      ASSERT_EQ(Bits(std::get<double>(result)), Bits(even));
      // Holding strtod to the same answer also confirms the expected neighbour worked out above.
      ASSERT_EQ(Bits(std::strtod(form.c_str(), nullptr)), Bits(even));
    }
  }
}

// Every double, written with 17 significant digits, reads back as itself.
TEST(DecodeNumberRandomTest, ShortestRoundTripOfRandomDoubles) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 20000; ++round) {
    // Random bits spread over all exponents and both signs. Infinities and NaNs are skipped
    // because no number token spells them.
    const double value = std::bit_cast<double>(rng());
    if (!std::isfinite(value)) continue;
    char text[40];
    // One digit before the point and 16 after it make 17, enough to tell any double from its
    // neighbours. The longest such text has 24 characters, well within the buffer.
    std::snprintf(text, sizeof text, "%.16e", value);
    SCOPED_TRACE(text);
    const auto result = reader::DecodeNumber(text);
    ASSERT_TRUE(std::holds_alternative<double>(result));
    ASSERT_EQ(Bits(std::get<double>(result)), Bits(value));
  }
}

}  // namespace

// The text form of values and lines: numbers, every kind of value at any depth, map order and
// the one-write line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/load_configuration.h"
#include "model/value_tape.h"
#include "reader/decode_number.h"
#include "render/append_number.h"
#include "render/append_value.h"
#include "render/print_line.h"

namespace {

std::string NumberText(double number) {
  render::LineBuffer line;
  render::AppendNumber(line, number);
  return std::string(line.view());
}

std::string RowsLine(const std::string& document, platform::WriteResult* result = nullptr);

struct NumberCase {
  const char* token;
  const char* text;
};

class WorkedNumbers : public ::testing::TestWithParam<NumberCase> {};

// The double a token converts to prints as expected, and so does the token in a zone row,
// whichever form the tape holds it in.
TEST_P(WorkedNumbers, PrintAsExpected) {
  auto decoded = reader::DecodeNumber(GetParam().token);
  ASSERT_TRUE(std::holds_alternative<double>(decoded));
  EXPECT_EQ(NumberText(std::get<double>(decoded)), GetParam().text);
  EXPECT_EQ(RowsLine(std::string(R"({"zone":{"keys":[],"rows":[)") + GetParam().token + "]}}"),
            std::string(GetParam().text) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkedNumbers,
    ::testing::Values(
        NumberCase{"0", "0"}, NumberCase{"-0", "-0"}, NumberCase{"1", "1"}, NumberCase{"1.0", "1"},
        NumberCase{"-1", "-1"}, NumberCase{"12.50", "12.5"}, NumberCase{"0.5", "0.5"},
        NumberCase{"-2.5", "-2.5"}, NumberCase{"0.1", "0.1"}, NumberCase{"1E2", "100"},
        NumberCase{"100000", "100000"}, NumberCase{"123456", "123456"},
        NumberCase{"999999", "999999"}, NumberCase{"1000000", "1e+06"},
        NumberCase{"1234567", "1.234567e+06"}, NumberCase{"4.2e6", "4.2e+06"},
        NumberCase{"123456.7", "123456.7"}, NumberCase{"1234567.8", "1.2345678e+06"},
        NumberCase{"123456789", "1.23456789e+08"}, NumberCase{"1e21", "1e+21"},
        NumberCase{"1e100", "1e+100"}, NumberCase{"1.5e300", "1.5e+300"},
        NumberCase{"0.001", "0.001"}, NumberCase{"0.0001", "0.0001"},
        NumberCase{"0.000123", "0.000123"}, NumberCase{"0.00001", "1e-05"},
        NumberCase{"0.0000125", "1.25e-05"}, NumberCase{"-0.000001", "-1e-06"},
        NumberCase{"3.14159265358979323846", "3.141592653589793"},
        NumberCase{"0.30000000000000004", "0.30000000000000004"},
        NumberCase{"9007199254740993", "9.007199254740992e+15"},
        NumberCase{"1.7976931348623157e308", "1.7976931348623157e+308"},
        NumberCase{"2.5e-310", "2.5e-310"}, NumberCase{"5e-324", "5e-324"},
        NumberCase{"-0.0e99", "-0"}, NumberCase{"-1e-400", "-0"}, NumberCase{"10e-1", "1"},
        NumberCase{"1e0", "1"},
        // Trailing zeros, and exponents that move the point across both bounds.
        NumberCase{"0.00012300", "0.000123"}, NumberCase{"-12.500e0", "-12.5"},
        NumberCase{"1.5e-5", "1.5e-05"}, NumberCase{"12.3e-6", "1.23e-05"},
        NumberCase{"1e-4", "0.0001"}, NumberCase{"10e-5", "0.0001"}, NumberCase{"100e-7", "1e-05"},
        NumberCase{"0.0000999", "9.99e-05"}, NumberCase{"123e3", "123000"},
        NumberCase{"99999.9e1", "999999"}, NumberCase{"9.999999e5", "999999.9"},
        NumberCase{"0.999999e6", "999999"}, NumberCase{"12345.6e2", "1.23456e+06"},
        NumberCase{"1.00e+100", "1e+100"}, NumberCase{"3000000000.0", "3e+09"},
        NumberCase{"-3000000000.5", "-3.0000000005e+09"},
        NumberCase{"123456789012345e-20", "1.23456789012345e-06"},
        NumberCase{"-0.000000000000001", "-1e-15"},
        // 15 significant digits against 16 and 17.
        NumberCase{"0.123456789012345", "0.123456789012345"},
        NumberCase{"0.1234567890123456", "0.1234567890123456"},
        NumberCase{"9007199254740993.0", "9.007199254740992e+15"},
        NumberCase{"0.100000000000000000001", "0.1"},
        // Three-digit exponents, and both ends of the normal doubles: below the
        // least normal, 15 digits read as a subnormal of fewer digits' precision.
        NumberCase{"1e-100", "1e-100"}, NumberCase{"-1.25e-300", "-1.25e-300"},
        NumberCase{"1e308", "1e+308"}, NumberCase{"1.7976931348623e308", "1.7976931348623e+308"},
        NumberCase{"2.2250738585073e-308", "2.2250738585073e-308"},
        NumberCase{"2.2250738585072e-308", "2.2250738585072e-308"},
        NumberCase{"1.23456789012345e-315", "1.23456789e-315"},
        NumberCase{"4.9406564584124e-324", "5e-324"}));

// Doubles of the kinds documents hold and of the kinds that are hard to print: any bit pattern,
// integers up to and past 2^53, short decimals from 10^-10 to 10^16, and subnormals.
double DrawNumber(std::mt19937_64& random, int kind) {
  switch (kind % 5) {
    case 0:
      return std::bit_cast<double>(random());
    case 1:
      return static_cast<double>(random() >> (random() % 64));
    case 2: {  // up to 15 digits with up to 9 decimals
      auto integer = static_cast<double>(random() % 1000000000000000ULL);
      return integer / std::pow(10.0, static_cast<double>(random() % 10));
    }
    case 3:  // up to five digits, scaled across the ranges of both forms
      return static_cast<double>(random() % 100000) *
             std::pow(10.0, static_cast<int>(random() % 27) - 15);
    default:
      return std::bit_cast<double>(random() >> 12);  // a subnormal
  }
}

// Any double prints in the fixed or scientific form its exponent calls for, and reads back to the
// same bits through both the tool's own conversion and the C library's.
TEST(NumberText, RoundTripsAndFollowsTheLayoutForRandomDoubles) {
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 1000000; ++i) {
    double number = DrawNumber(random, i);
    if (!std::isfinite(number)) continue;
    if (random() % 2 == 0) number = -number;
    std::string text = NumberText(number);
    auto decoded = reader::DecodeNumber(text);
    ASSERT_TRUE(std::holds_alternative<double>(decoded)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(decoded)),
              std::bit_cast<std::uint64_t>(number))
        << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(number))
        << text;
    double magnitude = std::fabs(number);
    bool scientific = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e6);
    ASSERT_EQ(text.find('e') != std::string::npos, scientific) << text;
    if (scientific) {
      std::size_t e = text.find('e');
      ASSERT_NE(text[e - 1], '0') << text;
      ASSERT_NE(text[e - 1], '.') << text;
      ASSERT_GE(text.size() - e, 4u) << text;  // e, sign, at least two digits
    }
  }
}

// Significant digits (trailing zeros dropped) and the point p, as in 0.d1...dn x 10^p.
struct Shortest {
  std::string digits;
  int point;
  bool operator==(const Shortest&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shortest& s) {
  return os << s.digits << " point " << s.point;
}

// `digits` x 10^scale, with leading and trailing zeros dropped.
Shortest Normalised(std::string digits, int scale) {
  const std::size_t first = digits.find_first_not_of('0');
  digits.erase(0, first);
  const int point = static_cast<int>(digits.size()) + scale;
  digits.erase(digits.find_last_not_of('0') + 1);
  return {digits, point};
}

// Reads with from_chars: the C library's strtod as the Windows build's tests run it reads some
// 16-digit decimals wrongly (3.839223843572815e-239 as 2^-792).
double Read(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool ReadsBack(const std::string& digits, int scale, double magnitude) {
  return Read(digits + "e" + std::to_string(scale)) == magnitude;
}

// The digits of `magnitude` of length n that read back, the nearer first, by trial: printf's
// %.*e rounds to the nearest n-digit decimal (an exact tie to the even digit); if that one does
// not read back, the n-digit decimal on the other side of the magnitude is the only other
// candidate.
std::optional<Shortest> DigitsOfLength(double magnitude, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", n - 1, magnitude);
  std::string digits;
  const char* at = text;
  for (; *at != 'e'; ++at) {
    if (*at != '.') digits += *at;
  }
  const int scale = std::atoi(at + 1) - (n - 1);
  if (ReadsBack(digits, scale, magnitude)) return Normalised(digits, scale);
  // The nearest was below the magnitude when it reads as a smaller double: step up, else down.
  const bool up = Read(text) < magnitude;
  std::size_t i = digits.size();
  if (up) {
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  } else {
    while (digits[i - 1] == '0') digits[--i] = '9';
    --digits[i - 1];
  }
  if (ReadsBack(digits, scale, magnitude)) return Normalised(digits, scale);
  return std::nullopt;
}

// The shortest digits that read back, found by a search over lengths: when n digits suffice, so
// do n + 1 (append a zero), so the least length is found by bisection.
Shortest SearchShortest(double magnitude) {
  int low = 1;
  int high = 17;  // 17 digits always suffice
  while (low < high) {
    const int middle = (low + high) / 2;
    if (DigitsOfLength(magnitude, middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return *DigitsOfLength(magnitude, low);
}

Shortest DigitsOf(double magnitude) {
  const render::DecimalDigits d = render::ShortestDigits(magnitude);
  return {std::string(d.digits, static_cast<std::size_t>(d.count)), d.point};
}

// The printed digits are the shortest that read back, the nearest of them to the exact value,
// as a search by trial that shares no code with the printer finds them: for every power of
// two (where the doubles below are spaced half as far as those above) and for random doubles of
// every kind.
TEST(NumberText, ShortestDigitsMatchAnIndependentSearch) {
  for (int e = -1074; e <= 1023; ++e) {
    const double power = std::ldexp(1.0, e);
    ASSERT_EQ(DigitsOf(power), SearchShortest(power)) << "2^" << e;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::fabs(DrawNumber(random, i));
    if (!std::isfinite(magnitude) || magnitude == 0) continue;
    ASSERT_EQ(DigitsOf(magnitude), SearchShortest(magnitude)) << std::hexfloat << magnitude;
  }
}

// Doubles whose shortest digits number 7 to 10 or 15 to 17, around the eight- and sixteen-digit
// borders where the digits may be split, with their trailing zeros ending at each border, against
// the same independent search.
TEST(NumberText, ShortestDigitsAtTheEightAndSixteenDigitBorders) {
  const char* const tokens[] = {
      "1234567",           "12345678",          "123456789",          "1234567891",
      "10000000",          "100000000",         "120000000",          "123456780",
      "1000000000000000",  "10000000000000000", "12345678000000000",  "12345678900000000",
      "123456789012345",   "1234567890123456",  "12345678901234567",  "1234567800000001",
      "9007199254740993",  "99999999",          "999999999",          "9999999999999998",
      "0.12345678",        "0.123456789",       "1.2345678901234567", "1.0000000000000002",
      "98765432.1",        "4.9406564584124654e-324", "1.7976931348623157e308",
  };
  for (const char* token : tokens) {
    for (const char* scale : {"", "e-20", "e-8", "e8", "e20"}) {
      std::string text = token;
      if (text.find('e') == std::string::npos) text += scale;
      const double magnitude = std::strtod(text.c_str(), nullptr);
      ASSERT_TRUE(std::isfinite(magnitude) && magnitude > 0) << text;
      EXPECT_EQ(DigitsOf(magnitude), SearchShortest(magnitude)) << text;
    }
  }
}

TEST(NumberText, ShortestDigitsOfTheMagnitude) {
  render::DecimalDigits d = render::ShortestDigits(0.000123);
  EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), "123");
  EXPECT_EQ(d.point, -3);
  d = render::ShortestDigits(1234567.8);
  EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), "12345678");
  EXPECT_EQ(d.point, 7);
  d = render::ShortestDigits(0.0);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.point, 0);
}

// Digit counts and digits at both sides of every power of ten a 64-bit integer holds, and of
// random numbers of every length; nothing before the digits or past the last of them changes.
TEST(NumberText, IntegerDigitsAtEveryPowerOfTenAndOfEveryLength) {
  std::vector<std::uint64_t> numbers = {0, UINT64_MAX};
  for (std::uint64_t power = 1;; power *= 10) {
    numbers.insert(numbers.end(), {power - 1, power, power + 1, 2 * power - 1, 9 * power});
    if (power > UINT64_MAX / 10) break;
  }
  std::mt19937_64 random(16);
  for (int i = 0; i < 20000; ++i) numbers.push_back(random() >> (random() % 64));
  for (std::uint64_t n : numbers) {
    const std::string expected = std::to_string(n);
    const int length = render::DecimalLength(n);
    ASSERT_EQ(length, static_cast<int>(expected.size())) << n;
    std::string text(40, '#');
    render::WriteDigits(text.data() + 4, length, n);
    EXPECT_EQ(text.substr(4, expected.size()), expected);
    EXPECT_EQ(text.substr(0, 4), "####") << n;
    const std::size_t written = 4 + expected.size();
    EXPECT_EQ(text.substr(written), std::string(40 - written, '#')) << n;
  }
}

// Prints the zone rows of `document` as PrintLine writes them, to a file.
std::string RowsLine(const std::string& document, platform::WriteResult* result) {
  model::Orvane record;
  auto failure = model::LoadConfiguration(document, record);
  EXPECT_FALSE(failure) << (failure ? model::FailureText(*failure) : "");
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  static const model::ValueList kNoRows;
  platform::WriteResult written = render::PrintLine(platform::Stream(fileno(file)),
                                                    record.Zone.Rows ? *record.Zone.Rows : kNoRows);
  if (result != nullptr) *result = written;
  std::string line(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(line.data(), 1, line.size(), file), line.size());
  std::fclose(file);
  return line;
}

// One zone row, a list of the number `tokens`, prints each as AppendNumber prints the double it
// converts to.
void ExpectRowOfNumbersPrintsAsAppendNumber(const std::vector<std::string>& tokens) {
  std::string rows = "[";
  std::string expected;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i != 0) {
      rows += ',';
      expected += ' ';
    }
    rows += tokens[i];
    expected += NumberText(std::strtod(tokens[i].c_str(), nullptr));
  }
  rows += "]";
  EXPECT_EQ(RowsLine(R"({"zone":{"keys":[],"rows":)" + rows + "}}"), expected + "\n");
}

// Numbers held as integers take their own path to the line; they print as AppendNumber prints
// the same number, on both sides of where the form turns to scientific.
TEST(NumberText, IntegersInALinePrintAsAppendNumberDoes) {
  std::vector<std::int64_t> numbers = {0, 2147483647, -2147483648LL, 2147483648LL};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (std::int64_t n : {power - 1, power, power + 1, 9 * power}) {
      numbers.push_back(n);
      numbers.push_back(-n);
    }
  }
  std::vector<std::string> tokens;
  for (std::int64_t n : numbers) tokens.push_back(std::to_string(n));
  ExpectRowOfNumbersPrintsAsAppendNumber(tokens);
}

// Numbers written with a point and at most 15 digits are held as written and printed from their
// digits, without a search; they print as AppendNumber prints the double they convert to. The
// tokens cover every count of places, trailing zeros, both sides of each change of form, values
// that are integers (held as integers or, beyond int32, as written), negative zero, and tokens
// just too long to be held as written; then random ones of every length.
TEST(NumberText, NumbersWrittenWithAPointPrintAsAppendNumberDoes) {
  std::vector<std::string> tokens = {"1.5",
                                     "-1.5",
                                     "1.50",
                                     "0.5",
                                     "-0.0",
                                     "0.000",
                                     "2.0",
                                     "-2.000",
                                     "3000000000.0",
                                     "-3000000000.5",
                                     "0.0001",
                                     "0.00001",
                                     "0.000123",
                                     "0.0000999",
                                     "999999.9",
                                     "999999.99999",
                                     "1000000.5",
                                     "100000.0",
                                     "123456.7",
                                     "1234567.8",
                                     "0.1",
                                     "0.2",
                                     "0.3",
                                     "0.7",
                                     "9.999999999999",
                                     "0.000000000000001",
                                     "999999999999999.9",
                                     "99999999999999.9",
                                     "12345678901234.5",
                                     "1234567890123.45",
                                     "0.123456789012345",
                                     "-0.123456789012345",
                                     "0.1234567890123456",
                                     "12345678901234.56",
                                     "4503599627370495.5",
                                     "1.000000000000000",
                                     "10.00000000000000"};
  std::mt19937_64 random(11);
  for (int i = 0; i < 3000; ++i) {
    const int length = 1 + static_cast<int>(random() % 16);  // 16: not held as written
    const int places = 1 + static_cast<int>(random() % static_cast<unsigned>(length));
    std::string digits;
    for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
    // No leading zero before the point, but a zero alone.
    const auto point = static_cast<std::size_t>(length - places);
    std::size_t first = 0;
    while (first + 1 < point && digits[first] == '0') ++first;
    std::string token = (random() & 1) != 0 ? "-" : "";
    if (point == 0) token += '0';
    token.append(digits, first, point - first);
    token += '.';
    token.append(digits, point);
    tokens.push_back(token);
  }
  ExpectRowOfNumbersPrintsAsAppendNumber(tokens);
}

// The shortest digits of a double by the standard library's own search, which shares no code
// with the printer.
Shortest LibraryShortest(double magnitude) {
  char text[64];
  const char* end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
  std::string digits;
  const char* at = text;
  for (; *at != 'e'; ++at) {
    if (*at != '.') digits += *at;
  }
  const int exponent = std::atoi(std::string(at + 1, end).c_str());
  return Normalised(digits, exponent - (static_cast<int>(digits.size()) - 1));
}

// A random number token of the kinds the tape holds by its digits and of those next to them:
// 1 to 17 significant digits, trailing zeros, leading zeros after the point, the point anywhere
// or nowhere, and an exponent (up to 330 either way) or none.
std::string DrawToken(std::mt19937_64& random) {
  const int significant = 1 + static_cast<int>(random() % 17);
  std::string digits(1, static_cast<char>('1' + random() % 9));
  for (int d = 1; d < significant; ++d) digits += static_cast<char>('0' + random() % 10);
  digits.append(random() % 4 == 0 ? random() % 4 : 0, '0');
  std::string token = random() % 2 == 0 ? "-" : "";
  const std::size_t before_point = random() % (digits.size() + 1);
  if (before_point == 0) {
    token += "0.";
    token.append(random() % 6, '0');
    token += digits;
  } else {
    token.append(digits, 0, before_point);
    if (before_point < digits.size()) token += '.' + digits.substr(before_point);
  }
  if (random() % 2 == 0) {
    const int exponent = static_cast<int>(random() % 661) - 330;
    token += random() % 2 == 0 ? "e" : "E";
    if (exponent >= 0 && random() % 2 == 0) token += '+';
    token += std::to_string(exponent);
  }
  return token;
}

// A token of at most 15 significant digits whose double is normal and no int32 is held by its
// digits, and these (trailing zeros dropped) are the shortest digits of its double: they are the
// standard library's shortest digits of it, print as the search prints the double, and read back
// from the tape as the same double. Every other token is held as an integer or a double.
TEST(NumberText, ShortDecimalsAreTheirOwnShortestDigits) {
  std::mt19937_64 random(20270103);
  int held_as_written = 0;
  for (int i = 0; i < 2000000; ++i) {
    const std::string token = DrawToken(random);
    const std::optional<reader::NumberToken> read = reader::ReadNumberToken(token);
    ASSERT_TRUE(read.has_value()) << token;
    double number = 0;
    if (!reader::DecodeNumber(*read, number)) continue;  // beyond the range of a double
    std::uint8_t tape[model::tape::kMaxNumberSize];
    model::tape::WriteNumber(tape, number, *read);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(model::tape::ReadNumber(tape)),
              std::bit_cast<std::uint64_t>(number))
        << token;

    std::string digits;
    for (const char c : token.substr(0, token.find_first_of("eE"))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    const Shortest written =
        Normalised(digits, static_cast<int>(read->exponent) - static_cast<int>(read->fraction));
    const bool is_int32 = number == std::trunc(number) && number >= -2147483648.0 &&
                          number <= 2147483647.0 && !(number == 0 && std::signbit(number));
    const bool short_and_normal = written.digits.size() <= 15 && std::fabs(number) >= 0x1p-1022;
    if (short_and_normal) {
      ASSERT_EQ(written, LibraryShortest(std::fabs(number))) << token;
    }
    // The tape holds the digits as written, trailing zeros too, and the reader's value of them.
    const bool fit = digits.size() - digits.find_first_not_of('0') <= 15 && read->count <= 19;
    const bool held = tape[0] == model::tape::kDecimal;
    ASSERT_EQ(held, short_and_normal && fit && !is_int32) << token;
    if (!held) continue;
    ++held_as_written;
    const model::tape::ShortDecimal decimal =
        model::tape::UnpackDecimal(model::tape::Load<std::uint64_t>(tape + 1));
    char text[render::kNumberRoom];
    const char* end = render::WriteDecimal(text, decimal.digits, decimal.power, decimal.negative);
    ASSERT_EQ(std::string(text, static_cast<std::size_t>(end - text)), NumberText(number)) << token;
  }
  EXPECT_GT(held_as_written, 500000);  // the draw reaches the form often
}

struct LineCase {
  const char* name;
  std::string rows;  // the zone rows array as written in the document
  std::string line;  // what is printed, line feed included
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(WorkedLines, PrintAsExpected) {
  EXPECT_EQ(RowsLine("{\"zone\":{\"rows\":" + GetParam().rows + "}}"), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkedLines,
    ::testing::Values(
        LineCase{"NoRows", "null", "\n"}, LineCase{"EmptyRows", "[]", "\n"},
        LineCase{"Scalars", R"([1,"two",null,true])", "1 two <nil> true\n"},
        LineCase{"TextsUnquoted", R"(["a b","c"])", "a b c\n"},
        LineCase{"TwoEmptyTexts", R"(["",""])", " \n"},
        LineCase{"EmptyTextInList", R"([["x","","y"]])", "[x  y]\n"},
        LineCase{"NestedLists", "[[1,[2,3]],[]]", "[1 [2 3]] []\n"},
        LineCase{"MapSortedByBytes", R"([{"b":1,"a":[true,null],"B":{}}])",
                 "map[B:map[] a:[true <nil>] b:1]\n"},
        LineCase{"MapNumericKeysAsBytes", R"([{"10":"x","9":"y","":0}])", "map[:0 10:x 9:y]\n"},
        LineCase{"MapAndScientific", R"([{"k":1000000},0.00001])", "map[k:1e+06] 1e-05\n"},
        LineCase{"EmptyMapInMap", R"([{"k":{}}])", "map[k:map[]]\n"},
        LineCase{"EmptyMapBeforeAnyMember", R"([{},[{}],{"a":{}}])",
                 "map[] [map[]] map[a:map[]]\n"},
        LineCase{"UnderscoreBetweenCases", R"([{"a":1,"_":2,"B":3}])", "map[B:3 _:2 a:1]\n"},
        LineCase{"NonAsciiKeysInCodePointOrder",
                 "[{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBD\xA1\":2,\"\xC3\xA9\":3,\"z\":4}]",
                 "map[z:4 \xC3\xA9:3 \xEF\xBD\xA1:2 \xF0\x9F\x98\x80:1]\n"},
        LineCase{"ControlBytesRaw", R"(["a\nb\rc\t\"\\",{"k\n":"\u0000"}])",
                 std::string("a\nb\rc\t\"\\ map[k\n:\0]\n", 19)},
        LineCase{"NilEverywhere", R"([null,[null],{"n":null}])", "<nil> [<nil>] map[n:<nil>]\n"},
        LineCase{"ListInsideMapInsideList", R"([[{"b":[1,[2]],"a":{"c":[]}},3],4])",
                 "[map[a:map[c:[]] b:[1 [2]]] 3] 4\n"},
        LineCase{"RepeatedKeyPrintsOnce", R"([{"a":1,"a":2}])", "map[a:2]\n"},
        LineCase{"KeysAlikeInTheirFirstEightBytes",
                 R"([{"abcdefghZ":1,"abcdefgh":2,"abcdefghA":3,"abcdefghA":4,"abcdefgh":5}])",
                 "map[abcdefgh:5 abcdefghA:4 abcdefghZ:1]\n"},
        LineCase{"DifferentKeysAlikeInTheirFirstEightBytes",
                 R"([{"abcdefghZ":1,"abcdefgh":2,"x":0,"abcdefghA":3}])",
                 "map[abcdefgh:2 abcdefghA:3 abcdefghZ:1 x:0]\n"},
        LineCase{"ManyKeysInNoOrder",
                 R"([{"g":7,"c":3,"i":9,"a":1,"e":5,"h":8,"b":2,"f":6,"d":4},{"b":2,"a":1}])",
                 "map[a:1 b:2 c:3 d:4 e:5 f:6 g:7 h:8 i:9] map[a:1 b:2]\n"},
        LineCase{"KeyEndingInNulAfterItsPrefix", R"([{"a\u0000":1,"":2,"a":3}])",
                 std::string("map[:2 a:3 a\0:1]\n", 17)}),
    [](const ::testing::TestParamInfo<LineCase>& c) { return std::string(c.param.name); });

// A map whose members take more than 64 KiB is printed in key order as well; so is a map beside it
// and inside it.
TEST(PrintLine, LargeMapPrintsInKeyOrder) {
  const std::string long_text(70000, 'x');
  std::string row = "{";
  std::string expected = "map[";
  for (int key = 19; key >= 0; --key) {
    row += "\"k" + std::to_string(key) + "\":" + (key == 7 ? "\"" + long_text + "\"" : "1") + ",";
  }
  row += R"("k3":{"b":2,"a":1},"k12":[true]})";
  for (const std::string key :
       {"k0",  "k1",  "k10", "k11", "k12", "k13", "k14", "k15", "k16", "k17",
        "k18", "k19", "k2",  "k3",  "k4",  "k5",  "k6",  "k7",  "k8",  "k9"}) {
    if (key != "k0") expected += ' ';
    expected += key + ":";
    expected += key == "k7"    ? long_text
                : key == "k3"  ? "map[a:1 b:2]"
                : key == "k12" ? "[true]"
                               : "1";
  }
  expected += "] map[c:3 d:4]\n";
  EXPECT_EQ(RowsLine(R"({"zone":{"rows":[)" + row + R"(,{"d":4,"c":3}]}})"), expected);
}

// A map's index takes entries of two bytes while its body, index included, fits 64 KiB, and of
// four past it: maps of three members whose body straddles that size print in key order, each
// key once, with the map after them.
TEST(PrintLine, MapsAroundTheWidthsOfTheirIndexPrintInKeyOrder) {
  // 23 bytes of members beside the text (the first b's among them), and two or four bytes of
  // index for each of the three keys: the index widens from a text of 65507 bytes on.
  for (std::size_t length = 65505; length <= 65525; ++length) {
    const std::string text(length, 'x');
    const std::string document =
        R"({"zone":{"rows":[{"b":1,"a":")" + text + R"(","c":2,"b":3},{"d":4,"c":3}]}})";
    EXPECT_EQ(RowsLine(document), "map[a:" + text + " b:3 c:2] map[c:3 d:4]\n")
        << "text of " << length << " bytes";
  }
}

// Maps of many keys, repeated or not, in the shapes that defeat a cheap signature or a comparison
// of first bytes: each loads with one member per distinct key, holding the value of its last
// occurrence, and prints each key once in ascending byte order. The sizes straddle 16 keys, 64 KiB
// of members and where the sort of its keys changes method.
namespace many_keys {

using Keys = std::vector<std::string>;

Keys Distinct(std::size_t count) {
  Keys keys;
  for (std::size_t i = 0; i < count; ++i)
    keys.push_back(std::string(1, 'k').append(std::to_string(i)));
  return keys;
}

// One length, the same first two and last two bytes.
Keys Colliding(std::size_t count) {
  Keys keys;
  char key[32];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "aa%07zuzz", i);
    keys.emplace_back(key);
  }
  return keys;
}

// Case variants of one 20-letter word, its last letters varying first.
Keys CaseVariants(std::size_t count) {
  const std::string word = "configurationsection";
  Keys keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key = word;
    for (std::size_t bit = 0; bit < key.size(); ++bit) {
      if ((i >> bit & 1) != 0)
        key[key.size() - 1 - bit] = static_cast<char>(key[key.size() - 1 - bit] - 'a' + 'A');
    }
    keys.push_back(key);
  }
  return keys;
}

// Keys that share their first 100 bytes, then a number.
Keys SharedPrefix(std::size_t count) {
  Keys keys = Distinct(count);
  for (std::string& key : keys) key.insert(0, 100, 'p');
  return keys;
}

// `keys` in the reverse order.
Keys Reversed(Keys keys) {
  std::reverse(keys.begin(), keys.end());
  return keys;
}

Keys Same(const std::string& key, std::size_t count) {
  return Keys(count, key);
}

// `keys` given `times` times over, each time in the same order.
Keys Again(const Keys& keys, std::size_t times) {
  Keys out;
  for (std::size_t t = 0; t < times; ++t) out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

// The kinds above in turn, every fourth key one given before.
Keys Mixed(std::size_t count) {
  const Keys distinct = Distinct(count);
  const Keys colliding = Colliding(count);
  const Keys variants = CaseVariants(count);
  Keys keys;
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0:
        keys.push_back(distinct[i]);
        break;
      case 1:
        keys.push_back(colliding[i]);
        break;
      case 2:
        keys.push_back(variants[i]);
        break;
      default:
        keys.push_back(keys[i / 2]);
        break;
    }
  }
  return keys;
}

// Keys of 0 to 24 pieces from a few, NUL and a two-byte character among them: many share whole
// runs of eight bytes, many are prefixes of others, and many repeat.
Keys FewPieces(std::size_t count) {
  const std::string pieces[] = {std::string(1, '\0'), "a", "\xC3\xA9", "z", "\x7F"};
  std::mt19937 random(33);
  Keys keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    const std::size_t length = random() % 25;
    for (std::size_t j = 0; j < length; ++j) key += pieces[random() % 5];
    keys.push_back(key);
  }
  return keys;
}

// Distinct keys in no order, of a letter or three and a number: their first bytes take many
// values, a few hundred keys each.
Keys Scattered(std::size_t count) {
  std::mt19937 random(7);
  Keys keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key(1 + random() % 3, 'a');
    for (char& letter : key) letter = static_cast<char>('a' + random() % 26);
    keys.push_back(key + std::to_string(i));
  }
  return keys;
}

// A key as a document writes it.
std::string Written(const std::string& key) {
  std::string out = "\"";
  for (const char c : key) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Case {
  const char* name;
  Keys keys;
  bool nested;  // the map is a member of a map in a list, rather than the row itself
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ManyKeys : public ::testing::TestWithParam<Case> {};

TEST_P(ManyKeys, LoadOneMemberPerKeyAndPrintInByteOrder) {
  const Case& c = GetParam();
  std::map<std::string, std::size_t> last;  // each key's last place
  std::string map = "{";
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    last[c.keys[i]] = i;
    if (i != 0) map += ',';
    map += Written(c.keys[i]) + ":" + std::to_string(i);
  }
  map += "}";
  std::string expected = "map[";
  for (const auto& [key, place] : last) {
    if (expected.size() != 4) expected += ' ';
    expected += key + ":" + std::to_string(place);
  }
  expected += "]";
  const std::string row = c.nested ? "[{\"m\":" + map + "}]" : map;
  if (c.nested) expected = "[map[m:" + expected + "]]";
  const std::string document = "{\"zone\":{\"rows\":[" + row + ",{\"b\":1,\"a\":2}]}}";

  model::Orvane record;
  ASSERT_FALSE(model::LoadConfiguration(document, record));
  ASSERT_TRUE(record.Zone.Rows);
  model::Value value = *record.Zone.Rows->begin();
  if (c.nested) value = (*(*value.AsList().begin()).AsMap().begin()).value;
  ASSERT_EQ(value.kind(), model::Kind::kMap);
  EXPECT_EQ(value.MemberCount(), last.size());
  std::map<std::string, std::size_t> loaded;
  std::size_t walked = 0;
  for (const model::MapEntry entry : value.AsMap()) {
    ++walked;
    ASSERT_EQ(entry.value.kind(), model::Kind::kNumber);
    loaded[std::string(entry.key)] = static_cast<std::size_t>(entry.value.AsNumber());
  }
  EXPECT_EQ(walked, last.size());
  EXPECT_TRUE(loaded == last);

  EXPECT_EQ(RowsLine(document), expected + " map[a:2 b:1]\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManyKeys,
    ::testing::Values(Case{"OneKeyTwice", Same("k", 2), false},
                      Case{"TwoKeysOneRepeated", {"b", "a", "b"}, false},
                      Case{"SeventeenKeysTwice", Again(Distinct(17), 2), false},
                      Case{"SixteenKeysReversed", Reversed(Distinct(16)), false},
                      Case{"SeventeenKeysReversed", Reversed(Distinct(17)), false},
                      Case{"SharedPrefixSeventeenReversed", Reversed(SharedPrefix(17)), false},
                      Case{"SharedPrefixEachTwiceAcross64KiB", Again(SharedPrefix(400), 2), false},
                      Case{"SharedPrefixPastTheCache", SharedPrefix(20000), true},
                      Case{"OneLongKeyAcross64KiB", Same(std::string(200, 'p'), 400), false},
                      Case{"OneKeySeventeenTimes", Same("k", 17), false},
                      Case{"OneLongKeyTwoThousandTimes", Same("configurationsection", 2000), false},
                      Case{"OneKeyThirtyThousandTimes", Same("k", 30000), false},
                      Case{"DistinctPastTheQuicksort", Distinct(1100), false},
                      Case{"DistinctPastTheIndex", Distinct(20000), false},
                      Case{"DistinctAtDepth", Distinct(40000), true},
                      Case{"CollidingEachTwice", Again(Colliding(10000), 2), false},
                      Case{"CollidingWithinTheIndex", Colliding(3000), false},
                      Case{"CaseVariants", CaseVariants(4096), false},
                      Case{"CaseVariantsPastTheCache", Again(CaseVariants(20000), 2), true},
                      Case{"Mixed", Mixed(40000), false},
                      Case{"ScatteredEachTwice", Again(Scattered(12000), 2), false},
                      Case{"FewPiecesForAQuicksort", FewPieces(600), false},
                      Case{"FewPiecesWithinTheIndex", FewPieces(1500), false},
                      Case{"FewPieces", FewPieces(30000), false},
                      Case{"FewPiecesAtDepth", FewPieces(5000), true}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

}  // namespace many_keys

TEST(PrintLine, ReportsTheBytesWrittenInOneLine) {
  platform::WriteResult result;
  std::string line = RowsLine(R"({"zone":{"rows":[1,"x"]}})", &result);
  EXPECT_EQ(line, "1 x\n");
  EXPECT_EQ(result.written, 4u);
  EXPECT_EQ(result.error, 0);
}

// The system's code for a descriptor that names no stream.
#ifdef _WIN32
constexpr int kBadStreamError = 6;  // ERROR_INVALID_HANDLE
#else
constexpr int kBadStreamError = EBADF;
#endif

TEST(PrintLine, ReportsTheStreamsFailure) {
  model::ValueList operands;
  operands.PushText("lost");
  platform::WriteResult result = render::PrintLine(platform::Stream(-1), operands);
  EXPECT_EQ(result.written, 0u);
  EXPECT_EQ(result.error, kBadStreamError);
}

// The run's messages are lines of one operand each: the validity line, then "Error unmarshal" or
// "No read file" on a line of its own.
TEST(PrintLine, MessageLinesHoldOneOperandEach) {
  struct Case {
    model::ValueList operands;
    const char* line;
  };
  Case cases[4];
  cases[0].operands.PushBoolean(true);
  cases[0].line = "true\n";
  cases[1].operands.PushBoolean(false);
  cases[1].line = "false\n";
  cases[2].operands.PushText("Error unmarshal");
  cases[2].line = "Error unmarshal\n";
  cases[3].operands.PushText("No read file");
  cases[3].line = "No read file\n";
  for (const Case& c : cases) {
    render::LineBuffer line;
    render::BuildLine(line, c.operands);
    EXPECT_EQ(line.view(), c.line);
  }
}

// Texts of every length up to past the short-copy block, each between single bytes, from the
// first byte of a fresh line to well past its first growth: the line holds exactly them.
TEST(LineBuffer, AppendsTextsOfEveryLengthExactly) {
  std::string source;
  for (int i = 0; i < 64; ++i) source += static_cast<char>('a' + i % 26);
  render::LineBuffer line;
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string_view text(source.data() + (length + round) % 24, length);
      line.Append(text);
      line.Append('|');
      expected.append(text);
      expected += '|';
      ASSERT_EQ(line.view(), expected) << "round " << round << ", length " << length;
    }
  }
}

// A line that takes its operands gives back their memory as it grows past them (here a tape of
// texts of 6 MiB, marked every 256 KiB, under a line that releases every 2 MiB): its bytes are
// those of the line of operands it only reads, and the operands are gone once it is built.
TEST(PrintLine, TakenOperandsGiveTheLineOfReadOnes) {
  model::ValueList operands;
  const std::string text(1000, 'w');
  std::size_t marked = 0;
  for (int i = 0; i < 6300; ++i) {
    const std::size_t start = operands.tape().size();
    if (start >= marked + (std::size_t{256} << 10)) {
      ASSERT_TRUE(operands.TryMarkValueStart(start));
      marked = start;
    }
    operands.PushText(text + std::to_string(i));
  }
  ASSERT_GT(operands.tape().size(), std::size_t{6} << 20);

  render::LineBuffer read;
  read.Append("head ");
  render::BuildLine(read, operands);
  render::LineBuffer taken;
  taken.Append("head ");
  render::BuildLine(taken, std::move(operands));
  EXPECT_GT(read.size(), 2 * render::kRowsReleaseInterval);
  EXPECT_TRUE(taken.view() == read.view()) << "the lines differ";
  EXPECT_TRUE(operands.empty());  // NOLINT(bugprone-use-after-move): given back whole
  EXPECT_EQ(operands.tape().capacity(), 0u);
}

// A row nested as deep as a document may go prints completely, with no recursion.
TEST(PrintLine, RowsNestedToTheLimit) {
  constexpr std::size_t kDepth = 10000 - 3;
  std::string rows = "[";
  for (std::size_t i = 0; i < kDepth; ++i) rows += i % 2 == 0 ? "[" : "{\"k\":";
  rows += "1";
  for (std::size_t i = kDepth; i-- > 0;) rows += i % 2 == 0 ? "]" : "}";
  rows += "]";
  std::string expected;
  for (std::size_t i = 0; i < kDepth; ++i) expected += i % 2 == 0 ? "[" : "map[k:";
  expected += "1";
  for (std::size_t i = kDepth; i-- > 0;) expected += "]";
  EXPECT_EQ(RowsLine("{\"zone\":{\"rows\":" + rows + "}}"), expected + "\n");
}

}  // namespace

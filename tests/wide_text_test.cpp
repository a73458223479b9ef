// The console's wide text: UTF-8 bytes to UTF-16, with U+FFFD for each byte that cannot begin a
// well-formed sequence, and pieces that never split a surrogate pair.
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the conversion table. A `std::string` built from a plain literal stops at the first
// NUL, so a row with an embedded NUL must pass explicit lengths on both sides, as NulKept does
// with 3.
struct WideCase {
  // Also becomes the suffix of the generated test's name, so it must be unique in the table and
  // hold only characters GoogleTest accepts there.
  const char* name;
  std::string bytes;
  std::u16string wide;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `WideCase`.
void PrintTo(const WideCase& c, std::ostream* os) {
  *os << c.name;
}

class WideFromUtf8Table : public testing::TestWithParam<WideCase> {};

TEST_P(WideFromUtf8Table, ConvertsExactly) {
  EXPECT_EQ(platform::WideFromUtf8(GetParam().bytes), GetParam().wide);
}

// Malformed rows expect one U+FFFD per rejected byte, not one per sequence: after E0 the second
// byte must be at least A0, so E0 9F BF gives three. In ThreeByteEdges the U+FFFD is real input,
// encoded as EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideFromUtf8Table,
    testing::Values(WideCase{"Empty", "", u""}, WideCase{"Ascii", "true\n1 a\n", u"true\n1 a\n"},
                    WideCase{"NulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                    WideCase{"TwoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                    WideCase{"ThreeByteEdges", "\xE0\xA0\x80\xEF\xBF\xBD\xED\x9F\xBF",
                             u"\u0800\uFFFD\uD7FF"},
                    WideCase{"FourByteToSurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    WideCase{"HighestCharacter", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    WideCase{"StrayContinuation", "a\x80z", u"a\uFFFDz"},
                    WideCase{"ByteNeverInUtf8", "\xFF\xFE", u"\uFFFD\uFFFD"},
                    WideCase{"OverlongTwoByte", "\xC0\x80", u"\uFFFD\uFFFD"},
                    WideCase{"OverlongThreeByte", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
                    WideCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    WideCase{"BeyondUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    WideCase{"TruncatedAtEnd", "x\xE2\x82", u"x\uFFFD\uFFFD"},
                    WideCase{"TruncatedBeforeAscii", "\xF0\x9F\x98z", u"\uFFFD\uFFFD\uFFFDz"}),
    [](const testing::TestParamInfo<WideCase>& param) { return std::string(param.param.name); });

TEST(ConsolePieces, NeverSplitASurrogatePair) {
  const std::u16string text = u"ab\U0001F600cd";  // a, b, high, low, c, d
  // A limit beyond the end yields the whole text, here 6 units.
  EXPECT_EQ(platform::ConsolePieceLength(text, 100), text.size());
  EXPECT_EQ(platform::ConsolePieceLength(text, 2), 2u);
  EXPECT_EQ(platform::ConsolePieceLength(text, 3), 2u);  // would end on the high half
  EXPECT_EQ(platform::ConsolePieceLength(text, 4), 4u);
}

TEST(ConsolePieces, CoverLongTextWhole) {
  std::u16string text;
  // Each round adds three units, 60000 in all. With longest pieces, the first ends on an x at
  // 16000; the second would end on a high half, so it must stop at 15999.
  for (int i = 0; i < 20000; ++i) text += u"x\U0001F600";
  std::u16string_view left = text;
  std::u16string joined;
  while (!left.empty()) {
    std::size_t piece = platform::ConsolePieceLength(left, 16000);
    // Fatal, because a zero piece would never shorten `left` and would make `piece - 1` wrap
    // around.
    ASSERT_GT(piece, 0u);
    ASSERT_LE(piece, 16000u);
    EXPECT_FALSE(left[piece - 1] >= 0xD800 && left[piece - 1] <= 0xDBFF);
    joined += left.substr(0, piece);
    left.remove_prefix(piece);
  }
  EXPECT_EQ(joined, text);
}

TEST(NonAscii, FindsAnyByteAbove7F) {
  EXPECT_FALSE(platform::HasNonAscii(""));
  // 7F is the highest ASCII value; the length 10 keeps the final NUL in the string.
  EXPECT_FALSE(platform::HasNonAscii(std::string("panic: \x7F\x01\0", 10)));
  EXPECT_TRUE(platform::HasNonAscii("panic: '\xC3\xAF'"));
  EXPECT_TRUE(platform::HasNonAscii("\x80"));
}

// One byte above 0x7F at each place around the eight-byte steps of the test, last included,
// in lines of each length around them.
TEST(NonAscii, FindsTheByteAtEveryPlaceAroundTheSteps) {
  // Lengths up to 40 cover five whole eight-byte steps and every remainder from 0 to 7.
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string ascii(length, '~');
    EXPECT_FALSE(platform::HasNonAscii(ascii)) << length;
    for (std::size_t place = 0; place < length; ++place) {
      std::string line = ascii;
      line[place] = '\xC3';
      EXPECT_TRUE(platform::HasNonAscii(line)) << length << " " << place;
    }
  }
}

}  // namespace

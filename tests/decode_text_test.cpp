#include "reader/decode_text.h"
#include "platform/memory.h"
#include "tests/utf8_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using test_support::IsWellFormedUtf8;

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

std::string Times(const std::string& s, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += s;
  return out;
}

// A copy of some bytes in heap memory of exactly their size, so that a read beyond them is caught
// by the address sanitizer.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes)
      : bytes_(std::make_unique<char[]>(bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// IsPlainText on an exact copy of the body, so that reading past it would be seen.
bool IsPlain(std::string_view body) {
  return reader::IsPlainText(ExactCopy(body).View());
}

// Converts into room of the bound and a few bytes more, all set beforehand. (The bodies here are
// short: their bound is three bytes for each, see DecodedSizeBound.)
std::string DecodeBody(std::string_view body) {
  const ExactCopy exact(body);
  const std::size_t bound = 3 * body.size();
  std::string out(bound + 8, '\x7F');
  const std::size_t written = reader::DecodeText(exact.View(), out.data());
  EXPECT_LE(written, bound);
  out.resize(written);
  return out;
}

// The bound is three bytes for each byte of the body while that fits; beyond it (bodies longer
// than a third of the address space, reachable on a 32-bit system), more than any buffer holds,
// with room for a header after it. A bound cut to its low bits would be a small room that the
// conversion then overruns.
TEST(DecodedSizeBound, IsThreeBytesEachOrMoreThanAnyBuffer) {
  constexpr std::size_t kThird = reader::kUnholdableSize / 3;
  const struct {
    std::size_t body;
    std::size_t bound;
  } cases[] = {
      {0, 0},
      {1, 3},
      {1000, 3000},
      {kThird - 1, 3 * (kThird - 1)},
      {kThird, reader::kUnholdableSize},
      {SIZE_MAX / 3 + 1, reader::kUnholdableSize},
      {SIZE_MAX, reader::kUnholdableSize},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader::MaxDecodedSize(c.body), c.bound) << c.body;
  }
  EXPECT_GT(reader::kUnholdableSize, platform::kLargestBlock);
  EXPECT_GE(reader::kUnholdableSize, std::string().max_size());
  EXPECT_GT(reader::kUnholdableSize + 16, reader::kUnholdableSize);  // room for a header
}

TEST(UtfValidatorTest, TellsWellFormedFromMalformed) {
  EXPECT_TRUE(IsWellFormedUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_TRUE(IsWellFormedUtf8("\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(IsWellFormedUtf8("\xC0\xAF"));
  EXPECT_FALSE(IsWellFormedUtf8("\xED\xA0\x80"));
  EXPECT_FALSE(IsWellFormedUtf8("\xF4\x90\x80\x80"));
  EXPECT_FALSE(IsWellFormedUtf8("\xE2\x82"));
  EXPECT_FALSE(IsWellFormedUtf8("\x80"));
}

struct TextCase {
  const char* name;
  std::string body;
  std::string text;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.name;
}

class DecodeTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeTextCases, BodyConvertsToText) {
  const TextCase& c = GetParam();
  const std::string decoded = DecodeBody(c.body);
  EXPECT_EQ(decoded, c.text);
  EXPECT_TRUE(IsWellFormedUtf8(decoded));
  EXPECT_EQ(reader::DecodeText("\"" + c.body + "\""), c.text);
  EXPECT_EQ(IsPlain(c.body), c.body == c.text);
}

const TextCase kTextCases[] = {
    {"Empty", "", ""},
    {"PlainAscii", "zone group 1", "zone group 1"},
    {"QuotationMark", R"(say \"hi\")", "say \"hi\""},
    {"Backslash", R"(a\\b)", "a\\b"},
    {"Slash", R"(a\/b)", "a/b"},
    {"ControlEscapes", R"(\b\f\n\r\t)", "\b\f\n\r\t"},
    {"UnicodeEscapeLowerCase", R"(\u00e9)", "\xC3\xA9"},
    {"UnicodeEscapeUpperCase", R"(\u00E9)", "\xC3\xA9"},
    {"RawTwoByteSequence", "\xC3\xA9", "\xC3\xA9"},
    {"EscapedAscii", R"(\u007aone)", "zone"},
    {"EscapeOneByteLimit", R"(\u007F)", "\x7F"},
    {"EscapeTwoByteLowest", R"(\u0080)", "\xC2\x80"},
    {"EscapeTwoByteHighest", R"(\u07FF)", "\xDF\xBF"},
    {"EscapeThreeByteLowest", R"(\u0800)", "\xE0\xA0\x80"},
    {"EscapeBelowSurrogates", R"(\uD7FF)", "\xED\x9F\xBF"},
    {"EscapeAboveSurrogates", R"(\uE000)", "\xEE\x80\x80"},
    {"EscapeThreeByteHighest", R"(\uFFFF)", "\xEF\xBF\xBF"},
    {"NulEscapeKept", R"(\u0000)", "\0"s},
    {"NulInsideText", R"(a\u0000b)", "a\0b"s},
    {"SurrogatePair", R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
    {"SurrogatePairLowerCase", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
    {"SurrogatePairLowest", R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},
    {"SurrogatePairHighest", R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
    {"LoneLowSurrogate", R"(\uDE00)", kReplacement},
    {"LoneHighSurrogateAtEnd", R"(\uD83D)", kReplacement},
    {"HighSurrogateThenLetter", R"(\uD83Dx)", kReplacement + "x"},
    {"HighSurrogateTwiceThenLow", R"(\uD83D\uD83D\uDE00)", kReplacement + "\xF0\x9F\x98\x80"},
    {"HighSurrogateThenOtherEscape", R"(\uD83D\u0041)", kReplacement + "A"},
    {"HighSurrogateThenSimpleEscape", R"(\uD83D\n)", kReplacement + "\n"},
    {"HighSurrogateThenRawLowSurrogateLetters", R"(\uD83DuDE00)", kReplacement + "uDE00"},
    {"LowThenHighSurrogate", R"(\uDE00\uD83D)", kReplacement + kReplacement},
    {"ReplacementCharacterPassesThrough", kReplacement, kReplacement},
    {"HighestCodePointRaw", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"MixedText", "Hall \xE2\x82\xAC\\t\xF0\x9F\x98\x80", "Hall \xE2\x82\xAC\t\xF0\x9F\x98\x80"},
    {"DelByte", "\x7F", "\x7F"},
    {"CutSequenceBeforeLetter", "\xE2\x82x", Times(kReplacement, 2) + "x"},
    {"SurrogateWrittenInUtf8", "\xED\xA0\x80", Times(kReplacement, 3)},
    {"OverlongSlash", "\xC0\xAF", Times(kReplacement, 2)},
    {"OverlongThreeByte", "\xE0\x80\xAF", Times(kReplacement, 3)},
    {"OverlongFourByte", "\xF0\x80\x80\xAF", Times(kReplacement, 4)},
    {"BeyondHighestCodePoint", "\xF4\x90\x80\x80", Times(kReplacement, 4)},
    {"LeadF5", "\xF5\x80\x80\x80", Times(kReplacement, 4)},
    {"ByteFF",
     "a\xFF"
     "b",
     "a" + kReplacement + "b"},
    {"LoneContinuationByte", "\x80", kReplacement},
    {"CutTwoByteAtEnd", "ab\xC3", "ab" + kReplacement},
    {"CutThreeByteAtEnd", "\xE2\x82", Times(kReplacement, 2)},
    {"CutFourByteAtEnd", "\xF0\x9F\x98", Times(kReplacement, 3)},
    {"CutSequenceThenWellFormedOne", "\xE2\xC3\xA9", kReplacement + "\xC3\xA9"},
    {"CutSequenceThenEscape", "\xF0\x9F\\n", Times(kReplacement, 2) + "\n"},
    // A ']' differs from a backslash in its lowest bit alone: a word-at-a-time test for
    // backslashes whose borrow ran into the bytes before one took these for stops.
    {"BracketBeforeLoneSurrogate", R"(]\uDE00)", "]" + kReplacement},
    {"BracketBeforeSimpleEscape", R"(]\n)", "]\n"},
    {"BracketsBeforeEscape", R"(a]]]\t)", "a]]]\t"},
    {"BracketBeforeSurrogateTriple", R"(]\uDE00\ud83d\ude00)",
     "]" + kReplacement + "\xF0\x9F\x98\x80"},
};

INSTANTIATE_TEST_SUITE_P(Table, DecodeTextCases, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(DecodeTextTest, NulIsNeverACut) {
  const std::string text = reader::DecodeText(R"("\u0000\u0000x\u0000")");
  EXPECT_EQ(text, "\0\0x\0"s);
  EXPECT_EQ(text.size(), 4u);
}

// The fast scan looks at sixteen bytes at a time; every special byte must be seen wherever it
// falls inside or across such a block.
TEST(DecodeTextTest, SpecialBytesAtEveryPositionOfALongBody) {
  const TextCase specials[] = {
      {"escape", "\\n", "\n"},
      {"unicode escape", "\\u00e9", "\xC3\xA9"},
      {"well-formed sequence", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"malformed byte", "\xFF", kReplacement},
      {"cut sequence", "\xE2\x82", Times(kReplacement, 2)},
  };
  // Before each, letters, or ']', which differs from a backslash in its lowest bit alone.
  for (const TextCase& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      for (const char fill : {'a', ']'}) {
        SCOPED_TRACE(std::string(special.name) + " at " + std::to_string(at) + " after " + fill);
        const std::string before(at, fill);
        const std::string after(40 - at, 'b');
        const std::string body = before + special.body + after;
        const std::string text = before + special.text + after;
        EXPECT_EQ(DecodeBody(body), text);
        EXPECT_EQ(reader::DecodeText("\"" + body + "\""), text);
        EXPECT_EQ(IsPlain(body), body == text);
      }
    }
  }
}

// The same among sequences of every length, so that each special piece meets the 16-byte blocks
// at every offset with a sequence of one to four bytes before it, and sequences straddle the
// blocks' borders before and after it.
TEST(DecodeTextTest, SpecialBytesAmongSequencesOfEveryLength) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  const TextCase specials[] = {
      {"nothing", "", ""},
      {"escape", "\\t", "\t"},
      {"malformed byte", "\xC1", kReplacement},
      {"stray continuation", "\x80", kReplacement},
      {"cut three-byte sequence", "\xE2\x82", Times(kReplacement, 2)},
      {"cut four-byte sequence", "\xF0\x9F\x98", Times(kReplacement, 3)},
      {"surrogate in utf-8", "\xED\xA0\x80", Times(kReplacement, 3)},
      {"overlong form", "\xE0\x80\xAF", Times(kReplacement, 3)},
  };
  for (const TextCase& special : specials) {
    for (std::size_t count = 0; count <= 40; ++count) {
      std::string before;
      for (std::size_t k = 0; k < count; ++k) before += pieces[(k * 7 + count) % 4];
      const std::string after = pieces[count % 4] + pieces[(count + 3) % 4] + std::string(20, 'z');
      SCOPED_TRACE(std::string(special.name) + " at " + std::to_string(before.size()));
      const std::string body = before + special.body + after;
      const std::string text = before + special.text + after;
      EXPECT_EQ(DecodeBody(body), text);
      EXPECT_EQ(IsPlain(body), body == text);
    }
  }
}

// Two special pieces, each at every offset within a 16-byte block, and at every distance from
// each other and from the end: escapes that follow one another in a block, an escape ending
// exactly at a block's border or running past it, a faulty byte right after an escape, and
// escapes too near the end for a whole block after them. Each gives what reading one byte at a
// time gives, into room of exactly its bound.
TEST(DecodeTextTest, PairsOfSpecialPiecesAtEveryPlace) {
  const std::string_view pieces[] = {
      "\\n",     "\\\\",     "\\u00e9",  "\\u20AC", "\\ud83d\\ude00",
      "\\uDC00", "\xC3\xA9", "\xE2\x82", "\x80",    "\xF0\x9F\x98\x80"};
  const std::size_t tails[] = {0, 1, 4, 11, 12, 15, 16, 17, 30};
  for (const std::string_view first : pieces) {
    for (const std::string_view second : pieces) {
      for (std::size_t lead = 0; lead <= 16; ++lead) {
        for (std::size_t gap = 0; gap <= 16; ++gap) {
          for (const std::size_t tail : tails) {
            const std::string body = std::string(lead, 'a') + std::string(first) +
                                     std::string(gap, 'b') + std::string(second) +
                                     std::string(tail, 'c');
            const ExactCopy exact(body);
            const std::size_t room = reader::MaxDecodedSize(body.size());
            const auto out = std::make_unique<char[]>(room);
            const std::size_t written = reader::DecodeText(exact.View(), out.get());
            ASSERT_LE(written, room);
            ASSERT_EQ(std::string(out.get(), written), test_support::DecodeBodyByteByByte(body))
                << testing::PrintToString(body);
          }
        }
      }
    }
  }
}

TEST(IsPlainTextTest, AcceptsOnlyTextThatNeedsNoConversion) {
  struct Case {
    const char* name;
    std::string body;
    bool plain;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"long ascii", std::string(100, 'x'), true},
      {"ascii with DEL", "abc\x7F", true},
      {"backslash in first block", "abc\\\"", false},
      {"backslash after two blocks", std::string(32, 'x') + "\\n", false},
      {"backslash at last byte of block", std::string(15, 'x') + "\\/" + std::string(20, 'y'),
       false},
      {"well-formed sequences", std::string(20, 'x') + "\xC3\xA9\xF0\x9F\x98\x80", true},
      {"sequence straddling a block", std::string(15, 'x') + "\xE2\x82\xAC" + std::string(20, 'y'),
       true},
      {"malformed byte late", std::string(40, 'x') + "\xC0\xAF", false},
      {"cut sequence at end", std::string(17, 'x') + "\xF0\x9F\x98", false},
      {"surrogate in utf-8", "\xED\xA0\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlain(c.body), c.plain);
  }
}

// Every lead byte with every second byte and the continuation bytes' boundary values, alone, cut
// by the end of the body, after a run of ASCII, before more sequences, across the middle and at
// the end of a 32-byte body: a body is plain exactly when it is well-formed UTF-8.
TEST(IsPlainTextTest, AgreesWithTheValidatorOnEverySequenceStart) {
  const unsigned char kLater[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  int mismatches = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (unsigned char third : kLater) {
        for (unsigned char fourth : kLater) {
          std::string sequence = {static_cast<char>(lead), static_cast<char>(second),
                                  static_cast<char>(third), static_cast<char>(fourth)};
          for (const std::string& body :
               {sequence, sequence.substr(0, 3), "abcdefghi" + sequence, sequence + "\xC3\xA9z",
                "xy" + sequence + "\xE2\x82\xAC", std::string(14, 'a') + sequence,
                std::string(28, 'a') + sequence, std::string(29, 'a') + sequence.substr(0, 3)}) {
            if (body.find('\\') != std::string::npos) continue;
            if (IsPlain(body) != IsWellFormedUtf8(body) && ++mismatches <= 5) {
              ADD_FAILURE() << "body " << testing::PrintToString(body);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Bodies that no accepted token has, cut short inside an escape at the very end of their memory
// or with a byte that is not a hexadecimal digit among its four: the conversion stays inside them
// and still gives well-formed text, a U+FFFD for the stray backslash and the rest read afresh.
TEST(DecodeTextTest, EscapesCutShortAtTheEndStayInsideTheBody) {
  const TextCase cases[] = {
      {"lone backslash", "\\", kReplacement},
      {"backslash u", "\\u", kReplacement + "u"},
      {"two hex digits", "a\\u00", "a" + kReplacement + "u00"},
      {"letter after f", "\\u00g9", kReplacement + "u00g9"},
      {"byte after 9", "\\u:0e9", kReplacement + "u:0e9"},
      {"byte after F", "\\u00eG", kReplacement + "u00eG"},
      {"byte at 0x80",
       "\\u1\x80"
       "23",
       kReplacement + "u1" + kReplacement + "23"},
      {"high surrogate then backslash", "\\uD83D\\", kReplacement + kReplacement},
      {"high surrogate then cut low", "\\uD83D\\uDE0", kReplacement + kReplacement + "uDE0"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = DecodeBody(c.body);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(IsWellFormedUtf8(text));
    EXPECT_FALSE(IsPlain(c.body));
  }
}

// Builds random bodies out of pieces whose text is known whatever stands next to them, so the
// whole expected text is known too.
class PieceGenerator {
 public:
  explicit PieceGenerator(std::uint32_t seed) : rng_(seed) {}

  void Build(std::size_t pieces, std::string& body, std::string& text) {
    bool after_lone_high = false;
    for (std::size_t k = 0; k < pieces; ++k) {
      switch (Pick(7)) {
        case 0: {  // printable ASCII other than the quotation mark and backslash
          char c;
          do c = static_cast<char>(0x20 + Pick(0x5F));
          while (c == '"' || c == '\\');
          body += c;
          text += c;
          after_lone_high = false;
          break;
        }
        case 1: {  // a simple escape
          static const char kLetters[] = "\"\\/bfnrt";
          static const char kValues[] = "\"\\/\b\f\n\r\t";
          const std::size_t which = Pick(8);
          body += '\\';
          body += kLetters[which];
          text += kValues[which];
          after_lone_high = false;
          break;
        }
        case 2: {  // a code point, raw or escaped
          const std::uint32_t cp = RandomCodePoint();
          const std::string utf8 = Utf8(cp);
          if (cp < 0x10000 && Pick(2) == 0) {
            body += Escape(cp);
          } else if (cp >= 0x10000 && Pick(2) == 0) {
            body += Escape(0xD800 + ((cp - 0x10000) >> 10));
            body += Escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
          } else {
            body += utf8;
          }
          text += utf8;
          after_lone_high = false;
          break;
        }
        case 3:  // a high surrogate alone
          body += Escape(0xD800 + static_cast<std::uint32_t>(Pick(0x400)));
          text += kReplacement;
          after_lone_high = true;
          break;
        case 4:  // a low surrogate alone, unless it would pair with a lone high one
          if (after_lone_high) break;
          body += Escape(0xDC00 + static_cast<std::uint32_t>(Pick(0x400)));
          text += kReplacement;
          break;
        case 5: {  // a byte that can neither begin nor continue a sequence after a whole one
          static const unsigned char kBytes[] = {0x80, 0x9F, 0xA0, 0xBF, 0xC0,
                                                 0xC1, 0xF5, 0xF8, 0xFE, 0xFF};
          body += static_cast<char>(kBytes[Pick(sizeof kBytes)]);
          text += kReplacement;
          after_lone_high = false;
          break;
        }
        default: {  // a run of ASCII long enough for the block scan
          const std::string run(Pick(40), static_cast<char>('a' + Pick(26)));
          body += run;
          text += run;
          if (!run.empty()) after_lone_high = false;
          break;
        }
      }
    }
  }

  std::size_t Pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_);
  }

 private:
  std::uint32_t RandomCodePoint() {
    for (;;) {
      std::uint32_t cp = 0;
      switch (Pick(4)) {
        case 0:
          cp = static_cast<std::uint32_t>(0x20 + Pick(0x60));
          break;
        case 1:
          cp = static_cast<std::uint32_t>(0x80 + Pick(0x780));
          break;
        case 2:
          cp = static_cast<std::uint32_t>(0x800 + Pick(0xF800));
          break;
        default:
          cp = static_cast<std::uint32_t>(0x10000 + Pick(0x100000));
          break;
      }
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == '"' || cp == '\\') continue;
      return cp;
    }
  }

  std::string Escape(std::uint32_t unit) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    const char* digits = Pick(2) == 0 ? kUpper : kLower;
    std::string s = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(unit >> shift) & 0xF];
    return s;
  }

  static std::string Utf8(std::uint32_t cp) {
    std::string s;
    test_support::AppendUtf8(s, cp);
    return s;
  }

  std::mt19937 rng_;
};

TEST(DecodeTextRandomTest, BodiesOfKnownPiecesGiveTheirKnownText) {
  PieceGenerator generator(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    std::string text;
    generator.Build(generator.Pick(30), body, text);
    SCOPED_TRACE(testing::PrintToString(body));
    ASSERT_EQ(DecodeBody(body), text);
    ASSERT_EQ(reader::DecodeText("\"" + body + "\""), text);
    ASSERT_EQ(IsPlain(body), body == text);
  }
}

// Bodies of any bytes, weighted towards the ones that end a run of plain text (backslashes,
// escapes cut short or with a wrong digit, surrogates, lead bytes without their continuations,
// stray continuations, the bounds of the second byte after E0, ED, F0 and F4) and long enough to
// span several 16-byte blocks: the conversion, into room of exactly its bound, gives what reading
// them one byte at a time gives.
TEST(DecodeTextRandomTest, AnyBytesConvertAsReadOneByteAtATime) {
  static const char* const kPieces[] = {"\\n",
                                        "\\\"",
                                        "\\u00e9",
                                        "\\uD83D",
                                        "\\uDE00",
                                        "\\ud83d\\ude00",
                                        "\\u12",
                                        "\\u12G4",
                                        "\\x",
                                        "\\",
                                        "\xC3\xA9",
                                        "\xE2\x82\xAC",
                                        "\xF0\x9F\x98\x80",
                                        "\xE2\x82",
                                        "\xF0\x9F",
                                        "\xC3",
                                        "\x80",
                                        "\xBF",
                                        "\xC0\x80",
                                        "\xE0\x9F\x80",
                                        "\xE0\xA0\x80",
                                        "\xED\xA0\x80",
                                        "\xED\x9F\xBF",
                                        "\xF0\x8F\xBF\xBF",
                                        "\xF4\x90\x80\x80",
                                        "\xF4\x8F\xBF\xBF",
                                        "\xF5",
                                        "\xFF",
                                        "\0",
                                        "\x7F"};
  std::mt19937 rng(20261216);
  auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    const std::size_t pieces = pick(40);
    for (std::size_t k = 0; k < pieces; ++k) {
      switch (pick(4)) {
        case 0:
          body.append(pick(24), static_cast<char>('a' + pick(26)));
          break;
        case 1:
          body += static_cast<char>(pick(256));
          break;
        default: {
          const char* piece = kPieces[pick(std::size(kPieces))];
          body += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
          break;
        }
      }
    }
    SCOPED_TRACE(testing::PrintToString(body));
    const ExactCopy exact(body);
    const std::size_t room = reader::MaxDecodedSize(body.size());
    const auto out = std::make_unique<char[]>(room);
    const std::size_t written = reader::DecodeText(exact.View(), out.get());
    ASSERT_LE(written, room);
    ASSERT_EQ(std::string(out.get(), written), test_support::DecodeBodyByteByByte(body));
  }
}

// Bodies of arbitrary bytes from 0x20 up (no quotation mark; backslashes only in well-formed
// escapes): whatever the mix, the text is well-formed, within its bound, and plain exactly when
// it equals its body.
TEST(DecodeTextRandomTest, AnyBodyGivesWellFormedText) {
  std::mt19937 rng(7);
  auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); };
  int plain_bodies = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string body;
    const int length = pick(48);
    for (int k = 0; k < length; ++k) {
      const int kind = pick(10);
      if (kind == 0) {
        static const char kHex[] = "0123456789abcdefABCDEF";
        static const char* const kUnits[] = {"D83D", "DE00", "dbff", "DC00", "0000", "00e9"};
        body += pick(2) == 0 ? std::string("\\u") + kUnits[pick(6)] : std::string("\\u");
        if (body.back() == 'u') {
          for (int d = 0; d < 4; ++d) body += kHex[pick(22)];
        }
      } else if (kind == 1) {
        body += "\\n";
      } else if (kind <= 4) {
        char c;
        do c = static_cast<char>(0x20 + pick(0x60));
        while (c == '"' || c == '\\');
        body += c;
      } else {
        body += static_cast<char>(0x7F + pick(0x81));
      }
    }
    SCOPED_TRACE(testing::PrintToString(body));
    const std::string text = DecodeBody(body);
    ASSERT_TRUE(IsWellFormedUtf8(text));
    ASSERT_EQ(reader::DecodeText("\"" + body + "\""), text);
    const bool plain = IsPlain(body);
    ASSERT_EQ(plain, text == body);
    if (plain) ++plain_bodies;
  }
  // Both answers of IsPlainText were exercised.
  EXPECT_GT(plain_bodies, 0);
  EXPECT_LT(plain_bodies, 5000);
}

}  // namespace

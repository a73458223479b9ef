// Literals at the document's end and wherever they fall relative to the words the reader
// compares them in: the exact first-fault message, and no byte read past the document.
#include "reader/check_document.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kEnd = "unexpected end of JSON input";
const std::optional<std::string> kWellFormed = std::nullopt;

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// "invalid character " + the byte as the message shows it + " " + context.
std::string Invalid(std::string_view shown, std::string_view context) {
  return Join({"invalid character ", shown, " ", context});
}

std::optional<std::string> MessageOf(std::string_view document) {
  auto failure = reader::CheckDocument(document);
  if (!failure) return std::nullopt;
  return std::string(failure->Text());
}

struct DocumentCase {
  const char* name;
  std::string document;
  std::optional<std::string> message;  // nothing: the document is well-formed
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name << " [" << c.document << "]"; }

std::string CaseName(const testing::TestParamInfo<DocumentCase>& info) { return info.param.name; }

// The document alone in an allocation of its own size, so that the sanitised builds catch any
// read past its last byte.
std::optional<std::string> MessageOfExactAllocation(std::string_view document) {
  const auto copy = std::make_unique<char[]>(document.size());
  if (!document.empty()) std::memcpy(copy.get(), document.data(), document.size());
  return MessageOf(std::string_view(copy.get(), document.size()));
}

class LiteralTable : public testing::TestWithParam<DocumentCase> {};

TEST_P(LiteralTable, GivesExactOutcomeReadingNoFurther) {
  const DocumentCase& c = GetParam();
  EXPECT_EQ(MessageOfExactAllocation(c.document), c.message);
}

// Literals cut short at the document's end, misspelt in their first four bytes or their last,
// followed by more letters, and whole at the very end of the document.
INSTANTIATE_TEST_SUITE_P(
    Literals, LiteralTable,
    testing::ValuesIn(std::vector<DocumentCase>{
        {"TrueAtTheEnd", "true", kWellFormed},
        {"FalseAtTheEnd", "false", kWellFormed},
        {"NullAtTheEnd", "null", kWellFormed},
        {"T", "t", Invalid("' '", "in literal true (expecting 'r')")},
        {"Tr", "tr", Invalid("' '", "in literal true (expecting 'u')")},
        {"Tru", "tru", Invalid("' '", "in literal true (expecting 'e')")},
        {"Fals", "fals", Invalid("' '", "in literal false (expecting 'e')")},
        {"Fal", "[fal", Invalid("' '", "in literal false (expecting 's')")},
        {"Nu", "[nu", Invalid("' '", "in literal null (expecting 'l')")},
        {"Nul", "nul", Invalid("' '", "in literal null (expecting 'l')")},
        {"OpenAfterTrue", "[true", std::string(kEnd)},
        {"OpenAfterFalse", "[false", std::string(kEnd)},
        {"OpenAfterNull", "[null", std::string(kEnd)},
        {"TruBracket", "[tru]", Invalid("']'", "in literal true (expecting 'e')")},
        {"FalsBracket", "[fals]", Invalid("']'", "in literal false (expecting 'e')")},
        {"NulBracket", "[nul]", Invalid("']'", "in literal null (expecting 'l')")},
        {"TrUe", "[trUe]", Invalid("'U'", "in literal true (expecting 'u')")},
        {"FalsCapitalE", "[falsE]", Invalid("'E'", "in literal false (expecting 'e')")},
        {"FalseWithNullEnd", "[falsl]", Invalid("'l'", "in literal false (expecting 'e')")},
        {"NullWithTrueWord", "[nrue]", Invalid("'r'", "in literal null (expecting 'u')")},
        {"TrueWithFalseWord", "[tals]", Invalid("'a'", "in literal true (expecting 'r')")},
        {"NulCapitalL", "[nulL]", Invalid("'L'", "in literal null (expecting 'l')")},
        {"TrueThenLetter", "[truex]", Invalid("'x'", "after array element")},
        {"FalseThenLetter", "[falsee]", Invalid("'e'", "after array element")},
        {"NullThenNull", "[nullnull]", Invalid("'n'", "after array element")},
        {"MixedThenCut", "[true,false,null,fals", Invalid("' '", "in literal false (expecting 'e')")},
        {"MemberValues", R"({"a":true,"b":false,"c":null})", kWellFormed},
    }),
    CaseName);

// Each literal cut after each of its letters, at each place relative to the words the reader
// may compare in, and at the document's end: the message names the first missing letter.
TEST(LiteralCuts, AtEveryOffsetAndLength) {
  const std::string_view words[] = {"true", "false", "null"};
  for (std::string_view word : words) {
    for (std::size_t lead = 0; lead < 16; ++lead) {
      for (std::size_t cut = 1; cut <= word.size(); ++cut) {
        std::string document(lead, ' ');
        document.append(word.substr(0, cut));
        std::optional<std::string> expected = kWellFormed;
        if (cut < word.size()) {
          expected = Invalid("' '", Join({"in literal ", word, " (expecting '",
                                          word.substr(cut, 1), "')"}));
        }
        EXPECT_EQ(MessageOfExactAllocation(document), expected) << "[" << document << "]";
        // The same literal within a list, closed right after it.
        std::string closed(lead, ' ');
        closed.append("[").append(word.substr(0, cut)).append("]");
        if (cut < word.size()) {
          expected = Invalid("']'", Join({"in literal ", word, " (expecting '",
                                          word.substr(cut, 1), "')"}));
        }
        EXPECT_EQ(MessageOfExactAllocation(closed), expected) << "[" << closed << "]";
      }
    }
  }
}

}  // namespace

// The document check: which documents are well-formed, and the exact message of the first fault.
#include "reader/check_document.h"
#include "tests/utf8_oracle.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using test_support::IsWellFormedUtf8;

using namespace std::string_literals;

// The one failure message that names no byte and no context, so the shape check compares it whole
// before it looks for a prefix.
constexpr std::string_view kEnd = "unexpected end of JSON input";

// Every context a message may end with.
const std::vector<std::string_view> kContexts = {
    "looking for beginning of value",
    "looking for beginning of object key string",
    "after object key",
    "after object key:value pair",
    "after array element",
    "after top-level value",
    "in string literal",
    "in string escape code",
    "in \\u hexadecimal character escape",
    "in numeric literal",
    "after decimal point in numeric literal",
    "in exponent of numeric literal",
    "in literal true (expecting 'r')",
    "in literal true (expecting 'u')",
    "in literal true (expecting 'e')",
    "in literal false (expecting 'a')",
    "in literal false (expecting 'l')",
    "in literal false (expecting 's')",
    "in literal false (expecting 'e')",
    "in literal null (expecting 'u')",
    "in literal null (expecting 'l')",
    "exceeded max depth",
};

// The parts are views, so a temporary string passed as a part lasts until the full expression
// around the call ends. A part given as a plain literal stops at its first NUL; a part that needs
// NUL bytes has to come as a std::string, as in std::string(1, '\0').
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

// "invalid character " + the byte as the message shows it + " " + context.
std::string Invalid(std::string_view shown, std::string_view context) {
  // `shown` brings its own apostrophes and escapes: Invalid("'x'", "after array element") gives:
  // invalid character 'x' after array element.
  return Join({"invalid character ", shown, " ", context});
}

// A count of zero gives an empty string, which the offset loops below rely on. The count must not
// be negative: the cast would turn it into a huge size for the reserve.
std::string Repeat(std::string_view part, int times) {
  std::string out;
  out.reserve(part.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// Built with a length of one, so that a NUL is kept as a byte of the document. Values from 0x80 to
// 0xFF come out as the same bit pattern whether char is signed or not.
std::string Byte(int value) {
  return std::string(1, static_cast<char>(value));
}

// Folds both outcomes into one value, so that a test can compare a well-formed document (nothing)
// and a fault (its exact text) with a single EXPECT_EQ. The text is copied out because the failure
// is a local that ends with the call.
std::optional<std::string> MessageOf(std::string_view document) {
  auto failure = reader::CheckDocument(document);
  if (!failure) return std::nullopt;
  return std::string(failure->Text());
}

// Whether `shown` is a form a message may show a byte in: one printable ASCII character, a
// backslash escape, or a Latin-1 character U+00A1..U+00FF in UTF-8, between apostrophes.
bool IsQuotedByteForm(std::string_view shown) {
  // The length is tested first: front() and back() need a byte to read, and the shortest form,
  // such as '!', takes three. After this line `inner` holds at least one byte.
  if (shown.size() < 3 || shown.front() != '\'' || shown.back() != '\'') return false;
  const std::string_view inner = shown.substr(1, shown.size() - 2);
  // Upper-case digits are refused, so '\x1f' passes and '\x1F' does not.
  const auto is_lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  // A single byte stands for itself only from 0x20 to 0x7E. The apostrophe and the backslash lie
  // in that range but have to come escaped. A lone byte such as 0xE9 fails on either kind of char:
  // it is negative where char is signed and above 0x7E where it is not.
  if (inner.size() == 1)
    return inner[0] >= 0x20 && inner[0] < 0x7F && inner[0] != '\'' && inner[0] != '\\';
  // Tested before the other two-byte form, which expects a UTF-8 lead byte. The set has no digit
  // zero, so a NUL has to be shown as \x00, and no quotation mark, which is shown as it is.
  if (inner.size() == 2 && inner[0] == '\\')
    return std::string_view("'\\abtnvfr").find(inner[1]) != std::string_view::npos;
  if (inner.size() == 2) {
    // Taken as unsigned, since a signed char would make both bytes negative and no range below
    // would match.
    const auto lead = static_cast<unsigned char>(inner[0]);
    const auto trail = static_cast<unsigned char>(inner[1]);
    return (lead == 0xC2 && trail >= 0xA1 && trail <= 0xBF && trail != 0xAD) ||
           (lead == 0xC3 && trail >= 0x80 && trail <= 0xBF);
  }
  if (inner.size() == 4 && inner.substr(0, 2) == "\\x")
    return is_lower_hex(inner[2]) && is_lower_hex(inner[3]);
  if (inner.size() == 6 && inner.substr(0, 4) == "\\u00")
    return is_lower_hex(inner[4]) && is_lower_hex(inner[5]);
  return false;
}

// A failure message must be the end-of-input message or "invalid character <form> <context>".
void ExpectWellShapedMessage(const std::string& message, std::string_view document_note) {
  // Holds even where the document itself is not UTF-8: a stray byte has to reach the message as an
  // escape or as a whole character.
  EXPECT_TRUE(IsWellFormedUtf8(message)) << document_note;
  if (message == kEnd) return;
  constexpr std::string_view kPrefix = "invalid character ";
  // On a mismatch the ASSERT leaves this helper but not the test that called it, so a caller's
  // loop goes on to its next document.
  ASSERT_EQ(message.substr(0, kPrefix.size()), kPrefix) << document_note;
  for (std::string_view context : kContexts) {
    // The context and the space before it. For "invalid character 'x' in string literal", 39 bytes
    // long, the prefix is 18 and the tail 18, so the space is at index 21 and the 3 bytes from
    // index 18 are the shown form.
    const std::size_t tail = context.size() + 1;
    // The strict comparison leaves at least one byte for the shown form and keeps the subtractions
    // below from wrapping round.
    if (message.size() > kPrefix.size() + tail && message.ends_with(context) &&
        message[message.size() - tail] == ' ') {
      const std::string_view shown =
          std::string_view(message).substr(kPrefix.size(), message.size() - kPrefix.size() - tail);
      // A form that does not fit is no failure yet, because one context can be the end of another.
      // A message that ends in "after decimal point in numeric literal" first matches "in numeric
      // literal", which leaves "'e' after decimal point" as the form; that is refused, and a later
      // context gives 'e'.
      if (IsQuotedByteForm(shown)) return;
    }
  }
  // Reached when no context leaves a proper byte form in front of it, and also when the context is
  // missing from kContexts. A new context in the check needs its entry there.
  ADD_FAILURE() << "badly shaped message \"" << message << "\" for " << document_note;
}

// Makes a document readable in a test's output: each byte becomes two digits and a space, so "[1"
// gives "5b 31 ". Bytes past the 64th are replaced by three dots, which keeps the documents with
// thousands of brackets short.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes.substr(0, 64)) {
    // Unsigned before the shift: a negative char would give a negative index into the digits. Byte
    // 0xE9 gives index 14, then 9.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
    out += ' ';
  }
  if (bytes.size() > 64) out += "...";
  return out;
}

// One row of a table. `name` becomes part of a GoogleTest name, so it is made of letters and
// digits. `document` is a std::string that may hold NUL bytes, but a plain literal converts only
// up to its first NUL; rows with one inside use the s suffix or Join.
struct DocumentCase {
  const char* name;
  std::string document;
  std::optional<std::string> message;  // nothing: the document is well-formed
};

// GoogleTest finds this overload by the type of its argument and uses it to print a case. The
// bytes go out in hex, since many documents hold control bytes or broken UTF-8 that would garble
// the output.
void PrintTo(const DocumentCase& c, std::ostream* os) {
  *os << c.name << " [" << Hex(c.document) << "]";
}

// Gives the braced rows a type: ValuesIn is a template and cannot deduce the case type from bare
// nested braces.
std::vector<DocumentCase> Cases(std::vector<DocumentCase> cases) {
  return cases;
}

// Carries no state of its own. Each INSTANTIATE_TEST_SUITE_P below runs the one test of this
// fixture over its table, under names such as
// Contexts/CheckDocumentTable.GivesExactOutcome/TrueExpectingR.
class CheckDocumentTable : public testing::TestWithParam<DocumentCase> {};

// Compares optionals, so a wrong message, a missing message and a message for a well-formed
// document all fail in the same place.
TEST_P(CheckDocumentTable, GivesExactOutcome) {
  const DocumentCase& c = GetParam();
  EXPECT_EQ(MessageOf(c.document), c.message);
}

// Names have to be unique within one table only, because the table's prefix is part of the full
// name: ShortNull stands in both Examples and EndOfDocument.
std::string CaseName(const testing::TestParamInfo<DocumentCase>& info) {
  return info.param.name;
}

// The empty outcome, equal to what MessageOf gives for a document without a fault.
const std::optional<std::string> kWellFormed = std::nullopt;

// One document for each context a message can name.
INSTANTIATE_TEST_SUITE_P(
    Contexts, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"BeginningOfValueAtStart", "x", Invalid("'x'", "looking for beginning of value")},
        {"BeginningOfValueAfterColon", R"({"a":])",
         Invalid("']'", "looking for beginning of value")},
        {"BeginningOfValueAfterArrayComma", "[1,,2]",
         Invalid("','", "looking for beginning of value")},
        {"BeginningOfValueAfterBracket", "[}", Invalid("'}'", "looking for beginning of value")},
        {"ObjectKeyAfterBrace", "{1:2}",
         Invalid("'1'", "looking for beginning of object key string")},
        {"ObjectKeyAfterComma", R"({"a":1, ])",
         Invalid("']'", "looking for beginning of object key string")},
        {"AfterObjectKey", R"({"a",1})", Invalid("','", "after object key")},
        {"AfterObjectKeyValuePair", R"({"a":1]})", Invalid("']'", "after object key:value pair")},
        {"AfterArrayElement", R"(["a"}])", Invalid("'}'", "after array element")},
        {"AfterTopLevelValue", "null x", Invalid("'x'", "after top-level value")},
        {"InStringLiteral", "[\"a\nb\"]", Invalid("'\\n'", "in string literal")},
        {"InStringEscapeCode", R"(["\a"])", Invalid("'a'", "in string escape code")},
        {"InHexEscape", R"(["\u00g0"])", Invalid("'g'", "in \\u hexadecimal character escape")},
        {"InNumericLiteral", "[-x]", Invalid("'x'", "in numeric literal")},
        {"AfterDecimalPoint", "[0.e1]", Invalid("'e'", "after decimal point in numeric literal")},
        {"InExponentAfterLetter", "[1E]", Invalid("']'", "in exponent of numeric literal")},
        {"InExponentAfterSign", "[1e-+2]", Invalid("'+'", "in exponent of numeric literal")},
        {"TrueExpectingR", "tx", Invalid("'x'", "in literal true (expecting 'r')")},
        {"TrueExpectingU", "[trx]", Invalid("'x'", "in literal true (expecting 'u')")},
        {"TrueExpectingE", "[truE]", Invalid("'E'", "in literal true (expecting 'e')")},
        {"FalseExpectingA", "fA", Invalid("'A'", "in literal false (expecting 'a')")},
        {"FalseExpectingL", "[fax]", Invalid("'x'", "in literal false (expecting 'l')")},
        {"FalseExpectingS", "[falx]", Invalid("'x'", "in literal false (expecting 's')")},
        {"FalseExpectingE", "[fals]", Invalid("']'", "in literal false (expecting 'e')")},
        {"NullExpectingU", "[nil]", Invalid("'i'", "in literal null (expecting 'u')")},
        {"NullUpperCaseU", "[nUll]", Invalid("'U'", "in literal null (expecting 'u')")},
        {"NullExpectingLThird", "[nuL]", Invalid("'L'", "in literal null (expecting 'l')")},
        {"NullExpectingLFourth", "[nulL]", Invalid("'L'", "in literal null (expecting 'l')")},
        {"ExceededMaxDepth", Repeat("[", 10001), Invalid("'['", "exceeded max depth")},
    })),
    CaseName);

// The byte where a value must begin, shown at the boundaries of each way of quoting it.
INSTANTIATE_TEST_SUITE_P(
    Quoting, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"Nul", Byte(0x00), Invalid("'\\x00'", "looking for beginning of value")},
        {"StartOfHeading", Byte(0x01), Invalid("'\\x01'", "looking for beginning of value")},
        {"Bell", Byte(0x07), Invalid("'\\a'", "looking for beginning of value")},
        {"Backspace", Byte(0x08), Invalid("'\\b'", "looking for beginning of value")},
        {"TabInString", "\"\t\"", Invalid("'\\t'", "in string literal")},
        {"LineFeedInString", "\"\n\"", Invalid("'\\n'", "in string literal")},
        {"VerticalTab", Byte(0x0B), Invalid("'\\v'", "looking for beginning of value")},
        {"FormFeed", Byte(0x0C), Invalid("'\\f'", "looking for beginning of value")},
        {"CarriageReturnInString", "\"\r\"", Invalid("'\\r'", "in string literal")},
        {"ShiftOut", Byte(0x0E), Invalid("'\\x0e'", "looking for beginning of value")},
        {"UnitSeparator", Byte(0x1F), Invalid("'\\x1f'", "looking for beginning of value")},
        {"Space", "[1. ]", Invalid("' '", "after decimal point in numeric literal")},
        {"ExclamationMark", "!", Invalid("'!'", "looking for beginning of value")},
        {"QuotationMark", "1\"", Invalid("'\"'", "after top-level value")},
        {"Apostrophe", "'", Invalid("'\\''", "looking for beginning of value")},
        {"Backslash", "\\", Invalid("'\\\\'", "looking for beginning of value")},
        {"Tilde", "~", Invalid("'~'", "looking for beginning of value")},
        {"Delete", Byte(0x7F), Invalid("'\\x7f'", "looking for beginning of value")},
        {"Byte80", Byte(0x80), Invalid("'\\u0080'", "looking for beginning of value")},
        {"Byte85", Byte(0x85), Invalid("'\\u0085'", "looking for beginning of value")},
        {"ByteA0", Byte(0xA0), Invalid("'\\u00a0'", "looking for beginning of value")},
        {"ByteA1", Byte(0xA1), Invalid("'\xC2\xA1'", "looking for beginning of value")},
        {"ByteAC", Byte(0xAC), Invalid("'\xC2\xAC'", "looking for beginning of value")},
        {"ByteAD", Byte(0xAD), Invalid("'\\u00ad'", "looking for beginning of value")},
        {"ByteAE", Byte(0xAE), Invalid("'\xC2\xAE'", "looking for beginning of value")},
        {"ByteBF", Byte(0xBF), Invalid("'\xC2\xBF'", "looking for beginning of value")},
        {"ByteC0", Byte(0xC0), Invalid("'\xC3\x80'", "looking for beginning of value")},
        {"ByteC3", Byte(0xC3), Invalid("'Ã'", "looking for beginning of value")},
        {"ByteEF", Byte(0xEF), Invalid("'ï'", "looking for beginning of value")},
        {"ByteFF", Byte(0xFF), Invalid("'ÿ'", "looking for beginning of value")},
    })),
    CaseName);

// The documents listed with their messages in the description of the check.
INSTANTIATE_TEST_SUITE_P(
    Examples, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"Empty", "", std::string(kEnd)},
        {"MissingMemberValue", R"({"zone": })", Invalid("'}'", "looking for beginning of value")},
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF{}", Invalid("'ï'", "looking for beginning of value")},
        {"ApostropheName", "{'zone': 1}",
         Invalid("'\\''", "looking for beginning of object key string")},
        {"TrailingCommaInObject", R"({"zone":1,})",
         Invalid("'}'", "looking for beginning of object key string")},
        {"TrailingCommaInArray", "[1,]", Invalid("']'", "looking for beginning of value")},
        {"MissingColon", R"({"zone" 1})", Invalid("'1'", "after object key")},
        {"MissingComma", "[1 2]", Invalid("'2'", "after array element")},
        {"TwoTopLevelValues", "{} {}", Invalid("'{'", "after top-level value")},
        {"RawTabInString", "[\"a\tb\"]", Invalid("'\\t'", "in string literal")},
        {"BackslashX", R"(["\x41"])", Invalid("'x'", "in string escape code")},
        {"BadHexDigit", R"(["\u12G4"])", Invalid("'G'", "in \\u hexadecimal character escape")},
        {"LoneMinus", "-", Invalid("' '", "in numeric literal")},
        {"TrailingPoint", "[1.]", Invalid("']'", "after decimal point in numeric literal")},
        {"ExponentSignOnly", "[1e+]", Invalid("']'", "in exponent of numeric literal")},
        {"ShortNull", "[nul]", Invalid("']'", "in literal null (expecting 'l')")},
        {"LeadingPlus", "[+1]", Invalid("'+'", "looking for beginning of value")},
        {"BracketBackslash", "[\\", Invalid("'\\\\'", "looking for beginning of value")},
        {"NoBreakSpace", "[\xC2\xA0]", Invalid("'Â'", "looking for beginning of value")},
    })),
    CaseName);

// Where the document ends: the check acts as if one space followed the last byte.
INSTANTIATE_TEST_SUITE_P(
    EndOfDocument, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"WhitespaceOnly", " \t\r\n \n", std::string(kEnd)},
        {"IntegerThenPoint", "1.", Invalid("' '", "after decimal point in numeric literal")},
        {"ExponentLetter", "1e", Invalid("' '", "in exponent of numeric literal")},
        {"ExponentSign", "1e+", Invalid("' '", "in exponent of numeric literal")},
        {"ShortTrue", "tru", Invalid("' '", "in literal true (expecting 'e')")},
        {"ShortFalse", "f", Invalid("' '", "in literal false (expecting 'a')")},
        {"ShortNull", "nul", Invalid("' '", "in literal null (expecting 'l')")},
        {"OpenArray", "[1,2", std::string(kEnd)},
        {"OpenArrayAfterComma", "[1,", std::string(kEnd)},
        {"OpenBracket", "[", std::string(kEnd)},
        {"OpenBrace", "{ ", std::string(kEnd)},
        {"InsideString", R"(["abc)", std::string(kEnd)},
        {"OpeningQuoteOnly", "\"", std::string(kEnd)},
        {"AfterMemberName", R"({"zone")", std::string(kEnd)},
        {"AfterColon", R"({"zone":)", std::string(kEnd)},
        {"AfterMemberValue", R"({"zone":1)", std::string(kEnd)},
        {"AfterMemberComma", R"({"zone":1,)", std::string(kEnd)},
        {"InsideHexEscape", R"(["\u12)", Invalid("' '", "in \\u hexadecimal character escape")},
        {"RightAfterU", R"("\u)", Invalid("' '", "in \\u hexadecimal character escape")},
        {"RightAfterBackslash", R"(["\)", Invalid("' '", "in string escape code")},
        {"CompleteHexEscape", R"(["\u0041)", std::string(kEnd)},
        {"SingleDigit", "7", kWellFormed},
        {"NumberWithFraction", "-12.50", kWellFormed},
        {"NumberWithExponent", "6.02e23", kWellFormed},
        {"NumberThenLineEnds", "42\r\n", kWellFormed},
        {"StringAtTop", R"("zone")", kWellFormed},
        {"TrueAtTop", "true", kWellFormed},
        {"NullAtTop", " null ", kWellFormed},
        {"NulAfterValue", "{}\0"s, Invalid("'\\x00'", "after top-level value")},
        {"FormFeedBeforeValue", "\f{}", Invalid("'\\f'", "looking for beginning of value")},
        // The document's last bytes are a run of digits and whitespace, within a container or
        // after the top-level value.
        {"DigitsAndSpacesToTheEnd", "[1, 23 \n\t,45  ", std::string(kEnd)},
        {"DigitsAfterDigitsAtTheEnd", "[1, 23 \n\t 45  ", Invalid("'4'", "after array element")},
        {"FractionAndSpacesToTheEnd", "[0, 1.5e5 \n", std::string(kEnd)},
        {"SpacesAfterCommaToTheEnd", "[1.5 ,   \r\n", std::string(kEnd)},
        {"DigitAfterTopLevelArray", "[1,2]\n \n7 ", Invalid("'7'", "after top-level value")},
        {"DigitAfterTopLevelNumber", " 1 2", Invalid("'2'", "after top-level value")},
        {"NumberAfterManySpaces", "[" + std::string(40, ' ') + "12345" + std::string(40, ' ') + "]",
         kWellFormed},
    })),
    CaseName);

// Byte-order marks are stray bytes like any other.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMarks, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"Utf8", "\xEF\xBB\xBF{\"zone\":{}}", Invalid("'ï'", "looking for beginning of value")},
        {"Utf16LittleEndian", "\xFF\xFE{\0}\0"s, Invalid("'ÿ'", "looking for beginning of value")},
        {"Utf16BigEndian", "\xFE\xFF\0{\0}"s, Invalid("'þ'", "looking for beginning of value")},
        {"Utf8AfterValue", "{}\xEF\xBB\xBF", Invalid("'ï'", "after top-level value")},
    })),
    CaseName);

// Syntax that is accepted, including the points a lenient or a stricter reader would differ on.
INSTANTIATE_TEST_SUITE_P(
    Accepted, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"Configuration", R"({"zone":{"keys":["id","name"],"rows":[[1,"Hall"],[2,"Store"]]}})",
         kWellFormed},
        {"EmptyContainers", " [ [ ] , { } , [{}] ] ", kWellFormed},
        {"RepeatedMemberNames", R"({"a":1,"a":2})", kWellFormed},
        {"AllEscapes", R"(["\" \\ \/ \b \f \n \r \t \u00e9 \uABCD \uabcd"])", kWellFormed},
        {"LoneSurrogateEscape", R"(["\uDE00\uD83D"])", kWellFormed},
        {"RawHighBytes", "[\"\x7F\x80\xA0\xC0\xAF\xED\xA0\x80\xFF\xFE\"]", kWellFormed},
        {"Numbers", "[0,-0,0.5,-0.0e-0,1E+2,12345678901234567890123,1e999999]", kWellFormed},
        {"LiteralsInObject", R"({"t":true,"f":false,"n":null})", kWellFormed},
        {"WhitespaceEverywhere", " \t{\r\n\"a\" \t: [ 1 , true ] \n} \r\n", kWellFormed},
        {"NulEscape", R"("\u0000")", kWellFormed},
    })),
    CaseName);

// Syntax that is rejected.
INSTANTIATE_TEST_SUITE_P(
    Rejected, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"LeadingZero", "01", Invalid("'1'", "after top-level value")},
        {"NegativeLeadingZero", "[-012]", Invalid("'1'", "after array element")},
        {"DigitAfterNumberInObject", R"({"a":0 1})", Invalid("'1'", "after object key:value pair")},
        {"BarePoint", "[.5]", Invalid("'.'", "looking for beginning of value")},
        {"HexNumber", "0x1F", Invalid("'x'", "after top-level value")},
        {"Infinity", "[Infinity]", Invalid("'I'", "looking for beginning of value")},
        {"NegativeNaN", "-NaN", Invalid("'N'", "in numeric literal")},
        {"SecondPoint", "1.2.3", Invalid("'.'", "after top-level value")},
        {"CapitalTrue", "True", Invalid("'T'", "looking for beginning of value")},
        {"LineComment", "[1]// note", Invalid("'/'", "after top-level value")},
        {"CommentInArray", "[1,/*x*/2]", Invalid("'/'", "looking for beginning of value")},
        {"MembersWithoutComma", R"({"a":1 "b":2})", Invalid("'\"'", "after object key:value pair")},
        {"ClosingBraceAfterComma", R"({"a":1,})",
         Invalid("'}'", "looking for beginning of object key string")},
        {"ArrayClosedByBrace", "[1}", Invalid("'}'", "after array element")},
        {"ObjectClosedByBracket", R"({"a":[]])", Invalid("']'", "after object key:value pair")},
        {"NumberAsName", R"({"a":1,2:3})",
         Invalid("'2'", "looking for beginning of object key string")},
        {"CommaAfterName", R"({"a",})", Invalid("','", "after object key")},
        {"EscapedApostrophe", R"(["\'"])", Invalid("'\\''", "in string escape code")},
        {"UpperCaseU", R"(["\U0041"])", Invalid("'U'", "in string escape code")},
        {"ControlByteInName", "{\"a\x1f\":1}", Invalid("'\\x1f'", "in string literal")},
        {"NoBreakSpaceAfterValue", "1\xC2\xA0", Invalid("'Â'", "after top-level value")},
        {"CloseBeforeOpen", "]", Invalid("']'", "looking for beginning of value")},
        {"ExtraClose", "[]]", Invalid("']'", "after top-level value")},
    })),
    CaseName);

// Runs of whitespace shorter and longer than a word, and other bytes below 0x21 inside them.
INSTANTIATE_TEST_SUITE_P(
    WhitespaceRuns, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"LineBreakAndIndentation", "[1,\n      2,\n      3\n    ]", kWellFormed},
        {"RunsOfEightNineAndSeventeen",
         Join({"{ \t\r\n \t\r\n\"a\" \t\r\n \t\r\n :", Repeat(" ", 17), "[1", Repeat("\n", 16),
               "]\t\t\t\t\t\t\t\t}"}),
         kWellFormed},
        {"FormFeedFirstInRun", "[1, \f      2]", Invalid("'\\f'", "looking for beginning of value")},
        {"FormFeedLastInWord", "[1,       \f2]", Invalid("'\\f'", "looking for beginning of value")},
        {"NulFirstInSecondWord", Join({"[1", Repeat(" ", 8), std::string(1, '\0'), "]"}),
         Invalid("'\\x00'", "after array element")},
        {"FormFeedDeepInLongRun", Join({"{\"a\"", Repeat("\t", 12), "\f:1}"}),
         Invalid("'\\f'", "after object key")},
        {"NulInRunBeforeKey", Join({"{", Repeat(" ", 5), std::string(1, '\0'), "\"a\":1}"}),
         Invalid("'\\x00'", "looking for beginning of object key string")},
    })),
    CaseName);

// Only the first fault is reported, whatever follows it.
INSTANTIATE_TEST_SUITE_P(
    FirstFault, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"DigitAfterZeroBeforeStrayByte", "[01, x]", Invalid("'1'", "after array element")},
        {"BadEscapeBeforeControlByte", "[\"\\q\x01\"]", Invalid("'q'", "in string escape code")},
        {"StrayByteBeforeDepthOverflow", Join({"[x", Repeat("[", 10001)}),
         Invalid("'x'", "looking for beginning of value")},
        {"DepthOverflowBeforeStrayByte", Repeat("[", 10001) + "x",
         Invalid("'['", "exceeded max depth")},
        {"FaultBeforeEnd", "[1,2 tru", Invalid("'t'", "after array element")},
    })),
    CaseName);

// Every opening bracket or brace opens a level; 10000 may be open at once.
INSTANTIATE_TEST_SUITE_P(
    Depth, CheckDocumentTable,
    testing::ValuesIn(Cases({
        {"Arrays10000", Repeat("[", 10000) + Repeat("]", 10000), kWellFormed},
        {"Arrays10001", Repeat("[", 10001) + Repeat("]", 10001),
         Invalid("'['", "exceeded max depth")},
        {"Objects10000", Join({Repeat("{\"a\":", 9999), "{}", Repeat("}", 9999)}), kWellFormed},
        {"Objects10001", Join({Repeat("{\"a\":", 10000), "{}", Repeat("}", 10000)}),
         Invalid("'{'", "exceeded max depth")},
        {"BraceAtLevel10001", Join({Repeat("[", 10000), "{}", Repeat("]", 10000)}),
         Invalid("'{'", "exceeded max depth")},
        {"MixedLevels10000", Join({Repeat("[{\"k\":", 5000), "0", Repeat("}]", 5000)}),
         kWellFormed},
        {"MixedLevels10001", Join({Repeat("[{\"k\":", 5000), "[0]", Repeat("}]", 5000)}),
         Invalid("'['", "exceeded max depth")},
        {"LevelsGivenBack",
         Join({"[", Repeat("[", 9999), Repeat("]", 9999), ",", Repeat("{\"a\":", 9998), "{}",
               Repeat("}", 9998), "]"}),
         kWellFormed},
        {"DeepButUnclosed", Repeat("[", 10000), std::string(kEnd)},
        {"DeepUnclosedString", Repeat("[", 9999) + "{\"abc", std::string(kEnd)},
        {"DeepUnclosedAfterContent", Repeat("[1,{\"a\":", 4000) + "null", std::string(kEnd)},
    })),
    CaseName);

// The end of a run of plain string bytes is found wherever it falls relative to the scan width
// and to the end of the document.
TEST(CheckDocumentStrings, StopByteFoundAtEveryOffset) {
  // Bytes to put inside a string, and the outcome of the whole document that holds them, which
  // must be the same wherever they stand.
  struct Stop {
    const char* name;
    std::string bytes;
    std::optional<std::string> message;
  };
  // The first three end the scan with a fault. The good escape has to be passed over, so that the
  // scan starts again and finds the real closing quote. The last closes the string early, which
  // makes the x after it a stray byte at top level.
  const std::vector<Stop> stops = {
      {"control", Byte(0x01), Invalid("'\\x01'", "in string literal")},
      {"nul", Byte(0x00), Invalid("'\\x00'", "in string literal")},
      {"bad escape", "\\z", Invalid("'z'", "in string escape code")},
      {"good escape", "\\n", kWellFormed},
      {"closing quote then stray byte", "\"x", Invalid("'x'", "after top-level value")},
  };
  for (const Stop& stop : stops) {
    // With the opening quote in front, the stop begins at index `before` + 1, so it visits indexes
    // 1 to 40, and with them each position within a block of 8, 16 or 32 bytes.
    for (int before = 0; before < 40; ++before) {
      // The bytes that follow set how near the stop is to the end of the document: right before
      // the closing quote, one short of 16, 16, one over, and far off.
      for (int after : {0, 1, 15, 16, 17, 40}) {
        // For `before` = 5 the filler is E9 61 E9 61 62, and the stop comes at index 6. The bytes
        // above 0x7F are plain string bytes and must not be taken for control bytes. The filler's
        // literal is written in two pieces because a hex escape takes in every hex digit after it,
        // and the letter a is one.
        const std::string document =
            Join({"\"",
                  Repeat("\xE9"
                         "a",
                         before / 2),
                  Repeat("b", before % 2), stop.bytes, Repeat("c", after), "\""});
        // One expectation for all 240 placements of a stop. What follows a fault, including the
        // final quote, must not change the message, as the first fault is the one reported.
        EXPECT_EQ(MessageOf(document), stop.message)
            << stop.name << ", " << before << " bytes before, " << after << " after";
      }
    }
  }
}

// Covers the scan that runs into the end of the document without meeting a stop byte. The space
// taken to follow the last byte is an ordinary string byte, so the string stays open, and the
// outcome is the end-of-input message and not a fault at a space.
TEST(CheckDocumentStrings, UnterminatedAtEveryLength) {
  for (int length = 0; length < 70; ++length) {
    // A length of 5 gives two 2-byte characters and one x, 7 bytes in all with the bracket and the
    // quote. An odd length swaps the last half character for an x, so the filler holds whole
    // characters only.
    const std::string document =
        Join({"[\"", Repeat("\xC3\xA9", length / 2), Repeat("x", length % 2)});
    EXPECT_EQ(MessageOf(document), std::string(kEnd)) << length;
  }
}

// Every one-byte document: a digit is a whole number, and the rest either need more input or are
// a fault at the place where the value must begin.
TEST(CheckDocumentRobustness, EveryOneByteDocument) {
  // The counter is an int, as one of a byte's width could not reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const std::string document = Byte(b);
    const std::optional<std::string> message = MessageOf(document);
    const std::string note = Join({"byte ", Hex(document)});
    // Zero belongs here too: a leading zero is a fault only once another digit follows it.
    if (b >= '0' && b <= '9') {
      EXPECT_EQ(message, std::nullopt) << note;
      continue;
    }
    // Guards the dereferences below. As an ASSERT in the test body, it ends the whole test at the
    // first byte that wrongly passes.
    ASSERT_TRUE(message.has_value()) << note;
    ExpectWellShapedMessage(*message, note);
    switch (b) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '"':
      case '[':
      case '{':
        // Whitespace has not begun a value, and a quote or an opening bracket or brace has begun
        // one that is still open. The space taken to follow is allowed in each of these states, so
        // the input simply ends too soon.
        EXPECT_EQ(*message, kEnd) << note;
        break;
      case '-':
        // A minus needs a digit next, so the space that stands for the end is itself the fault,
        // and the message names it.
        EXPECT_EQ(*message, Invalid("' '", "in numeric literal")) << note;
        break;
      case 't':
        // The same for the first letter of a literal: the space stands where the second letter is
        // due, and the message names that letter.
        EXPECT_EQ(*message, Invalid("' '", "in literal true (expecting 'r')")) << note;
        break;
      case 'f':
        EXPECT_EQ(*message, Invalid("' '", "in literal false (expecting 'a')")) << note;
        break;
      case 'n':
        EXPECT_EQ(*message, Invalid("' '", "in literal null (expecting 'u')")) << note;
        break;
      default:
        // The other 235 bytes cannot begin a value. Each is shown in its own way, so only the end
        // of the message is compared. The apostrophe in front ties the context to the close of the
        // byte form, and the shape check above has judged the form itself.
        EXPECT_TRUE(message->ends_with("' looking for beginning of value"))
            << note << ": " << *message;
        break;
    }
  }
}

// Goes through all 65,536 pairs. Exact messages would be too many to list, so a rejected pair is
// checked for shape and the accepted ones are counted.
TEST(CheckDocumentRobustness, EveryTwoByteDocumentGivesAWellShapedOutcome) {
  // The count must come to 90 + 3 + 80 + 10 = 183. It shows a check that has become too lenient or
  // too strict, which the shape of the messages alone would not. Two changes that cancel out would
  // still slip through.
  int well_formed = 0;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // Each byte is made a string before the two are joined; adding the numbers would give one
      // byte.
      const std::string document = Byte(first) + Byte(second);
      const std::optional<std::string> message = MessageOf(document);
      if (message) {
        ExpectWellShapedMessage(*message, Hex(document));
      } else {
        ++well_formed;
      }
    }
  }
  // Two digits other than a leading zero, "[]", "{}", "\"\"", a digit and whitespace either way,
  // and "-" followed by a digit.
  EXPECT_EQ(well_formed, 9 * 10 + 3 + 10 * 4 * 2 + 10);
}

// A NUL is a byte like the others and does not end the document. The same run of them gives a
// different context depending on what comes before it.
TEST(CheckDocumentRobustness, NulFilledDocuments) {
  // Built by count, since a literal of NULs would convert to an empty string. Join takes it as a
  // view with its length, so all 4096 bytes reach the check.
  const std::string nuls(4096, '\0');
  EXPECT_EQ(MessageOf(nuls), Invalid("'\\x00'", "looking for beginning of value"));
  // An opened array looks for a value, so the context is the same as at the start of the document.
  EXPECT_EQ(MessageOf(Join({"[", nuls})), Invalid("'\\x00'", "looking for beginning of value"));
  EXPECT_EQ(MessageOf(Join({"\"", nuls})), Invalid("'\\x00'", "in string literal"));
  // The 0 is a whole number once a byte that cannot continue it follows, so the NUL is a fault
  // after the value and not within the number.
  EXPECT_EQ(MessageOf(Join({"0", nuls})), Invalid("'\\x00'", "after top-level value"));
}

// Random documents, from bytes that make up documents and from all bytes, with a fixed seed:
// every outcome is well shaped and the same on a second call.
TEST(CheckDocumentRobustness, RandomDocuments) {
  // The standard fixes the sequence this engine gives for a seed. Taking remainders of its output,
  // and not a library distribution whose results may differ, gives the same documents on every
  // platform, so a failure can be repeated. Changing the order or number of the draws changes
  // every document after that point.
  std::mt19937 random(20240611u);
  // Structure, whitespace, the characters of numbers, the letters of true, false and null, and a
  // few bytes that are special in strings. Each byte is drawn alone, so the pair C3 A9 is often
  // split.
  const std::string alphabet = "{}[]:,\"\\/ \t\r\n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9\xff";
  for (int round = 0; round < 20000; ++round) {
    // From 0 to 79 bytes. Length zero is the empty document, whose outcome is the end-of-input
    // message.
    const std::size_t length = random() % 80;
    // Even rounds draw from the alphabet and get further into the syntax. Odd rounds draw from all
    // 256 values, and most of those documents fail at their first byte. Each kind gets 10,000
    // rounds.
    const bool json_bytes = round % 2 == 0;
    std::string document;
    for (std::size_t i = 0; i < length; ++i) {
      document +=
          json_bytes ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF);
    }
    const std::optional<std::string> first = MessageOf(document);
    // A difference here would mean that something was kept from one call to the next, or that the
    // outcome rests on memory outside the document.
    EXPECT_EQ(MessageOf(document), first) << Hex(document);
    // A random document can be well-formed, a lone digit for one; it then has no message to judge.
    if (first) ExpectWellShapedMessage(*first, Hex(document));
  }
}

// Every proper prefix of a well-formed document had all its bytes accepted, so it either is
// complete, or needs more input, or its fault is the space that stands in for the end.
TEST(CheckDocumentRobustness, EveryPrefixOfAWellFormedDocument) {
  const std::string document =
      R"({"zone":{"keys":["id","name"],"rows":[[1042,"Zone 1042 \u2013 Hall\n",)"
      R"({"armed":true,"area":3,"delay":12.5,"x":-0.25e-3,"y":false},null],[]]},"e":{}})";
  // The premise of the loop: if the whole document had a fault, a prefix could fail at that byte
  // and the two outcomes allowed below would not hold.
  ASSERT_EQ(MessageOf(document), std::nullopt);
  // Stops one byte short of the whole document. Length zero is included and gives the end-of-input
  // message.
  for (std::size_t length = 0; length < document.size(); ++length) {
    const std::string prefix = document.substr(0, length);
    const std::optional<std::string> message = MessageOf(prefix);
    // A prefix can be complete in itself, as 1 is of 12, and then has no message. An object's
    // prefix still lacks its closing brace, so for this document a message is expected at each
    // length.
    if (!message) continue;
    const bool end = *message == kEnd;
    // A cut after "12." or "tru" fails at the space taken to follow. The document's own spaces are
    // all inside a string, where they are accepted, so a message that names a space can only mean
    // the end.
    const bool stand_in = message->starts_with("invalid character ' ' ");
    EXPECT_TRUE(end || stand_in) << prefix << " -> " << *message;
  }
}

}  // namespace

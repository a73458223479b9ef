// The tool's reader against the reference reader (tests/reference): first the reference on its
// own against worked documents, so that agreement means something; then both readers on tricky
// documents, on the public parsing suite and on the fuzz seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/load_configuration.h"
#include "tests/reference/compare_readers.h"
#include "tests/reference/reference_reader.h"

namespace {

namespace fs = std::filesystem;
using reference::Agreement;
using reference::Result;

// Puts `inner` inside `levels` lists: Nested(3, "1") is "[[[1]]]", and without `inner` the
// innermost list is empty. `levels` must not be negative, since the cast would turn it into a huge
// length. An `inner` that is itself a list or map makes the document deeper than `levels`.
std::string Nested(int levels, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

// A zone row that is a map of `count` members, the member at place i having the key
// key(i) and the value i (or, at place `long_at`, a text of 70000 bytes, so that the map's
// members take more than 64 KiB); then a map inside a list, to show the row after it intact.
template <typename KeyOf>
std::string RowMap(std::size_t count, const KeyOf& key, std::size_t long_at = SIZE_MAX) {
  std::string out = "{\"zone\":{\"rows\":[{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += '"' + key(i) + "\":";
    out += i == long_at ? '"' + std::string(70000, 'x') + '"' : std::to_string(i);
  }
  return out + "},[{\"b\":{\"d\":1,\"c\":2},\"a\":3}]]}}";
}

// The key of a letter `letter` and a number: keys of one length share their first and last bytes.
std::string Numbered(char letter, std::size_t i) {
  return std::string(1, letter) + std::to_string(i);
}

// ---------------------------------------------------------------------------------------------
// The reference alone.

struct Expectation {
  // A std::string, so that a document can hold a NUL byte. Such a case has to pass its length, as
  // std::string("{}\0", 3) does, because a bare literal would be cut at the NUL.
  std::string document;
  // A syntax fault outranks a mismatch wherever it stands: the case with 1e400 in zone's rows and
  // a stray '}' after it expects kSyntaxFault, although the number that does not fit comes first.
  Result result;
  // Empty for kBeyondDepthCap as well, where the reference gives up without a message.
  std::string failure;  // the failure text, when the document does not load
};

// Result and message are written out as literals and the tool is not called, so a misreading that
// both readers shared would show here, while the comparisons further down would pass it.
TEST(ReferenceReader, GivesTheWorkedOutcomes) {
  // A document that ends inside a number or a literal is faulted as if a space followed, so "-"
  // and "tru" name ' '; "[1,2" ends after a complete number and gets the end-of-input message. A
  // byte is named as the code point of the same value: 0xEF appears as U+00EF, in UTF-8 C3 AF. Of
  // two mismatches the earlier in the document is reported, whatever the record's order, as the
  // two cases with zone and device swapped show. Members that match no name are skipped without
  // converting their numbers, so 1e400 there still loads.
  const std::vector<Expectation> cases = {
      {"", Result::kSyntaxFault, "unexpected end of JSON input"},
      {" \t\r\n", Result::kSyntaxFault, "unexpected end of JSON input"},
      {"{\"zone\": }", Result::kSyntaxFault,
       "invalid character '}' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", Result::kSyntaxFault,
       "invalid character '\xC3\xAF' looking for beginning of value"},
      {"{'zone': 1}", Result::kSyntaxFault,
       "invalid character '\\'' looking for beginning of object key string"},
      {"{\"zone\" 1}", Result::kSyntaxFault, "invalid character '1' after object key"},
      {"{} {}", Result::kSyntaxFault, "invalid character '{' after top-level value"},
      {"[\"\\u12G4\"]", Result::kSyntaxFault,
       "invalid character 'G' in \\u hexadecimal character escape"},
      {"-", Result::kSyntaxFault, "invalid character ' ' in numeric literal"},
      {"[1e+]", Result::kSyntaxFault, "invalid character ']' in exponent of numeric literal"},
      {"tru", Result::kSyntaxFault, "invalid character ' ' in literal true (expecting 'e')"},
      {"[nul]", Result::kSyntaxFault, "invalid character ']' in literal null (expecting 'l')"},
      {"[\\", Result::kSyntaxFault, "invalid character '\\\\' looking for beginning of value"},
      {"[\xC2\xA0]", Result::kSyntaxFault,
       "invalid character '\xC3\x82' looking for beginning of value"},
      {"[01, x]", Result::kSyntaxFault, "invalid character '1' after array element"},
      {"{\"a\":1\"b\":2}", Result::kSyntaxFault,
       "invalid character '\"' after object key:value pair"},
      {std::string("{}\0", 3), Result::kSyntaxFault,
       "invalid character '\\x00' after top-level value"},
      {"[\"\x85\x1f\"]", Result::kSyntaxFault, "invalid character '\\x1f' in string literal"},
      {"\x85", Result::kSyntaxFault, "invalid character '\\u0085' looking for beginning of value"},
      {"[1,2", Result::kSyntaxFault, "unexpected end of JSON input"},
      {"7", Result::kMismatch, "json: cannot unmarshal number into value of type model.Orvane"},
      {"null", Result::kLoaded, ""},
      {"{\"device\":[]}", Result::kMismatch,
       "json: cannot unmarshal array into field Orvane.device of type model.Device"},
      {"{\"ZONE\":{\"KEYS\":5}}", Result::kMismatch,
       "json: cannot unmarshal number into field Zone.zone.keys of type std::vector<std::string>"},
      {"{\"zone\":{\"keys\":[true]},\"device\":1}", Result::kMismatch,
       "json: cannot unmarshal bool into field Zone.zone.keys of type std::string"},
      {"{\"device\":1,\"zone\":{\"keys\":[true]}}", Result::kMismatch,
       "json: cannot unmarshal number into field Orvane.device of type model.Device"},
      {"{\"Zone_Group\":{\"rows\":[[-1e400]]}}", Result::kMismatch,
       "json: cannot unmarshal number -1e400 into field ZoneGroup.zone_group.rows of type double"},
      {"{\"zone\":{\"rows\":[1e400]},\"x\":[}", Result::kSyntaxFault,
       "invalid character '}' looking for beginning of value"},
      {"{\"zone\":{\"other\":[1e400]},\"keys\":{\"rows\":1e400}}", Result::kLoaded, ""},
      {Nested(reference::kDepthCap + 1), Result::kBeyondDepthCap, ""},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it.
  for (const Expectation& c : cases) {
    // Relies on the default depth cap: the last case nests 601 levels, one more than kDepthCap.
    const reference::Outcome outcome = reference::Read(c.document);
    EXPECT_EQ(outcome.result, c.result) << c.document;
    EXPECT_EQ(outcome.failure, c.failure) << c.document;
  }
}

TEST(ReferenceReader, FillsTheRecordByTheRules) {
  // The expected texts are in the form CanonicalText gives: "absent" for a list that was not set,
  // else the count and the elements in brackets. A number shows its value and the sixteen hex
  // digits of its bits, so -0 (8000000000000000) differs from 0.
  struct Filling {
    std::string document;
    std::string zone_keys;
    std::string zone_rows;
  };
  // A repeated list is filled over the earlier one: ["a","b","c"] then [null,"x"] gives "a" "x",
  // since null leaves the element in its place alone and the later list sets the length. A null
  // where no element was before gives an empty key. A null section changes nothing, but null for
  // rows makes them absent. In a generic map the last value of a repeated key wins. The split
  // literal before "ey" is needed because 'e' is a hex digit and would be taken into the \xAA
  // escape.
  const std::vector<Filling> cases = {
      {"{}", "absent", "absent"},
      {"{\"zone\":{\"keys\":[\"a\",\"b\",\"c\"],\"keys\":[null,\"x\"]}}", R"(2["a" "x"])",
       "absent"},
      {"{\"zone\":{\"keys\":[null]}}", R"(1[""])", "absent"},
      {"{\"zone\":{\"rows\":[1,2,3]},\"ZONE\":{\"keys\":[]},\"zone\":null}", "0[]",
       "3[num(1 3ff0000000000000) num(2 4000000000000000) num(3 4008000000000000)]"},
      {"{\"zone\":{\"rows\":[1,2,3],\"Rows\":[[]]}}", "absent", "1[list0[]]"},
      {"{\"zone\":{\"rows\":[1],\"rows\":null}}", "absent", "absent"},
      {"{\"zone\":{\"row\xC5\xBF\":[{\"b\":1,\"a\":{\"x\":1,\"x\":-0},\"b\":\"\\uDE00\"}]}}",
       "absent", R"(1[map2{"a":map1{"x":num(-0 8000000000000000)} "b":"\xef\xbf\xbd"}])"},
      {"{\"\\u007aone\":{\"\xE2\x84\xAA"
       "ey\xC5\xBF\":[\"k\"]},\"zon\xC5\xBF\":{\"rows\":[1]}}",
       R"(1["k"])", "absent"},
      {"{\"zone\":{\"rows\":[true,null,\"\\u0000\"]},\"zonegroup\":{\"rows\":[1]}}", "absent",
       R"(3[true null "\x00"])"},
  };
  for (const Filling& c : cases) {
    const reference::Outcome outcome = reference::Read(c.document);
    // ASSERT here, because the text of a record that did not load would only add misleading
    // failures.
    ASSERT_EQ(outcome.result, Result::kLoaded) << c.document << ": " << outcome.failure;
    const std::string text = reference::CanonicalText(outcome.record);
    // The newlines on both sides make this match a whole line, so neither a longer name ending in
    // "zone.keys" nor a longer value passes. The line can therefore not be the first or the
    // unterminated last of the text.
    EXPECT_NE(text.find("\nzone.keys " + c.zone_keys + "\n"), std::string::npos)
        << c.document << "\n"
        << text;
    EXPECT_NE(text.find("\nzone.rows " + c.zone_rows + "\n"), std::string::npos)
        << c.document << "\n"
        << text;
  }
}

// ---------------------------------------------------------------------------------------------
// The comparison itself: records that differ in one detail are told apart.

TEST(ReaderComparison, TellsApartRecordsThatDifferInOneDetail) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"{}", "{\"zone\":{\"rows\":[]}}"},                              // absent and empty
      {"{\"zone\":{\"keys\":[]}}", "{\"zone\":{\"keys\":[\"\"]}}"},    // one empty key
      {"{\"zone\":{\"rows\":[0]}}", "{\"zone\":{\"rows\":[-0]}}"},     // the sign of zero
      {"{\"zone\":{\"rows\":[1]}}", "{\"zone\":{\"rows\":[\"1\"]}}"},  // kind
      {"{\"zone\":{\"rows\":[[]]}}", "{\"zone\":{\"rows\":[{}]}}"},    // empty list and map
      {"{\"zone\":{\"rows\":[{\"a\":1}]}}", "{\"zone\":{\"rows\":[{\"b\":1}]}}"},  // key
      {"{\"zone\":{\"rows\":[[[1]]]}}", "{\"zone\":{\"rows\":[[[1,null]]]}}"},     // deep member
      {"{\"zone\":{\"rows\":[\"a\\u0000\"]}}", "{\"zone\":{\"rows\":[\"a\"]}}"},   // a NUL
      {"{\"input\":{\"keys\":[\"x\"]}}", "{\"output\":{\"keys\":[\"x\"]}}"},       // section
  };
  for (const auto& [left, right] : pairs) {
    const reference::Outcome outcome = reference::Read(left);
    ASSERT_EQ(outcome.result, Result::kLoaded) << left;
    // The control: the same document through both readers must show no difference. Without it, a
    // comparison that reported a difference for any two records would pass this test.
    model::Orvane same;
    ASSERT_FALSE(model::LoadConfiguration(left, same).has_value()) << left;
    EXPECT_EQ(reference::RecordDifference(outcome.record, same), std::nullopt) << left;
    // A second record, so that the right document is not loaded on top of the left one.
    model::Orvane other;
    ASSERT_FALSE(model::LoadConfiguration(right, other).has_value()) << right;
    EXPECT_NE(reference::RecordDifference(outcome.record, other), std::nullopt)
        << left << " against " << right;
  }
}

// ---------------------------------------------------------------------------------------------
// Both readers.

void ExpectSame(std::string_view document, std::string_view label) {
  // kBeyondReference fails the expectation too, so a document passed here may nest at most
  // kDepthCap levels.
  const reference::Comparison comparison = reference::CompareWithTool(document);
  EXPECT_EQ(comparison.agreement, Agreement::kSame)
      << label << ": " << comparison.difference << "\ndocument: " << document;
}

TEST(ReaderComparison, TrickyDocumentsAgree) {
  const std::vector<std::string> documents = {
      // The check: every context, the first fault, the end of the document.
      "",
      "   ",
      "42",
      "true",
      "null",
      "7",
      "-",
      "1.",
      "1e+",
      "1e",
      "-0",
      "01",
      "-01",
      "tru",
      "f",
      "fals",
      "nu",
      "nul",
      "[1,2",
      "[",
      "{",
      "{\"a\"",
      "{\"a\":",
      "{\"a\":1",
      "{\"a\":1,",
      "\"abc",
      "\"\\",
      "\"\\u12",
      "[\"\\x\"]",
      "[\"\\u12G4\"]",
      "[\"\t\"]",
      "{\"zone\": }",
      "\xEF\xBB\xBF{}",
      "\xFF\xFE{}",
      "{'zone': 1}",
      "{\"zone\":1,}",
      "[1,]",
      "{\"zone\" 1}",
      "[1 2]",
      "{} {}",
      "[1.]",
      "[1e+]",
      "[nul]",
      "[+1]",
      "[\\",
      "[\xC2\xA0]",
      "[01, x]",
      "{\"a\":1\"b\":2}",
      "[1x]",
      "{}\n\r\n",
      std::string("{}\0", 3),
      "\f{}",
      "[\x7f]",
      "[\"\x7f\x80\xff\"]",
      "{,}",
      "[,]",
      "{\"a\":1 \"b\"}",
      "[true false]",
      "{\"a\"::1}",
      "[-]",
      "[-a]",
      "[.5]",
      "[1.e5]",
      "[1e5.5]",
      "[0x10]",
      "[Infinity]",
      "[NaN]",
      "[1E+-2]",
      "{\"zone\":{\"rows\":[1e400]}} x",
      "{\"zone\":5} [",
      // Loading: the top level and sections.
      "{}",
      "[]",
      "\"s\"",
      "1",
      "1e400",
      "false",
      "{\"zone\":null}",
      "{\"zone\":[]}",
      "{\"zone\":\"z\"}",
      "{\"zone\":1e400}",
      "{\"zone\":true}",
      "{\"keys\":[1],\"rows\":[{\"zone\":1}],\"zone\":{\"zone\":[1],\"device\":{}}}",
      // Member matching, escapes in names.
      "{\"ZONE\":{\"Rows\":[1]}}",
      "{\"zOnE\":{\"rOwS\":[1]}}",
      "{\"zonegroup\":{\"rows\":[1]}}",
      "{\"zone-group\":{\"rows\":[1]}}",
      "{\"ZONE_GROUP\":{\"rows\":[1]}}",
      "{\"zone\":{\"ro\xC5\xBFs\":[1],\"row\xC5\xBF\":[2]}}",
      "{\"zone\":{\"\xE2\x84\xAA"
      "ey\xC5\xBF\":[\"k\"]}}",
      "{\"zon\xC5\xBF\":{\"rows\":[1]}}",
      "{\"\xE2\x84\xAAone\":{\"rows\":[1]}}",
      "{\"access_group\":{\"rows\":[1]},\"ACCE\xC5\xBF\xC5\xBF_GROUP\":{\"keys\":[\"a\"]}}",
      "{\"access_grou\":{\"rows\":[1]},\"access_groupp\":{\"rows\":[2]}}",
      "{\"\\u007aone\":{\"rows\":[1]}}",
      "{\"\\u005A\\u004FNE\":{\"\\u0072ows\":[2]}}",
      "{\"zo\\u006ee\":{\"rows\":[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]}}",
      "{\"zone\\u0000\":{\"rows\":[1]}}",
      "{\"zone \":{\"rows\":[1]}}",
      "{\"Zone\":{\"rows\":[1]},\"zone\":{\"rows\":[2]}}",
      // Repetition and list filling.
      "{\"zone\":{\"rows\":[1,2,3]},\"zone\":{\"keys\":[\"a\"]}}",
      "{\"zone\":{\"rows\":[1,2,3],\"rows\":[4]}}",
      "{\"zone\":{\"rows\":[1],\"rows\":null}}",
      "{\"zone\":{\"rows\":[1],\"rows\":[]}}",
      "{\"zone\":{\"keys\":[\"a\",\"b\"],\"keys\":[null]}}",
      "{\"zone\":{\"keys\":[\"a\",\"b\"],\"KEYS\":[null,null,null]}}",
      "{\"zone\":{\"keys\":[\"a\"]},\"zone\":{\"keys\":[null,\"b\"]},\"zone\":null}",
      "{\"zone\":{\"keys\":null,\"keys\":[null]}}",
      // Generic values: nested duplicates, texts, numbers.
      "{\"zone\":{\"rows\":[{\"a\":1,\"a\":2},{\"a\":{\"b\":1,\"b\":[2]},\"a\":{\"c\":3}}]}}",
      "{\"zone\":{\"rows\":[{\"\":1,\"\":{},\"B\":[],\"_\":null,\"10\":\"x\",\"9\":\"y\"}]}}",
      "{\"zone\":{\"rows\":[{\"\\u00e9\":1,\"\xC3\xA9\":2,\"\\u00E9\":3}]}}",
      "{\"zone\":{\"rows\":[\"\\uD83D\\uDE00\",\"\\uDE00\",\"\\uD83D\\uD83D\\uDE00\",\"\\uD83Dx\","
      "\"\xE2\x82x\",\"\xED\xA0\x80\",\"\xC0\xAF\",\"\\u0000\",\"\xEF\xBF\xBD\","
      "\"\xF4\x90\x80\x80\"]}}",
      "{\"zone\":{\"rows\":[-0,0,-0.0,-0e5,0e400,1e-400,-1e-400,0.1,1E2,9007199254740993,"
      "12345678901234567890,1.7976931348623157e308,5e-324,2.5e-310,4.9e-324,2.4e-324,123456.7,"
      "3.14159265358979323846,0.30000000000000004,1.7976931348623158e308]}}",
      "{\"zone\":{\"rows\":[1.7976931348623159e308]}}",
      "{\"zone\":{\"rows\":[1e400]}}",
      "{\"zone\":{\"rows\":[{\"a\":-1e400,\"a\":1}]}}",
      "{\"zone\":{\"keys\":[1e400]}}",
      "{\"zone\":{\"rows\":[1,[2,{\"x\":1e999}],1e400]},\"device\":5}",
      "{\"device\":5,\"zone\":{\"rows\":[1e400]}}",
      "{\"zone\":{\"other\":[1e400],\"rows\":[1]},\"skipped\":{\"a\":[1e400,-1e9999]}}",
      "{\"zone\":{\"rows\":[1e400]},\"x\":[}",
      "{\"zone\":{\"keys\":[\"a\",1,{},[]]}}",
      "{\"zone\":{\"keys\":\"a\"}}",
      "{\"zone\":{\"rows\":{}}}",
      "{\"zone\":{\"rows\":true}}",
      // Maps: members in key order, each key once with its last value, around 16 keys and 64 KiB
      // of members, for keys alike at the start, in case only, or all the same.
      RowMap(16, [](std::size_t i) { return Numbered('k', 15 - i); }),
      RowMap(17, [](std::size_t i) { return Numbered('k', (i * 7) % 16); }),
      RowMap(
          40, [](std::size_t i) { return Numbered('k', i % 20); }, 3),
      RowMap(
          40, [](std::size_t i) { return Numbered('k', 39 - i); }, 39),
      RowMap(700, [](std::size_t i) { return std::string(100, 'p') + Numbered('q', i % 350); }),
      RowMap(
          64,
          [](std::size_t i) {
            std::string key = "configuration";
            for (std::size_t bit = 0; bit < 6; ++bit) {
              if ((i >> bit & 1) != 0) key[key.size() - 1 - bit] -= 'a' - 'A';
            }
            return key;
          },
          5),
      RowMap(30, [](std::size_t) { return std::string("same"); }),
      RowMap(
          30, [](std::size_t) { return std::string(100, 'p'); }, 29),
      // Deep, within the reference's reach: in rows, in keys, in a skipped member.
      "{\"zone\":{\"rows\":" + Nested(500, "1") + "}}",
      "{\"zone\":{\"keys\":[" + Nested(500) + "]}}",
      "{\"other\":" + Nested(500, "{\"a\":1e400}") + ",\"zone\":{\"rows\":[1]}}",
      "{\"zone\":{\"rows\":" + Nested(500, "1e400") + "}}",
      Nested(500, "x"),
  };
  for (const std::string& document : documents) ExpectSame(document, "table");
}

// Numbers in rows, which the load reads and converts in one pass: every well-formed and malformed
// token as a row, inside a row's list and map, and cut off by the end of the document. A malformed
// one fails as the check alone fails; a well-formed one loads the same value. Decimals of every
// count of places up to 15 are held as written.
TEST(ReaderComparison, NumbersInRowsAgree) {
  // Several malformed tokens put the bad byte just past a group of eight digits or inside a later
  // one: 'x' follows 8 digits in "12345678x" and 19 in "1234567890123456789x". The exponent of
  // 1e99999999999999999999 does not fit in 64 bits.
  const std::string tokens[] = {"0",
                                "-0",
                                "9",
                                "-12",
                                "0.5",
                                "-0.0e-0",
                                "0e5",
                                "1E+2",
                                "1e-2",
                                "0.0000",
                                "-12.5",
                                "0.25",
                                "7.125",
                                "-0.0625",
                                "0.03125",
                                "1.000001",
                                "-0.1234567",
                                "12.34567891",
                                "0.000000001",
                                "1234.567890123",
                                "0.12345678901",
                                "-3.141592653589",
                                "0.0000000000001",
                                "1.23456789012345",
                                "0.000000000000001",
                                "3000000000.5",
                                "1234567890123456",
                                "1.234567890123456789",
                                "123456789012345678901234567890",
                                "1.7976931348623159e308",
                                "-1e400",
                                "4.9e-324",
                                "1e99999999999999999999",
                                "-",
                                "-a",
                                "--1",
                                "-.5",
                                ".5",
                                "+1",
                                "01",
                                "-01",
                                "00",
                                "0.",
                                "1.",
                                "1.e5",
                                "1e",
                                "1e+",
                                "1E-",
                                "1e+-2",
                                "0x10",
                                "1.5.5",
                                "1e5e3",
                                "1e5.5",
                                "1x",
                                "12345678x",
                                "1234567890123456789x",
                                "0.123456789x",
                                "-0.",
                                "1.0e",
                                "-9e+"};
  // '@' marks where the token goes. The last shape stops right after it, so even a well-formed
  // token ends in a syntax fault there, and an unfinished one such as "1e" meets the end of the
  // document.
  const std::string shapes[] = {"{\"zone\":{\"rows\":[@]}}", "{\"zone\":{\"rows\":[[1,@,2]]}}",
                                "{\"zone\":{\"rows\":[{\"a\":@}]}}", "{\"zone\":{\"rows\":[@"};
  for (const std::string& token : tokens) {
    for (const std::string& shape : shapes) {
      std::string document = shape;
      // Each shape must hold an '@': without one, find would return npos and replace would throw.
      document.replace(document.find('@'), 1, token);
      ExpectSame(document, "number " + token);
    }
  }
}

// A run of digits ends at the first byte that is not one, wherever it falls against the eight
// bytes the reader takes at once and against the end of the document: runs of every length in
// each part of a number, then every byte value, then the document ends or goes on. Outside rows
// (the check's own scan) and in rows (the load's conversion).
TEST(ReaderComparison, DigitRunsEndAtEveryByteAndPlace) {
  // What stands before the run decides which part of a number it belongs to: the integer, the
  // fraction after "7." or "-0.", or an exponent with or without a sign. At length 0 the tested
  // byte meets the part itself, as in "7.x".
  const std::string parts[] = {"", "-", "7.", "-0.", "1e", "2E+", "3e-"};
  const std::string shapes[] = {"[@", "{\"zone\":{\"rows\":[@"};
  // The empty tail ends the document at the tested byte. "]" completes the first shape and "]}}"
  // the second; the other pairings leave the document cut short or with too many closing brackets,
  // so faults after the number are compared as well.
  const std::string tails[] = {"", "]", " ]}}", "]}}"};
  for (const std::string& part : parts) {
    // Up to 18 digits covers two full groups of eight with two left over. When the tested byte is
    // itself a digit, the run grows to 19.
    for (std::size_t length = 0; length <= 18; ++length) {
      std::string digits;
      // Gives 1 8 6 4 2 9 7 5 3 and then repeats. There is no zero, so an integer part is never
      // cut short by a leading 0, and neighbouring digits differ, so a dropped or swapped digit
      // changes the number.
      for (std::size_t i = 0; i < length; ++i) digits += static_cast<char>('1' + (i * 7) % 9);
      // An int, because an unsigned char could never reach 256 and the loop would not end.
      for (int b = 0; b < 256; ++b) {
        for (const std::string& shape : shapes) {
          for (const std::string& tail : tails) {
            std::string document = shape;
            document.replace(document.find('@'), 1, part + digits);
            document += static_cast<char>(b);
            document += tail;
            const reference::Comparison comparison = reference::CompareWithTool(document);
            // Called directly and with ASSERT, so the test stops at the first difference. The
            // loops build over 270,000 documents, and ASSERT inside a helper such as ExpectSame
            // would leave only that helper.
            ASSERT_EQ(comparison.agreement, Agreement::kSame)
                << comparison.difference << "\ndocument: " << document;
          }
        }
      }
    }
  }
}

// Pins the cap from both sides: 601 levels are left uncompared, while exactly 600 are still read
// and must agree.
TEST(ReaderComparison, DeeperThanTheReferenceIsNotCompared) {
  EXPECT_EQ(reference::CompareWithTool(Nested(reference::kDepthCap + 1)).agreement,
            Agreement::kBeyondReference);
  EXPECT_EQ(reference::CompareWithTool(Nested(reference::kDepthCap)).agreement, Agreement::kSame);
}

// Binary mode keeps the bytes as stored, without newline translation, and the stream buffer
// iterators do not skip whitespace. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares both readers on every file of `dir`; returns how many were compared. Files nested
// deeper than the reference goes are listed, not compared.
std::size_t CompareDirectory(const fs::path& dir) {
  std::vector<fs::path> files;
  // With an error code, a missing directory gives an empty range instead of an exception. The
  // function then returns 0, which the callers' minimum counts turn into a failure.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    // Subdirectories are neither entered nor counted.
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the output come in the same order on each run.
  std::sort(files.begin(), files.end());
  std::size_t compared = 0;
  for (const fs::path& file : files) {
    const std::string document = ReadFile(file);
    const reference::Comparison comparison = reference::CompareWithTool(document);
    // Skipped before the count goes up, so files that are too deep do not help a caller reach its
    // minimum.
    if (comparison.agreement == Agreement::kBeyondReference) {
      std::printf("not compared, nested too deep: %s\n", file.filename().string().c_str());
      continue;
    }
    ++compared;
    // A file on which the readers differ is still counted, and the loop goes on, so one run names
    // all the differing files.
    EXPECT_EQ(comparison.agreement, Agreement::kSame)
        << file.filename().string() << ": " << comparison.difference;
  }
  return compared;
}

TEST(ReaderComparison, PublicParsingSuiteAgrees) {
  const fs::path dir = fs::path(ORVANE_TESTDATA_DIR) / "jsontestsuite" / "test_parsing";
  // The minimum keeps the test from passing on a missing, empty or partly present directory, where
  // no file would disagree.
  EXPECT_GT(CompareDirectory(dir), 300U) << dir;
}

TEST(ReaderComparison, FuzzSeedsAgree) {
  const fs::path dir = fs::path(ORVANE_SOURCE_DIR) / "fuzz" / "seeds";
  // As with the suite above, more than 1000 seeds must really have been compared; those nested
  // past the reference's cap do not count.
  EXPECT_GT(CompareDirectory(dir), 1000U) << dir;
}

}  // namespace

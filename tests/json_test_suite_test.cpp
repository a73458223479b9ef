// The public JSON parsing suite run through the document check: y_ files are well-formed, n_
// files are not, and each i_ file (left open by the suite) has the outcome the check's rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "reader/check_document.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSuiteDir = fs::path(ORVANE_TESTDATA_DIR) / "jsontestsuite" / "test_parsing";

enum class Outcome { kAccepted, kRejected };

// The i_ files, each with the outcome the rules give it.
const std::map<std::string, Outcome>& ImplementationDefined() {
  static const std::map<std::string, Outcome> table = {
      // Numbers beyond the range or precision of a double are still well-formed tokens; the
      // check does not convert numbers.
      {"i_number_double_huge_neg_exp.json", Outcome::kAccepted},
      {"i_number_huge_exp.json", Outcome::kAccepted},
      {"i_number_neg_int_huge_exp.json", Outcome::kAccepted},
      {"i_number_pos_double_huge_exp.json", Outcome::kAccepted},
      {"i_number_real_neg_overflow.json", Outcome::kAccepted},
      {"i_number_real_pos_overflow.json", Outcome::kAccepted},
      {"i_number_real_underflow.json", Outcome::kAccepted},
      {"i_number_too_big_neg_int.json", Outcome::kAccepted},
      {"i_number_too_big_pos_int.json", Outcome::kAccepted},
      {"i_number_very_big_negative_int.json", Outcome::kAccepted},
      // A \u escape needs four hexadecimal digits; its value, surrogate or not, is not examined.
      {"i_object_key_lone_2nd_surrogate.json", Outcome::kAccepted},
      {"i_string_1st_surrogate_but_2nd_missing.json", Outcome::kAccepted},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", Outcome::kAccepted},
      {"i_string_incomplete_surrogate_and_escape_valid.json", Outcome::kAccepted},
      {"i_string_incomplete_surrogate_pair.json", Outcome::kAccepted},
      {"i_string_incomplete_surrogates_escape_valid.json", Outcome::kAccepted},
      {"i_string_invalid_lonely_surrogate.json", Outcome::kAccepted},
      {"i_string_invalid_surrogate.json", Outcome::kAccepted},
      {"i_string_inverted_surrogates_U+1D11E.json", Outcome::kAccepted},
      {"i_string_lone_second_surrogate.json", Outcome::kAccepted},
      // Bytes from 0x80 up stand for themselves inside a string, valid UTF-8 or not.
      {"i_string_UTF-8_invalid_sequence.json", Outcome::kAccepted},
      {"i_string_UTF8_surrogate_U+D800.json", Outcome::kAccepted},
      {"i_string_invalid_utf-8.json", Outcome::kAccepted},
      {"i_string_iso_latin_1.json", Outcome::kAccepted},
      {"i_string_lone_utf8_continuation_byte.json", Outcome::kAccepted},
      {"i_string_not_in_unicode_range.json", Outcome::kAccepted},
      {"i_string_overlong_sequence_2_bytes.json", Outcome::kAccepted},
      {"i_string_overlong_sequence_6_bytes.json", Outcome::kAccepted},
      {"i_string_overlong_sequence_6_bytes_null.json", Outcome::kAccepted},
      {"i_string_truncated-utf-8.json", Outcome::kAccepted},
      // No byte-order mark is recognised, and a NUL byte is never whitespace.
      {"i_string_UTF-16LE_with_BOM.json", Outcome::kRejected},
      {"i_string_utf16BE_no_BOM.json", Outcome::kRejected},
      {"i_string_utf16LE_no_BOM.json", Outcome::kRejected},
      {"i_structure_UTF-8_BOM_empty_object.json", Outcome::kRejected},
      // Far below the limit of 10000 open levels.
      {"i_structure_500_nested_arrays.json", Outcome::kAccepted},
  };
  return table;
}

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kSuiteDir, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Test names allow letters, digits and underscores only.
std::string CaseName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);  // without ".json"
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return name + "_" + std::to_string(info.index);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JsonTestSuite : public testing::TestWithParam<std::string> {};

TEST_P(JsonTestSuite, FileHasItsOutcome) {
  const std::string& name = GetParam();
  const fs::path path = kSuiteDir / name;
  std::ifstream probe(path, std::ios::binary);
  ASSERT_TRUE(probe.good()) << "cannot open " << path;
  const std::string document = ReadFile(path);
  const auto failure = reader::CheckDocument(document);

  Outcome expected;
  if (name.starts_with("y_")) {
    expected = Outcome::kAccepted;
  } else if (name.starts_with("n_")) {
    expected = Outcome::kRejected;
  } else {
    ASSERT_TRUE(name.starts_with("i_")) << "file of unknown kind: " << name;
    const auto found = ImplementationDefined().find(name);
    ASSERT_NE(found, ImplementationDefined().end()) << name << " has no entry in the i_ table";
    expected = found->second;
  }
  if (expected == Outcome::kAccepted) {
    EXPECT_FALSE(failure.has_value()) << name << ": " << failure->Text();
  } else {
    EXPECT_TRUE(failure.has_value()) << name << " was accepted";
  }
}

INSTANTIATE_TEST_SUITE_P(TestParsing, JsonTestSuite, testing::ValuesIn(SuiteFiles()), CaseName);

TEST(JsonTestSuiteFiles, DirectoryIsPresentWithEveryKind) {
  ASSERT_TRUE(fs::is_directory(kSuiteDir)) << kSuiteDir << " is missing";
  const std::vector<std::string> names = SuiteFiles();
  const auto count = [&](const char* prefix) {
    return std::count_if(names.begin(), names.end(),
                         [&](const std::string& n) { return n.starts_with(prefix); });
  };
  EXPECT_GT(count("y_"), 90);
  EXPECT_GT(count("n_"), 150);
  EXPECT_EQ(count("i_"), static_cast<long>(ImplementationDefined().size()));
}

TEST(JsonTestSuiteFiles, EveryPinnedFileExists) {
  for (const auto& [name, outcome] : ImplementationDefined()) {
    EXPECT_TRUE(fs::is_regular_file(kSuiteDir / name)) << name;
  }
}

}  // namespace

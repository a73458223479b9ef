#pragma once

// Comparing the tool's reader (reader::CheckDocument, model::LoadConfiguration) with the
// reference reader on one document: the same validity, the same failure text, the same record.

#include <optional>
#include <string>
#include <string_view>

#include "model/orvane.h"
#include "tests/reference/reference_reader.h"

namespace reference {

enum class Agreement {
  kSame,
  kDifferent,
  kBeyondReference,  // nested deeper than the reference goes: nothing compared
};

struct Comparison {
  Agreement agreement = Agreement::kSame;
  std::string difference;  // what differed, for a person to read
};

// Runs both readers on `document` and compares validity, failure text and, when the document
// loads or is not well-formed, the whole record. A record after a mismatch is not compared: the
// load has failed and nothing reads it.
Comparison CompareWithTool(std::string_view document);

// The sixteen lists of each record in one canonical text, one line per list: absent or the
// elements, every value by kind and content, map entries sorted by key. Neither walk recurses.
std::string CanonicalText(const Record& record);
std::string CanonicalText(const model::Orvane& record);

// Where two records differ, or nothing when they hold the same.
std::optional<std::string> RecordDifference(const Record& reference_record,
                                            const model::Orvane& tool_record);

}  // namespace reference

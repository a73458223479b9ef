#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/load_progress.h"
#include "model/orvane.h"
#include "model/type_mismatch.h"
#include "reader/syntax_failure.h"

namespace model {

// Why a document could not be loaded: it is not well-formed, or a value does not fit.
using LoadFailure = std::variant<reader::SyntaxFailure, TypeMismatch>;

std::string FailureText(const LoadFailure& failure);

// Checks `document` and fills the empty `record` from it, in one pass. A document that is not
// well-formed gives its syntax failure, the same as CheckDocument's, and leaves the record empty;
// otherwise the record is filled to the end and the first value that does not fit, if any, is
// reported.
std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record);
// The same, telling `progress` of the rows it passes.
std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record,
                                             const LoadProgress& progress);

}  // namespace model

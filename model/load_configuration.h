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

// Memory ran out while the record was filled. The document was checked to its end all the same,
// and is well-formed; the record is left empty.
struct OutOfMemory {};

// Why a document could not be loaded: it is not well-formed, a value does not fit, or memory ran
// out.
using LoadFailure = std::variant<reader::SyntaxFailure, TypeMismatch, OutOfMemory>;

// Whether the document of a load that ended so is well-formed: CheckDocument's verdict, from the
// same pass.
bool WellFormed(const std::optional<LoadFailure>& failure);

// The failure's own text; for a syntax failure or a mismatch.
std::string FailureText(const LoadFailure& failure);

// Checks `document` and fills the empty `record` from it, in one pass. A document that is not
// well-formed gives its syntax failure, the same as CheckDocument's, and leaves the record empty;
// otherwise the record is filled to the end and the first value that does not fit, if any, is
// reported. Should memory run out, filling stops and the rest of the document is only checked.
std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record);
// The same, telling `progress` of the rows it passes.
std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record,
                                             const LoadProgress& progress);

}  // namespace model

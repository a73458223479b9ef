#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "model/kept_rows.h"
#include "model/orvane.h"
#include "model/type_mismatch.h"
#include "platform/read_file.h"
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

// The failure's own text, held by the failure; for a syntax failure or a mismatch.
std::string_view FailureText(const LoadFailure& failure);

// Checks `document` and fills the empty `record` from it, in one pass. A document that is not
// well-formed gives its syntax failure, the same as CheckDocument's, and leaves the record empty;
// otherwise the record is filled to the end and the first value that does not fit, if any, is
// reported. Every allocation of the load can be refused: should memory run out, the load gives
// back what it holds, the record is emptied and the rest of the document is only checked. It then
// ends as the check does when the document is malformed, else with the first mismatch met
// before, else with OutOfMemory.
std::optional<LoadFailure> LoadConfiguration(std::string_view document, Orvane& record,
                                             KeptRows kept = KeptRows::kAll);
// The same for a document the load takes over: the memory of the document before the row it has
// reached goes back as the record grows (every few MiB of rows), and all of it before it returns.
std::optional<LoadFailure> LoadConfiguration(platform::FileBytes document, Orvane& record,
                                             KeptRows kept = KeptRows::kAll);

}  // namespace model

#pragma once

#include <optional>
#include <string_view>

#include "reader/syntax_failure.h"

namespace reader {

// Deepest nesting of arrays and objects a well-formed document may have.
inline constexpr int kMaxDepth = 10000;

// Decides whether `document` is one well-formed JSON text. Returns nothing when it is, otherwise
// the failure naming its first fault. One forward pass; reads nothing outside `document`.
std::optional<SyntaxFailure> CheckDocument(std::string_view document);

// CheckDocument's outcome for `document` whose bytes before `row` are already known to be
// well-formed up to there, reading only from `row` on. `row` is the first byte of an element of
// an array that is a member's value in an object that is a member's value in the top-level
// object: where a row of a section begins.
std::optional<SyntaxFailure> CheckDocumentFromRow(std::string_view document, const char* row);

}  // namespace reader

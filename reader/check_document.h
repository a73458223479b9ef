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

}  // namespace reader

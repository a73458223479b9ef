#pragma once

#include <string_view>

namespace model {

// Whether a document member name (already converted to text) selects the declared member
// `declared` (lower case ASCII). ASCII letters match in either case; every other ASCII byte must be
// equal. Besides ASCII only two characters are accepted: U+212A KELVIN SIGN where the declared
// name has k and U+017F LATIN SMALL LETTER LONG S where it has s, as their upper-case folds.
bool NameSelects(std::string_view declared, std::string_view name);

}  // namespace model

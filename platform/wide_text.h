#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The UTF-16 form of UTF-8 bytes, for a console that takes wide characters. A well-formed
// sequence gives its character; a byte that cannot begin one gives U+FFFD and the conversion
// goes on at the next byte.
std::u16string WideFromUtf8(std::string_view bytes);

// True when some byte is outside ASCII.
bool HasNonAscii(std::string_view bytes);

// The length of the first piece of `text` of at most `most` units that does not split a
// surrogate pair (a console takes wide text in limited pieces).
std::size_t ConsolePieceLength(std::u16string_view text, std::size_t most);

}  // namespace platform

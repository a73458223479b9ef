#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reader {

// What the bytes between a string's quotation marks hold, as the scan that read them found.
enum class TextBody : std::uint8_t {
  kAscii,    // ASCII and no escape: the body is its own text
  kHigh,     // bytes above 0x7F and no escape: its own text where they are well-formed UTF-8
  kEscaped,  // an escape: the text is the body converted
};

// Converts one string token of an accepted document, quotation marks included, to its text:
// escapes resolved, surrogate pairs joined, lone surrogates and bytes that cannot begin a
// well-formed UTF-8 sequence replaced by U+FFFD. The result is always well-formed UTF-8.
std::string DecodeText(std::string_view token);

// True when the body of a string token (between the quotation marks) is its own text already:
// no escape and nothing but well-formed UTF-8. Such a body can be used as it stands.
bool IsPlainText(std::string_view body);

// More bytes than a large block may hold, and no fewer than a string's max_size() (the largest
// object there can be); a few bytes of room can still be added to it without wrapping.
inline constexpr std::size_t kUnholdableSize = PTRDIFF_MAX;

// A converted body is never longer than this many bytes. Where that bound does not fit a size_t
// (a body of more than 1.4 GiB on a 32-bit system) it is kUnholdableSize, which no room is found
// for: the conversion then ends as memory exhausted, never in a room cut to the low bits.
constexpr std::size_t MaxDecodedSize(std::size_t body_size) {
  return body_size < kUnholdableSize / 3 ? body_size * 3 : kUnholdableSize;
}

// The same conversion of the body of a string token (between the quotation marks), into `out`,
// which must have room for MaxDecodedSize(body.size()) bytes: the form the load uses, with no
// allocation of its own. Returns the number of bytes written.
std::size_t DecodeText(std::string_view body, char* out);

}  // namespace reader

/*
 * Prepares text for a wide console: looks for bytes beyond ASCII, converts to UTF-16 and sizes the
 * pieces.
 */
#include "platform/wide_text.h"

#include "core/utf8.h"

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

std::u16string WideFromUtf8(std::string_view bytes) {
  std::u16string wide;
  // Enough for any input: no byte gives more than one unit, and a four-byte sequence gives two.
  wide.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t code = 0;
    const std::size_t length = core::utf8::Utf8Sequence(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), code);
    if (length == 0) {
      wide.push_back(kReplacement);
      bytes.remove_prefix(1);
      continue;
    }
    // Beyond 16 bits a character takes a surrogate pair: U+1F600 leaves 0xF600 and becomes 0xD83D,
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    bytes.remove_prefix(length);
  }
  return wide;
}

bool HasNonAscii(std::string_view bytes) {
  return core::utf8::HasHighByte(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
}

std::size_t ConsolePieceLength(std::u16string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  std::size_t length = most;
  // A high surrogate last would leave its pair to the next piece.
  if (length > 1 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  // With `most` 1 the result stays 1 even on a high surrogate, so a caller's loop still advances.
  return length;
}

}  // namespace platform

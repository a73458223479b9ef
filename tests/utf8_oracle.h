#pragma once

// Independent test oracles for text: whether bytes are well-formed UTF-8, and what text a string
// body converts to, worked out one byte at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// Decodes one code point at a time and rejects anything that is not well-formed UTF-8.
inline bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `text`.
inline void AppendUtf8(std::string& text, std::uint32_t cp) {
  if (cp < 0x80) {
    text += static_cast<char>(cp);
  } else if (cp < 0x800) {
    text += static_cast<char>(0xC0 | (cp >> 6));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    text += static_cast<char>(0xE0 | (cp >> 12));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (cp >> 18));
    text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of a string body (the bytes between the quotation marks of a string token), read one
// piece at a time: a simple escape gives its character; \uXXXX its code point, a high surrogate
// followed at once by a low one the pair's, any other surrogate U+FFFD; a backslash that begins
// no escape gives U+FFFD; a well-formed UTF-8 sequence (or ASCII byte) stands for itself, and any
// other byte gives U+FFFD. After each piece the next byte is read afresh.
inline std::string DecodeBodyByteByByte(std::string_view body) {
  static const std::string kReplacementText = "\xEF\xBF\xBD";
  auto hex_unit = [&](std::size_t at) -> long {
    if (body.size() - at < 6 || body[at] != '\\' || body[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = body[k];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      unit = unit * 16 + digit;
    }
    return unit;
  };
  std::string text;
  std::size_t i = 0;
  while (i < body.size()) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      const char letter = i + 1 < body.size() ? body[i + 1] : '\0';
      const std::string_view letters = "\"\\/bfnrt";
      const std::string_view values = "\"\\/\b\f\n\r\t";
      const std::size_t simple = letter == '\0' ? std::string_view::npos : letters.find(letter);
      if (simple != std::string_view::npos) {
        text += values[simple];
        i += 2;
        continue;
      }
      const long unit = hex_unit(i);
      if (unit < 0) {
        text += kReplacementText;
        i += 1;
        continue;
      }
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const long low = hex_unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          AppendUtf8(
              text, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
          i += 6;
        } else {
          text += kReplacementText;
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        text += kReplacementText;
      } else {
        AppendUtf8(text, static_cast<std::uint32_t>(unit));
      }
      continue;
    }
    // The one to four bytes here that make one well-formed sequence, if some do (a lead byte
    // tells how many it takes, so at most one length can).
    std::size_t length = 0;
    for (std::size_t k = 1; k <= 4 && i + k <= body.size(); ++k) {
      if (IsWellFormedUtf8(body.substr(i, k))) {
        length = k;
        break;
      }
    }
    if (length == 0) {
      text += kReplacementText;
      i += 1;
    } else {
      text += body.substr(i, length);
      i += length;
    }
  }
  return text;
}

}  // namespace test_support

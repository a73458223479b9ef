#pragma once

// What the fuzz targets share: stopping on a broken invariant, a UTF-8 check, and walking the
// tokens of an accepted document.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// The entry every target defines: one input, whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Reports a broken invariant and stops, so the fuzzer (or the replay) records the input.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void Require(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) Fail(what, detail);
}

inline bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned long code;
    unsigned long least;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Calls `on_string(token)` for every string token (quotation marks included) and
// `on_number(token)` for every number token of an accepted document.
template <typename OnString, typename OnNumber>
void ForEachScalarToken(std::string_view document, OnString on_string, OnNumber on_number) {
  std::size_t i = 0;
  while (i < document.size()) {
    char c = document[i];
    if (c == '"') {
      std::size_t start = i++;
      while (document[i] != '"') i += document[i] == '\\' ? 2 : 1;
      ++i;
      on_string(document.substr(start, i - start));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = i;
      while (i < document.size() &&
             (document[i] == '-' || document[i] == '+' || document[i] == '.' ||
              document[i] == 'e' || document[i] == 'E' ||
              (document[i] >= '0' && document[i] <= '9'))) {
        ++i;
      }
      on_number(document.substr(start, i - start));
    } else {
      ++i;
    }
  }
}

}  // namespace fuzz

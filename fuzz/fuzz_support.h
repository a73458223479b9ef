#pragma once

// What the fuzz targets share: stopping on a broken invariant, the UTF-8 oracle, and walking the
// tokens of an accepted document.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/utf8_oracle.h"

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

using test_support::IsWellFormedUtf8;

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

// Number conversion and printing on every number token of an accepted document: the printed text
// reads back to the same bits (negative zero included) and follows the fixed/scientific rule.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "reader/check_document.h"
#include "reader/decode_number.h"
#include "render/append_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  if (reader::CheckDocument(document)) return 0;
  fuzz::ForEachScalarToken(
      document, [](std::string_view) {},
      [](std::string_view token) {
        auto decoded = reader::DecodeNumber(token);
        const double* number = std::get_if<double>(&decoded);
        if (number == nullptr) {
          fuzz::Require(std::get<reader::NumberRangeFailure>(decoded).Token == token,
                        "range failure does not hold the token", token);
          return;
        }
        render::LineBuffer line;
        render::AppendNumber(line, *number);
        std::string_view text = line.view();
        double back = 0;
        auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        fuzz::Require(
            parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
                std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(*number),
            "printed number does not read back", text);
        double magnitude = std::fabs(*number);
        bool scientific = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e6);
        fuzz::Require((text.find('e') != std::string_view::npos) == scientific,
                      "printed number has the wrong form", text);
      });
  return 0;
}

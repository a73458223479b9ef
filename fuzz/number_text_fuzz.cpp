// Number conversion and printing on every number token of an accepted document: the printed text
// reads back to the same bits (negative zero included) and follows the fixed/scientific rule; a
// token the tape holds by its digits prints the same from them and reads back as the same double.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "model/value_tape.h"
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
        std::uint8_t tape[model::tape::kMaxNumberSize];
        model::tape::WriteNumber(tape, *number, *reader::ReadNumberToken(token));
        fuzz::Require(std::bit_cast<std::uint64_t>(model::tape::ReadNumber(tape)) ==
                          std::bit_cast<std::uint64_t>(*number),
                      "the tape's number differs from the token's", token);
        if (tape[0] == model::tape::kDecimal) {
          const model::tape::ShortDecimal decimal =
              model::tape::UnpackDecimal(model::tape::Load<std::uint64_t>(tape + 1));
          char from_digits[render::kNumberRoom];
          const char* end =
              render::WriteDecimal(from_digits, decimal.digits, decimal.power, decimal.negative);
          fuzz::Require(
              std::string_view(from_digits, static_cast<std::size_t>(end - from_digits)) == text,
              "a number printed from its written digits differs", text);
        }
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
        // The digits are the shortest that read back, the nearest of them: the same as the
        // standard library's shortest scientific form holds.
        if (magnitude != 0) {
          char expected[32];
          const char* end = std::to_chars(expected, expected + sizeof expected, magnitude,
                                          std::chars_format::scientific)
                                .ptr;
          std::string digits;
          const char* at = expected;
          for (; *at != 'e' && at != end; ++at) {
            if (*at != '.') digits += *at;
          }
          // d[.ddd]e(+|-)XX[X], not terminated: the exponent is read up to `end`.
          const bool negative = at[1] == '-';
          int exponent = 0;
          for (at += 2; at < end; ++at) exponent = exponent * 10 + (*at - '0');
          if (negative) exponent = -exponent;
          const render::DecimalDigits shortest = render::ShortestDigits(magnitude);
          fuzz::Require(std::string_view(shortest.digits,
                                         static_cast<std::size_t>(shortest.count)) == digits &&
                            shortest.point == exponent + 1,
                        "printed digits are not the shortest", text);
        }
      });
  return 0;
}

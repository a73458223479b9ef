// The number conversion of a token given as a string, read the way the reader reads one in a
// document: the grammar machine is needed for this form only.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "reader/decode_number.h"
#include "reader/read_document.h"

namespace reader {

std::optional<NumberToken> ReadNumberToken(std::string_view text) {
  const auto* const begin = reinterpret_cast<const scan::Byte*>(text.data());
  const scan::Byte* const end = begin + text.size();
  if (begin == end || (*begin != '-' && !scan::IsDigit(*begin))) return std::nullopt;
  NumberToken token{};
  read_detail::Fault fault;
  if (read_detail::ReadNumberToken(begin, end, fault, token) == nullptr) return std::nullopt;
  return token;
}

std::variant<double, NumberRangeFailure> DecodeNumber(std::string_view token) {
  const std::optional<NumberToken> read = ReadNumberToken(token);
  double value = 0;
  if (!read || read->size() != token.size() || !DecodeNumber(*read, value)) {
    return NumberRangeFailure{std::string(token)};
  }
  return value;
}

}  // namespace reader

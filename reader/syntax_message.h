#pragma once

#include <cstdint>
#include <string_view>

namespace reader {

// The place in a document where a byte that the grammar does not allow was found.
enum class SyntaxContext : std::uint8_t {
  kBeginningOfValue,
  kBeginningOfObjectKey,
  kAfterObjectKey,
  kAfterObjectMember,
  kAfterArrayElement,
  kAfterTopLevelValue,
  kInString,
  kInStringEscape,
  kInHexEscape,
  kInNumber,
  kAfterDecimalPoint,
  kInExponent,
  kTrueExpectingR,
  kTrueExpectingU,
  kTrueExpectingE,
  kFalseExpectingA,
  kFalseExpectingL,
  kFalseExpectingS,
  kFalseExpectingE,
  kNullExpectingU,
  kNullExpectingL,
  kExceededMaxDepth,
};

// Number of SyntaxContext values.
inline constexpr std::size_t kSyntaxContextCount =
    static_cast<std::size_t>(SyntaxContext::kExceededMaxDepth) + 1;

// The message of a document that ends where more input is needed.
inline constexpr std::string_view kUnexpectedEndMessage = "unexpected end of JSON input";

// The words that name `context` at the end of a message, e.g. "after array element".
std::string_view ContextText(SyntaxContext context);

// A byte as a message shows it: between apostrophes, escaped where needed, and read as Latin-1
// so that the result is always well-formed UTF-8. At most eight bytes, held in place.
class QuotedByte {
 public:
  explicit QuotedByte(unsigned char byte);
  std::string_view view() const { return {text_, size_}; }

 private:
  void Append(std::string_view part);
  void AppendByte(char c);

  char text_[8] = {};
  std::size_t size_ = 0;
};

}  // namespace reader

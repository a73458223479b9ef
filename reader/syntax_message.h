#pragma once

#include <cstdint>
#include <string>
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

// Appends `byte` as a message shows it: between apostrophes, escaped where needed, and read as
// Latin-1 so that the result is always well-formed UTF-8.
void AppendQuotedByte(std::string& out, unsigned char byte);

// "invalid character <quoted byte> <context>".
std::string InvalidCharacterMessage(unsigned char byte, SyntaxContext context);

}  // namespace reader

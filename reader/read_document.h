#pragma once

// The one reader of documents: a single forward pass that decides whether a document is one
// well-formed JSON text and hands each token, as it is accepted, to a handler. The handler says
// what reading is for: a handler that does nothing gives the check alone; one that builds the
// record gives the check and the load in the same pass.
//
// A handler provides, all called in document order:
//   BeginArray(at), BeginObject(at)     an array or object opens; `at` is its bracket
//   EndContainer()                      the innermost open array or object closes
//   Key(body, size, kind)               a member name; the bytes between its quotation marks,
//                                       and what they hold (a TextBody; kAscii for kHigh to a
//                                       handler whose kSeesHighBytes is false)
//   Text(body, size, kind)              a string value, the same way
//   Number(token)                       a number token: where it lies, and its digits, point and
//                                       exponent as DecodeNumber takes them (a NumberToken)
//   Literal(at)                         true, false or null, told by its first letter at `at`
// and the constant kSeesHighBytes: whether the strings' bytes above 0x7F are to be told apart
// (which the scan of the strings then also looks for).
// Reading stops at the first fault; what the handler has then seen is a prefix of a document
// that is not well-formed, and the caller discards it. Nothing here recurses.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "reader/byte_scan.h"
#include "reader/check_document.h"
#include "reader/decode_number.h"
#include "reader/decode_text.h"
#include "reader/lexical_tables.h"
#include "reader/syntax_failure.h"
#include "reader/syntax_message.h"

namespace reader {

namespace read_detail {

using scan::Byte;
using scan::IsSpace;

// The byte the check acts on when the document ends while a token is unfinished.
inline constexpr Byte kEndStandIn = ' ';

using scan::IsDigit;
using lexical::IsHexDigit;
using lexical::kSimpleEscapes;
// What may follow a backslash in a string: 1 for the letter of a simple escape, 2 for the u of a
// \uXXXX escape, 0 for anything else. And 1 for each hexadecimal digit. (Both from the lexical
// tables, in the form the check of an escape tests at once.)
inline constexpr std::array<Byte, 256> kEscapeKinds = [] {
  std::array<Byte, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) kinds[c] = kSimpleEscapes[c] != 0 ? 1 : 0;
  kinds['u'] = 2;
  return kinds;
}();
inline constexpr std::array<Byte, 256> kHexDigits = [] {
  std::array<Byte, 256> digits{};
  for (unsigned c = 0; c < 256; ++c) digits[c] = IsHexDigit(static_cast<Byte>(c)) ? 1 : 0;
  return digits;
}();

// An opening bracket or brace: 0x5B and 0x7B are the only bytes that become 0x7B with bit 0x20 set.
constexpr bool IsOpening(Byte c) {
  return (c | 0x20) == '{';
}

// The first fault of a document: either a byte (real, or the stand-in space at the end) in a
// context, or a document that ends where more input is needed.
struct Fault {
  SyntaxContext context = SyntaxContext::kBeginningOfValue;
  Byte byte = 0;
  bool end_of_input = false;
};

// The failures, made out of line: they are rare, and keep the pass itself small.
[[gnu::cold]] std::optional<SyntaxFailure> Invalid(Byte byte, SyntaxContext context);
[[gnu::cold]] std::optional<SyntaxFailure> UnexpectedEnd();
[[gnu::cold]] std::optional<SyntaxFailure> Report(const Fault& fault);

// Where the document's trailing run of whitespace begins. A run of whitespace that starts before
// it also ends before it, so the loops over such runs need no test for the end of the document
// there: only the last few bytes of a document are that far.
const Byte* RunsTail(const Byte* begin, const Byte* end);

// Skips whitespace; most of the time the next byte is not whitespace at all.
[[gnu::always_inline]] inline const Byte* SkipSpace(const Byte* p, const Byte* end) {
  if (p != end && *p > ' ') [[likely]]
    return p;
  while (p != end && IsSpace(*p)) ++p;
  return p;
}

// Checks a string whose opening quotation mark is just before `p`. Returns the position after its
// closing quotation mark, or nullptr with `fault` set; `body` tells what its body holds (bytes
// above 0x7F only with kSeeHighs).
template <bool kSeeHighs>
[[gnu::always_inline]] inline const Byte* ScanString(const Byte* p, const Byte* end,
                                                     scan::StopWindow& window, Fault& fault,
                                                     TextBody& body) {
  std::uint64_t high = 0;
  bool escaped = false;
  for (;;) {
    p = scan::FindStringStop<kSeeHighs>(p, end, window, high);
    if (p == end) {
      fault.end_of_input = true;
      return nullptr;
    }
    const Byte c = *p;
    if (c == '"') {
      body = escaped ? TextBody::kEscaped : high != 0 ? TextBody::kHigh : TextBody::kAscii;
      return p + 1;
    }
    if (c != '\\') {
      fault.context = SyntaxContext::kInString;
      fault.byte = c;
      return nullptr;
    }
    escaped = true;
    ++p;
    if (end - p >= 5) [[likely]] {
      // The escape letter and the four bytes after it are tested at once, so that a run of mixed
      // escapes costs no branch on which escape each is: a simple escape, or a \u whose four
      // bytes are hexadecimal digits. Anything else is told apart below, byte by byte.
      const Byte kind = kEscapeKinds[*p];
      const Byte hex = kHexDigits[p[1]] & kHexDigits[p[2]] & kHexDigits[p[3]] & kHexDigits[p[4]];
      const Byte unicode = kind >> 1;
      if (((kind & 1) | (unicode & hex)) != 0) [[likely]] {
        p += 1 + 4 * unicode;
        continue;
      }
    }
    const Byte escape = p == end ? kEndStandIn : *p;
    if (kSimpleEscapes[escape] != 0) {
      ++p;
      continue;
    }
    if (escape != 'u') {
      fault.context = SyntaxContext::kInStringEscape;
      fault.byte = escape;
      return nullptr;
    }
    ++p;
    for (int i = 0; i < 4; ++i, ++p) {
      const Byte digit = p == end ? kEndStandIn : *p;
      if (!IsHexDigit(digit)) {
        fault.context = SyntaxContext::kInHexEscape;
        fault.byte = digit;
        return nullptr;
      }
    }
  }
}

// Checks the rest of a literal whose first letter is at `p`: `word` is the whole literal and
// `contexts[i]` names the place after its first i + 1 letters. Returns the position after the
// literal, or nullptr with `fault` set.
template <std::size_t N>
[[gnu::always_inline]] inline const Byte* ScanLiteral(const Byte* p, const Byte* end,
                                                      const char (&word)[N],
                                                      const SyntaxContext (&contexts)[N - 2],
                                                      Fault& fault) {
  for (std::size_t i = 1; i + 1 < N; ++i) {
    ++p;
    const Byte c = p == end ? kEndStandIn : *p;
    if (c != static_cast<Byte>(word[i])) {
      fault.context = contexts[i - 1];
      fault.byte = c;
      return nullptr;
    }
  }
  return p + 1;
}

inline constexpr SyntaxContext kTrueContexts[] = {
    SyntaxContext::kTrueExpectingR, SyntaxContext::kTrueExpectingU, SyntaxContext::kTrueExpectingE};
inline constexpr SyntaxContext kFalseContexts[] = {
    SyntaxContext::kFalseExpectingA, SyntaxContext::kFalseExpectingL,
    SyntaxContext::kFalseExpectingS, SyntaxContext::kFalseExpectingE};
inline constexpr SyntaxContext kNullContexts[] = {
    SyntaxContext::kNullExpectingU, SyntaxContext::kNullExpectingL, SyntaxContext::kNullExpectingL};

enum class Container { kNone, kArray, kObject };

// The open arrays and objects: one bit per level, set for an object. The innermost 64 levels
// are kept in one word, innermost in bit 0, so that shallow documents never touch the rest;
// deeper levels move out to memory and back as the nesting passes 64.
class OpenLevels {
 public:
  bool Full() const { return depth_ == kMaxDepth; }
  void Open(bool object) {
    if (depth_ >= 64) [[unlikely]]
      Store(depth_ - 64, recent_ >> 63);
    recent_ = (recent_ << 1) | static_cast<std::uint64_t>(object);
    ++depth_;
  }
  // Closes the innermost level; returns the kind of the level around it.
  Container Close() {
    --depth_;
    recent_ >>= 1;
    if (depth_ >= 64) [[unlikely]]
      recent_ |= Load(depth_ - 64) << 63;
    if (depth_ == 0) return Container::kNone;
    return (recent_ & 1) != 0 ? Container::kObject : Container::kArray;
  }

 private:
  void Store(int level, std::uint64_t bit) {
    std::uint64_t& word = words_[level >> 6];
    const std::uint64_t mask = std::uint64_t{1} << (level & 63);
    word = bit != 0 ? (word | mask) : (word & ~mask);
  }
  std::uint64_t Load(int level) const { return (words_[level >> 6] >> (level & 63)) & 1; }

  std::uint64_t recent_ = 0;
  int depth_ = 0;
  std::uint64_t words_[(kMaxDepth + 63) / 64] = {};
};

inline const char* Chars(const Byte* p) {
  return reinterpret_cast<const char*>(p);
}

// Whether the byte at `p` (the stand-in space at the end of the document) is a digit, as it must
// be there; otherwise `fault` names it in `context`.
[[gnu::always_inline]] inline bool DigitFollows(const Byte* p, const Byte* end,
                                                SyntaxContext context, Fault& fault) {
  const Byte c = p == end ? kEndStandIn : *p;
  if (IsDigit(c)) [[likely]]
    return true;
  fault.context = context;
  fault.byte = c;
  return false;
}

// Reads the number token whose first byte, a minus sign or a digit, is at `p`, into `token`: its
// grammar, and in the same pass the value of its digits, where its point stands and its
// exponent. Returns the position after it, or nullptr with `fault` set. A number ends at the
// first byte that cannot continue it.
[[gnu::always_inline]] inline const Byte* ReadNumberToken(const Byte* p, const Byte* end,
                                                          Fault& fault, NumberToken& token) {
  token.begin = Chars(p);
  token.negative = *p == '-';
  if (token.negative && !DigitFollows(++p, end, SyntaxContext::kInNumber, fault)) return nullptr;
  // The integer part: a zero alone, or digits that do not begin with one.
  const Byte* const first_digit = p;
  std::uint64_t digits = 0;  // wraps for long tokens, whose conversion does not use it
  if (*p == '0') {
    ++p;
  } else {
    p = number_detail::ReadDigits(p, end, digits);
  }
  token.count = static_cast<std::size_t>(p - first_digit);
  token.fraction = 0;
  token.exponent = 0;
  token.capped = false;
  token.has_exponent = false;
  // A fraction and an exponent may follow.
  if (p != end && *p == '.') {
    if (!DigitFollows(++p, end, SyntaxContext::kAfterDecimalPoint, fault)) return nullptr;
    const Byte* const first_fraction = p;
    p = number_detail::ReadDigits(p, end, digits);
    token.fraction = static_cast<std::size_t>(p - first_fraction);
    token.count += token.fraction;
  }
  if (p != end && (*p | 0x20) == 'e') [[unlikely]] {
    ++p;
    const bool exponent_negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!DigitFollows(p, end, SyntaxContext::kInExponent, fault)) return nullptr;
    std::int64_t exponent = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent >= kExponentCap) {
        token.capped = true;
        continue;
      }
      exponent = exponent * 10 + (*p - '0');
    }
    token.exponent = exponent_negative ? -exponent : exponent;
    token.has_exponent = true;
  }
  token.digits = digits;
  token.end = Chars(p);
  return p;
}

// Reads a scalar value (string, number or literal) whose first byte is at `p`, where a value
// must begin and the byte is not an opening bracket or brace, and hands it to `handler`. Returns
// the position after it, or nullptr with `fault` set.
template <typename Handler>
[[gnu::always_inline]] inline const Byte* ReadScalar(const Byte* p, const Byte* end,
                                                     scan::StopWindow& window, Fault& fault,
                                                     Handler& handler) {
  const Byte* const start = p;
  const Byte c = *p;
  switch (c) {
    case '"': {
      TextBody kind = TextBody::kAscii;
      p = ScanString<Handler::kSeesHighBytes>(p + 1, end, window, fault, kind);
      if (p != nullptr) {
        handler.Text(Chars(start + 1), static_cast<std::size_t>(p - start - 2), kind);
      }
      return p;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    {
      // One place takes every number, so that its reading is inlined once here.
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the reading sets every field
      NumberToken token;
      p = ReadNumberToken(p, end, fault, token);
      if (p != nullptr) handler.Number(token);
      return p;
    }
    case 't':
      p = ScanLiteral(p, end, "true", kTrueContexts, fault);
      if (p != nullptr) handler.Literal(Chars(start));
      return p;
    case 'f':
      p = ScanLiteral(p, end, "false", kFalseContexts, fault);
      if (p != nullptr) handler.Literal(Chars(start));
      return p;
    case 'n':
      p = ScanLiteral(p, end, "null", kNullContexts, fault);
      if (p != nullptr) handler.Literal(Chars(start));
      return p;
    default:
      fault.context = SyntaxContext::kBeginningOfValue;
      fault.byte = c;
      return nullptr;
  }
}

}  // namespace read_detail

// Sets `c` to the next byte that is not whitespace, leaving `p` at it; a document that ends first
// needs more input. Most of the time the byte at `p` is already the one.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): it returns from the state machine itself
#define ORVANE_NEXT_BYTE_OR_END()                          \
  do {                                                     \
    if (p == end) return read_detail::UnexpectedEnd();     \
    c = *p;                                                \
    if (c <= ' ') [[unlikely]] {                           \
      if (p < tail) [[likely]] {                           \
        p = scan::SkipSpaceRun(p, end);                    \
      } else {                                             \
        while (p != end && scan::IsSpace(*p)) ++p;         \
        if (p == end) return read_detail::UnexpectedEnd(); \
      }                                                    \
      c = *p;                                              \
    }                                                      \
  } while (false)

// Reads `document`, handing every token to `handler`. Returns nothing when the document is one
// well-formed JSON text, otherwise the failure naming its first fault. Reads nothing outside
// `document`.
template <typename Handler>
std::optional<SyntaxFailure> ReadDocument(std::string_view document, Handler& handler) {
  using read_detail::Byte;
  using read_detail::Container;
  using read_detail::Invalid;
  using read_detail::IsOpening;
  using read_detail::Report;
  const Byte* p = reinterpret_cast<const Byte*>(document.data());
  const Byte* const end = p + document.size();
  const Byte* const tail = read_detail::RunsTail(p, end);
  read_detail::OpenLevels levels;
  scan::StopWindow window = scan::EmptyStopWindow(end);
  read_detail::Fault fault;
  Byte c = 0;

  // Each place where a value may stand (top level, array element, member value) has its own copy
  // of the value dispatch and goes straight on to what may follow there.
  ORVANE_NEXT_BYTE_OR_END();
  if (IsOpening(c)) goto open_container;
  p = read_detail::ReadScalar(p, end, window, fault, handler);
  if (p == nullptr) return Report(fault);
  goto after_top_level;

// `p` is at an opening bracket or brace.
open_container:
  if (levels.Full()) return Invalid(c, SyntaxContext::kExceededMaxDepth);
  ++p;
  if (c == '{') goto open_object;
  levels.Open(false);
  handler.BeginArray(read_detail::Chars(p - 1));
  ORVANE_NEXT_BYTE_OR_END();
  if (c == ']') {
    ++p;
    goto close_level;
  }
  goto array_element_here;

// After a comma in an array.
array_element:
  ORVANE_NEXT_BYTE_OR_END();
array_element_here:
  if (IsOpening(c)) goto open_container;
  p = read_detail::ReadScalar(p, end, window, fault, handler);
  if (p == nullptr) return Report(fault);
after_array_element:
  ORVANE_NEXT_BYTE_OR_END();
  ++p;
  if (c == ',') goto array_element;
  if (c == ']') goto close_level;
  return Invalid(c, SyntaxContext::kAfterArrayElement);

open_object:
  levels.Open(true);
  handler.BeginObject(read_detail::Chars(p - 1));
  ORVANE_NEXT_BYTE_OR_END();
  if (c == '}') {
    ++p;
    goto close_level;
  }
  goto member_here;

// After a comma in an object.
member:
  ORVANE_NEXT_BYTE_OR_END();
member_here:
  if (c != '"') return Invalid(c, SyntaxContext::kBeginningOfObjectKey);
  {
    const Byte* const key = p + 1;
    TextBody kind = TextBody::kAscii;
    p = read_detail::ScanString<Handler::kSeesHighBytes>(key, end, window, fault, kind);
    if (p == nullptr) return Report(fault);
    handler.Key(read_detail::Chars(key), static_cast<std::size_t>(p - key - 1), kind);
  }
  ORVANE_NEXT_BYTE_OR_END();
  if (c != ':') return Invalid(c, SyntaxContext::kAfterObjectKey);
  ++p;
  ORVANE_NEXT_BYTE_OR_END();
  if (IsOpening(c)) goto open_container;
  p = read_detail::ReadScalar(p, end, window, fault, handler);
  if (p == nullptr) return Report(fault);
after_member:
  ORVANE_NEXT_BYTE_OR_END();
  ++p;
  if (c == ',') goto member;
  if (c == '}') goto close_level;
  return Invalid(c, SyntaxContext::kAfterObjectMember);

// The array or object just closed before `p` is a complete value of the level around it.
close_level:
  handler.EndContainer();
  switch (levels.Close()) {
    case Container::kArray:
      goto after_array_element;
    case Container::kObject:
      goto after_member;
    case Container::kNone:
      break;
  }

after_top_level:
  p = read_detail::SkipSpace(p, end);
  if (p == end) return std::nullopt;
  return Invalid(*p, SyntaxContext::kAfterTopLevelValue);
}

#undef ORVANE_NEXT_BYTE_OR_END

// The handler of a check alone: it does nothing with the tokens.
struct NullHandler {
  static constexpr bool kSeesHighBytes = false;
  void BeginArray(const char* /*at*/) {}
  void BeginObject(const char* /*at*/) {}
  void EndContainer() {}
  void Key(const char* /*body*/, std::size_t /*size*/, TextBody /*kind*/) {}
  void Text(const char* /*body*/, std::size_t /*size*/, TextBody /*kind*/) {}
  void Number(const NumberToken& /*token*/) {}
  void Literal(const char* /*at*/) {}
};

}  // namespace reader

#include "reader/check_document.h"

#include <cstdint>
#include <cstring>

#include "reader/syntax_message.h"

#if defined(__SSE2__) && !defined(ORVANE_PORTABLE_SCAN)
#define ORVANE_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define ORVANE_SCAN_SSE2 0
#endif

namespace reader {
namespace {

using Byte = unsigned char;

// The byte the check acts on when the document ends while a token is unfinished.
constexpr Byte kEndStandIn = ' ';

constexpr bool IsSpace(Byte c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
constexpr bool IsDigit(Byte c) {
  return static_cast<Byte>(c - '0') < 10;
}
constexpr bool IsDigit1To9(Byte c) {
  return static_cast<Byte>(c - '1') < 9;
}
constexpr bool IsHexDigit(Byte c) {
  return IsDigit(c) || static_cast<Byte>((c | 0x20) - 'a') < 6;
}
// The bytes that end a run of plain string content.
constexpr bool IsStringStop(Byte c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// The first fault of a document: either a byte (real, or the stand-in space at the end) in a
// context, or a document that ends where more input is needed.
struct Fault {
  SyntaxContext context = SyntaxContext::kBeginningOfValue;
  Byte byte = 0;
  bool end_of_input = false;
};

[[gnu::cold, gnu::noinline]] std::optional<SyntaxFailure> Invalid(Byte byte,
                                                                  SyntaxContext context) {
  return SyntaxFailure{InvalidCharacterMessage(byte, context)};
}

[[gnu::cold, gnu::noinline]] std::optional<SyntaxFailure> UnexpectedEnd() {
  return SyntaxFailure{std::string(kUnexpectedEndMessage)};
}

[[gnu::cold, gnu::noinline]] std::optional<SyntaxFailure> Report(const Fault& fault) {
  if (fault.end_of_input) return UnexpectedEnd();
  return Invalid(fault.byte, fault.context);
}

// Skips whitespace; most of the time the next byte is not whitespace at all.
[[gnu::always_inline]] inline const Byte* SkipSpace(const Byte* p, const Byte* end) {
  if (p != end && *p > ' ') [[likely]]
    return p;
  while (p != end && IsSpace(*p)) ++p;
  return p;
}

[[gnu::always_inline]] inline const Byte* SkipDigits(const Byte* p, const Byte* end) {
  while (p != end && IsDigit(*p)) ++p;
  return p;
}

// Returns the first byte at or after `p` that ends a run of plain string content, or `end`.
[[gnu::always_inline]] inline const Byte* FindStringStop(const Byte* p, const Byte* end) {
#if ORVANE_SCAN_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control_max = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte is a control byte when the unsigned minimum with 0x1F leaves it unchanged.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, control_max), chunk);
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)), control);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#else
  // Eight bytes at a time: each term is non-zero exactly when some byte of the word is a quote,
  // a backslash or below 0x20. A hit is then located byte by byte below.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t quotes = word ^ (kOnes * '"');
    const std::uint64_t backslashes = word ^ (kOnes * '\\');
    const std::uint64_t hits = ((quotes - kOnes) & ~quotes) |
                               ((backslashes - kOnes) & ~backslashes) |
                               ((word - kOnes * 0x20) & ~word);
    if ((hits & kHighs) != 0) break;
    p += 8;
  }
#endif
  while (p != end && !IsStringStop(*p)) ++p;
  return p;
}

// Checks a string whose opening quotation mark is just before `p`. Returns the position after its
// closing quotation mark, or nullptr with `fault` set.
[[gnu::always_inline]] inline const Byte* ScanString(const Byte* p, const Byte* end, Fault& fault) {
  for (;;) {
    p = FindStringStop(p, end);
    if (p == end) {
      fault.end_of_input = true;
      return nullptr;
    }
    const Byte c = *p;
    if (c == '"') return p + 1;
    if (c != '\\') {
      fault.context = SyntaxContext::kInString;
      fault.byte = c;
      return nullptr;
    }
    ++p;
    const Byte escape = p == end ? kEndStandIn : *p;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++p;
        break;
      case 'u':
        ++p;
        for (int i = 0; i < 4; ++i, ++p) {
          const Byte digit = p == end ? kEndStandIn : *p;
          if (!IsHexDigit(digit)) {
            fault.context = SyntaxContext::kInHexEscape;
            fault.byte = digit;
            return nullptr;
          }
        }
        break;
      default:
        fault.context = SyntaxContext::kInStringEscape;
        fault.byte = escape;
        return nullptr;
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

constexpr SyntaxContext kTrueContexts[] = {
    SyntaxContext::kTrueExpectingR, SyntaxContext::kTrueExpectingU, SyntaxContext::kTrueExpectingE};
constexpr SyntaxContext kFalseContexts[] = {
    SyntaxContext::kFalseExpectingA, SyntaxContext::kFalseExpectingL,
    SyntaxContext::kFalseExpectingS, SyntaxContext::kFalseExpectingE};
constexpr SyntaxContext kNullContexts[] = {
    SyntaxContext::kNullExpectingU, SyntaxContext::kNullExpectingL, SyntaxContext::kNullExpectingL};

// The open arrays and objects, innermost last: one bit per level, set for an object.
class OpenLevels {
 public:
  int Depth() const { return depth_; }
  bool Full() const { return depth_ == kMaxDepth; }
  void Open(bool object) {
    const std::uint64_t bit = std::uint64_t{1} << (depth_ & 63);
    std::uint64_t& word = words_[depth_ >> 6];
    word = object ? (word | bit) : (word & ~bit);
    ++depth_;
  }
  // Closes the innermost level; returns whether the level around it is an object.
  bool CloseAndCheckObject() {
    --depth_;
    if (depth_ == 0) return false;
    const int top = depth_ - 1;
    return ((words_[top >> 6] >> (top & 63)) & 1) != 0;
  }

 private:
  std::uint64_t words_[(kMaxDepth + 63) / 64] = {};
  int depth_ = 0;
};

}  // namespace

std::optional<SyntaxFailure> CheckDocument(std::string_view document) {
  const Byte* p = reinterpret_cast<const Byte*>(document.data());
  const Byte* const end = p + document.size();
  OpenLevels levels;
  bool in_object = false;  // whether the innermost open level is an object
  Fault fault;
  Byte c;

// A value must begin here: at the start, after a comma in an array, or after a colon.
begin_value:
  p = SkipSpace(p, end);
  if (p == end) return UnexpectedEnd();
  c = *p;

// `c` is the byte at `p`, where a value must begin.
dispatch_value:
  switch (c) {
    case '"':
      p = ScanString(p + 1, end, fault);
      if (p == nullptr) return Report(fault);
      goto after_value;
    case '[':
      if (levels.Full()) return Invalid(c, SyntaxContext::kExceededMaxDepth);
      levels.Open(false);
      in_object = false;
      p = SkipSpace(p + 1, end);
      if (p == end) return UnexpectedEnd();
      c = *p;
      if (c == ']') {
        ++p;
        goto close_level;
      }
      goto dispatch_value;
    case '{':
      if (levels.Full()) return Invalid(c, SyntaxContext::kExceededMaxDepth);
      levels.Open(true);
      in_object = true;
      p = SkipSpace(p + 1, end);
      if (p == end) return UnexpectedEnd();
      if (*p == '}') {
        ++p;
        goto close_level;
      }
      goto member_name;
    case '-':
      ++p;
      c = p == end ? kEndStandIn : *p;
      if (c == '0') {
        ++p;
        goto number_after_integer;
      }
      if (!IsDigit1To9(c)) return Invalid(c, SyntaxContext::kInNumber);
      p = SkipDigits(p + 1, end);
      goto number_after_integer;
    case '0':
      ++p;
      goto number_after_integer;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      p = SkipDigits(p + 1, end);
      goto number_after_integer;
    case 't':
      p = ScanLiteral(p, end, "true", kTrueContexts, fault);
      if (p == nullptr) return Report(fault);
      goto after_value;
    case 'f':
      p = ScanLiteral(p, end, "false", kFalseContexts, fault);
      if (p == nullptr) return Report(fault);
      goto after_value;
    case 'n':
      p = ScanLiteral(p, end, "null", kNullContexts, fault);
      if (p == nullptr) return Report(fault);
      goto after_value;
    default:
      return Invalid(c, SyntaxContext::kBeginningOfValue);
  }

// The integer part of a number ends before `p`; a fraction and an exponent may follow.
number_after_integer:
  if (p == end) goto after_value;
  c = *p;
  if (c == '.') {
    ++p;
    c = p == end ? kEndStandIn : *p;
    if (!IsDigit(c)) return Invalid(c, SyntaxContext::kAfterDecimalPoint);
    p = SkipDigits(p + 1, end);
    if (p == end) goto after_value;
    c = *p;
  }
  if ((c | 0x20) == 'e') {
    ++p;
    c = p == end ? kEndStandIn : *p;
    if (c == '+' || c == '-') {
      ++p;
      c = p == end ? kEndStandIn : *p;
    }
    if (!IsDigit(c)) return Invalid(c, SyntaxContext::kInExponent);
    p = SkipDigits(p + 1, end);
  }
  goto after_value;

// A member name must begin here: after the opening brace (with content) or after a comma.
member_name:
  if (*p != '"') return Invalid(*p, SyntaxContext::kBeginningOfObjectKey);
  p = ScanString(p + 1, end, fault);
  if (p == nullptr) return Report(fault);
  p = SkipSpace(p, end);
  if (p == end) return UnexpectedEnd();
  if (*p != ':') return Invalid(*p, SyntaxContext::kAfterObjectKey);
  ++p;
  goto begin_value;

// The array or object just closed before `p`: it is the value of the level around it.
close_level:
  in_object = levels.CloseAndCheckObject();

// A complete value ends before `p`.
after_value:
  p = SkipSpace(p, end);
  if (levels.Depth() == 0) {
    if (p == end) return std::nullopt;
    return Invalid(*p, SyntaxContext::kAfterTopLevelValue);
  }
  if (p == end) return UnexpectedEnd();
  c = *p++;
  if (in_object) {
    if (c == ',') {
      p = SkipSpace(p, end);
      if (p == end) return UnexpectedEnd();
      goto member_name;
    }
    if (c == '}') goto close_level;
    return Invalid(c, SyntaxContext::kAfterObjectMember);
  }
  if (c == ',') goto begin_value;
  if (c == ']') goto close_level;
  return Invalid(c, SyntaxContext::kAfterArrayElement);
}

}  // namespace reader

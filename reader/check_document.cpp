#include "reader/check_document.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "reader/syntax_message.h"
#include "reader/vector_scan.h"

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
// An opening bracket or brace: 0x5B and 0x7B are the only bytes that become 0x7B with bit 0x20 set.
constexpr bool IsOpening(Byte c) {
  return (c | 0x20) == '{';
}

// The bytes that may follow the integer part of a number and continue it.
constexpr bool IsFractionOrExponentStart(Byte c) {
  return (c | 0x20) == 'e' || c == '.';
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

// The stop bits of 64 document bytes starting at `base`, kept from one string to the next:
// strings are short, so the next one usually starts inside the same 64 bytes, and where it ends
// is found with a shift and a bit count instead of fresh loads. A window is valid only when all
// its 64 bytes lie in the document; the empty window has a base that no position in the document
// is within 64 bytes of.
struct StopWindow {
  std::uintptr_t base;
  std::uint64_t stops;  // bit i: base[i] ends a run of plain string content
};

StopWindow EmptyStopWindow(const Byte* end) {
  return {reinterpret_cast<std::uintptr_t>(end) + 64, 0};
}

#if ORVANE_VECTOR_SCAN
// Bit i is set when byte i of the 16 at `p` is a quotation mark, a backslash or below 0x20.
inline unsigned StopBits16(const Byte* p) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // A byte is a control byte when the unsigned minimum with 0x1F leaves it unchanged.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
  const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
                                     control);
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

inline void LoadWindow(StopWindow& window, const Byte* p) {
  window.base = reinterpret_cast<std::uintptr_t>(p);
  window.stops = std::uint64_t{StopBits16(p)} | (std::uint64_t{StopBits16(p + 16)} << 16) |
                 (std::uint64_t{StopBits16(p + 32)} << 32) |
                 (std::uint64_t{StopBits16(p + 48)} << 48);
}

// Returns the first stop at or after `p`, window by window; or, once fewer than 64 bytes remain,
// the position where that tail starts, with `found` false.
[[gnu::always_inline]] inline const Byte* FindStopInWindows(const Byte* p, const Byte* end,
                                                            StopWindow& window, bool& found) {
  for (;;) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - window.base;
    if (offset < 64) [[likely]] {
      const std::uint64_t rest = window.stops >> offset;
      if (rest != 0) [[likely]] {
        found = true;
        return p + std::countr_zero(rest);
      }
      p += 64 - offset;  // the end of the window, which lies within the document
    }
    if (end - p < 64) {
      found = false;
      return p;
    }
    LoadWindow(window, p);
  }
}
#endif

// The first byte at or after `p` that is not whitespace, where a byte other than whitespace lies
// before `end`. A line break and its indentation take one word test rather than a loop whose
// length varies from place to place.
[[gnu::always_inline]] inline const Byte* SkipSpaceRun(const Byte* p, const Byte* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // High bit of each byte of `word` equal to `b`, exactly: a byte is zero after the exclusive or
  // exactly when adding 0x7F to its low seven bits leaves its high bit clear, and it had none.
  auto equal = [](std::uint64_t word, Byte b) {
    const std::uint64_t t = word ^ (kOnes * b);
    return ~(((t & kLow7) + kLow7) | t) & kHighs;
  };
  if (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t space =
          equal(word, ' ') | equal(word, '\n') | equal(word, '\r') | equal(word, '\t');
      const std::uint64_t other = ~space & kHighs;
      if (other != 0) return p + std::countr_zero(other) / 8;
      p += 8;
    }
  }
  while (IsSpace(*p)) ++p;
  return p;
}

// Where the document's trailing run of digits and whitespace begins. A run of digits or of
// whitespace that starts before it also ends before it, so the loops over such runs need no test
// for the end of the document there: only the last few bytes of a document are that far.
const Byte* RunsTail(const Byte* begin, const Byte* end) {
  const Byte* tail = end;
  while (tail != begin && (IsDigit(tail[-1]) || IsSpace(tail[-1]))) --tail;
  return tail;
}

// Digit runs are short: a byte loop whose exit the branch predictor learns keeps the next
// position independent of the loaded bytes, which measured faster than a mask of non-digits.
[[gnu::always_inline]] inline const Byte* SkipDigits(const Byte* p, const Byte* end,
                                                     const Byte* tail) {
  if (p < tail) [[likely]] {
    while (IsDigit(*p)) ++p;
    return p;
  }
  while (p != end && IsDigit(*p)) ++p;
  return p;
}

// Returns the first byte at or after `p` that ends a run of plain string content, or `end`.
[[gnu::always_inline]] inline const Byte* FindStringStop(const Byte* p, const Byte* end,
                                                         [[maybe_unused]] StopWindow& window) {
#if ORVANE_VECTOR_SCAN
  bool found = false;
  p = FindStopInWindows(p, end, window, found);
  if (found) return p;
  while (end - p >= 16) {
    const unsigned mask = StopBits16(p);
    if (mask != 0) return p + std::countr_zero(mask);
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
[[gnu::always_inline]] inline const Byte* ScanString(const Byte* p, const Byte* end,
                                                     StopWindow& window, Fault& fault) {
  for (;;) {
    p = FindStringStop(p, end, window);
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

// Four bytes as one number, to compare a whole literal at once.
inline std::uint32_t LoadWord(const Byte* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

constexpr std::uint32_t WordOf(const char (&text)[5]) {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    const auto b = static_cast<Byte>(text[i]);
    word = std::endian::native == std::endian::little ? (word << 8) | b
                                                      : word | (std::uint32_t{b} << (8 * (3 - i)));
  }
  return word;
}

constexpr std::uint32_t kTrueWord = WordOf("true");
constexpr std::uint32_t kFalsWord = WordOf("fals");
constexpr std::uint32_t kNullWord = WordOf("null");

constexpr SyntaxContext kTrueContexts[] = {
    SyntaxContext::kTrueExpectingR, SyntaxContext::kTrueExpectingU, SyntaxContext::kTrueExpectingE};
constexpr SyntaxContext kFalseContexts[] = {
    SyntaxContext::kFalseExpectingA, SyntaxContext::kFalseExpectingL,
    SyntaxContext::kFalseExpectingS, SyntaxContext::kFalseExpectingE};
constexpr SyntaxContext kNullContexts[] = {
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

// Checks a scalar value (string, number or literal) whose first byte is at `p`, where a value
// must begin and the byte is not an opening bracket or brace. Returns the position after it, or
// nullptr with `fault` set. A number ends at the first byte that cannot continue it.
[[gnu::always_inline]] inline const Byte* ScanScalar(const Byte* p, const Byte* end,
                                                     const Byte* tail, StopWindow& window,
                                                     Fault& fault) {
  Byte c = *p;
  switch (c) {
    case '"':
      return ScanString(p + 1, end, window, fault);
    case '-':
      ++p;
      c = p == end ? kEndStandIn : *p;
      if (c == '0') {
        ++p;
        break;
      }
      if (!IsDigit1To9(c)) {
        fault.context = SyntaxContext::kInNumber;
        fault.byte = c;
        return nullptr;
      }
      p = SkipDigits(p + 1, end, tail);
      break;
    case '0':
      ++p;
      break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      p = SkipDigits(p + 1, end, tail);
      break;
    case 't':
    case 'f':
    case 'n': {
      // One path for the three words, so that a run of mixed booleans costs no mispredicted
      // branches: compare the first four bytes and the last byte of the expected word at once.
      // (Masks rather than conditional expressions, which the compiler turns into branches.)
      const bool is_true = c == 't';
      const bool is_false = c == 'f';
      const bool is_null = c == 'n';
      const std::uint32_t expected = (kTrueWord & (0u - static_cast<std::uint32_t>(is_true))) |
                                     (kFalsWord & (0u - static_cast<std::uint32_t>(is_false))) |
                                     (kNullWord & (0u - static_cast<std::uint32_t>(is_null)));
      const auto last = static_cast<Byte>('e' + ('l' - 'e') * static_cast<int>(is_null));
      const std::ptrdiff_t length = 4 + static_cast<std::ptrdiff_t>(is_false);
      if (end - p >= length && (LoadWord(p) == expected) & (p[length - 1] == last)) [[likely]]
        return p + length;
      if (c == 't') return ScanLiteral(p, end, "true", kTrueContexts, fault);
      if (c == 'f') return ScanLiteral(p, end, "false", kFalseContexts, fault);
      return ScanLiteral(p, end, "null", kNullContexts, fault);
    }
    default:
      fault.context = SyntaxContext::kBeginningOfValue;
      fault.byte = c;
      return nullptr;
  }
  // The integer part of a number ends before `p`; a fraction and an exponent may follow.
  if (p == end) return p;
  c = *p;
  if (!IsFractionOrExponentStart(c)) [[likely]]
    return p;
  if (c == '.') {
    ++p;
    c = p == end ? kEndStandIn : *p;
    if (!IsDigit(c)) {
      fault.context = SyntaxContext::kAfterDecimalPoint;
      fault.byte = c;
      return nullptr;
    }
    p = SkipDigits(p + 1, end, tail);
    if (p == end) return p;
    c = *p;
  }
  if ((c | 0x20) == 'e') {
    ++p;
    c = p == end ? kEndStandIn : *p;
    if (c == '+' || c == '-') {
      ++p;
      c = p == end ? kEndStandIn : *p;
    }
    if (!IsDigit(c)) {
      fault.context = SyntaxContext::kInExponent;
      fault.byte = c;
      return nullptr;
    }
    p = SkipDigits(p + 1, end, tail);
  }
  return p;
}

}  // namespace

// Sets `c` to the next byte that is not whitespace, leaving `p` at it; a document that ends first
// needs more input. Most of the time the byte at `p` is already the one.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): it returns from the state machine itself
#define ORVANE_NEXT_BYTE_OR_END()             \
  do {                                        \
    if (p == end) return UnexpectedEnd();     \
    c = *p;                                   \
    if (c <= ' ') [[unlikely]] {              \
      if (p < tail) [[likely]] {              \
        p = SkipSpaceRun(p, end);             \
      } else {                                \
        while (p != end && IsSpace(*p)) ++p;  \
        if (p == end) return UnexpectedEnd(); \
      }                                       \
      c = *p;                                 \
    }                                         \
  } while (false)

std::optional<SyntaxFailure> CheckDocument(std::string_view document) {
  const Byte* p = reinterpret_cast<const Byte*>(document.data());
  const Byte* const end = p + document.size();
  const Byte* const tail = RunsTail(p, end);
  OpenLevels levels;
  StopWindow window = EmptyStopWindow(end);
  Fault fault;
  Byte c = 0;

  // Each place where a value may stand (top level, array element, member value) has its own copy
  // of the value dispatch and goes straight on to what may follow there.
  ORVANE_NEXT_BYTE_OR_END();
  if (IsOpening(c)) goto open_container;
  p = ScanScalar(p, end, tail, window, fault);
  if (p == nullptr) return Report(fault);
  goto after_top_level;

// `p` is at an opening bracket or brace.
open_container:
  if (levels.Full()) return Invalid(c, SyntaxContext::kExceededMaxDepth);
  ++p;
  if (c == '{') goto open_object;
  levels.Open(false);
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
  p = ScanScalar(p, end, tail, window, fault);
  if (p == nullptr) return Report(fault);
after_array_element:
  ORVANE_NEXT_BYTE_OR_END();
  ++p;
  if (c == ',') goto array_element;
  if (c == ']') goto close_level;
  return Invalid(c, SyntaxContext::kAfterArrayElement);

open_object:
  levels.Open(true);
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
  p = ScanString(p + 1, end, window, fault);
  if (p == nullptr) return Report(fault);
  ORVANE_NEXT_BYTE_OR_END();
  if (c != ':') return Invalid(c, SyntaxContext::kAfterObjectKey);
  ++p;
  ORVANE_NEXT_BYTE_OR_END();
  if (IsOpening(c)) goto open_container;
  p = ScanScalar(p, end, tail, window, fault);
  if (p == nullptr) return Report(fault);
after_member:
  ORVANE_NEXT_BYTE_OR_END();
  ++p;
  if (c == ',') goto member;
  if (c == '}') goto close_level;
  return Invalid(c, SyntaxContext::kAfterObjectMember);

// The array or object just closed before `p` is a complete value of the level around it.
close_level:
  switch (levels.Close()) {
    case Container::kArray:
      goto after_array_element;
    case Container::kObject:
      goto after_member;
    case Container::kNone:
      break;
  }

after_top_level:
  p = SkipSpace(p, end);
  if (p == end) return std::nullopt;
  return Invalid(*p, SyntaxContext::kAfterTopLevelValue);
}

#undef ORVANE_NEXT_BYTE_OR_END

}  // namespace reader

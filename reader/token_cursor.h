#pragma once

// A cursor over the tokens of a document that has already been found well-formed. It trusts the
// grammar and validates nothing, which makes it much cheaper than the check; it never moves past
// the end of the document.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "reader/vector_scan.h"

namespace reader {

struct StringToken {
  std::string_view body;  // the bytes between the quotation marks
  bool plain;             // no escape and only ASCII: the body is its own text
  bool escaped;           // holds at least one escape
};

class TokenCursor {
 public:
  TokenCursor(const char* at, const char* end) : at_(at), end_(end) {}

  const char* position() const { return at_; }
  const char* end() const { return end_; }
  void MoveTo(const char* at) { at_ = at; }

  char Peek() const { return at_ < end_ ? *at_ : ' '; }
  void Advance() { ++at_; }
  void Skip(std::size_t count) { at_ += count; }
  char Next() { return at_ < end_ ? *at_++ : ' '; }

  // Outside strings an accepted document holds no byte below 0x21 but whitespace.
  void SkipSpace() {
    while (at_ < end_ && static_cast<unsigned char>(*at_) <= ' ') ++at_;
  }

  // Inside an open array or object of an accepted document a byte other than whitespace always
  // lies ahead (at the latest its closing bracket), so these need no test for the end.
  [[gnu::always_inline]] void SkipSpaceInside() {
    if (static_cast<unsigned char>(*at_) > ' ') [[likely]]
      return;
    // A run of whitespace (a line break and its indentation, most often): eight bytes at a time.
    while (end_ - at_ >= 8) {
      const std::uint64_t word = Load64(at_);
      // The high bit of each byte above 0x20: its low seven bits plus 0x5F carry into the high
      // bit from 0x21 on, and a byte at or above 0x80 has it already. No carry crosses bytes.
      const std::uint64_t above = (((word & kLow7) + kBias) | word) & kHighs;
      if (above != 0) {
        at_ += FirstMarkedByte(above);
        return;
      }
      at_ += 8;
    }
    while (static_cast<unsigned char>(*at_) <= ' ') ++at_;
  }
  char PeekInside() const { return *at_; }
  char NextInside() { return *at_++; }

  // The string token at the cursor; the cursor moves past its closing quotation mark.
  [[gnu::always_inline]] StringToken ReadString() {
    const char* body = ++at_;
    bool escaped = false;
    unsigned high = 0;
    for (;;) {
      at_ = FindQuoteOrBackslash(at_, high);
      if (at_ >= end_ || *at_ == '"') break;
      escaped = true;
      at_ += 2;  // the backslash and the byte it escapes; \u digits are ordinary bytes
    }
    std::string_view token(body, static_cast<std::size_t>(at_ - body));
    ++at_;
    return {token, !escaped && high == 0, escaped};
  }

  // The number token at the cursor; the cursor moves past it.
  std::string_view ReadNumber() {
    const char* start = at_;
    while (at_ < end_ && IsNumberByte(*at_)) ++at_;
    return {start, static_cast<std::size_t>(at_ - start)};
  }

  // Moves past the whole value at the cursor, converting nothing in it.
  void SkipValue() {
    char c = Peek();
    switch (c) {
      case '"':
        ReadString();
        return;
      case '[':
      case '{':
        SkipContainer();
        return;
      case 't':
      case 'n':
        at_ += 4;
        return;
      case 'f':
        at_ += 5;
        return;
      default:
        ReadNumber();
        return;
    }
  }

 private:
  static constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  static constexpr std::uint64_t kBias = 0x5F5F5F5F5F5F5F5FULL;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

  static std::uint64_t Load64(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // The index of the first byte in memory order whose high bit is set in `marks` (not zero).
  static int FirstMarkedByte(std::uint64_t marks) {
    return (std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                       : std::countl_zero(marks)) /
           8;
  }

  static bool IsNumberByte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  // First quotation mark or backslash at or after `at` (or the end); ORs the high bits of the
  // bytes passed over into `high`.
  [[gnu::always_inline]] const char* FindQuoteOrBackslash(const char* at, unsigned& high) const {
#if ORVANE_VECTOR_SCAN
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end_ - at >= 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      auto stops = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash))));
      auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
      if (stops != 0) {
        unsigned before = (stops & -stops) - 1;
        high |= highs & before;
        return at + __builtin_ctz(stops);
      }
      high |= highs;
      at += 16;
    }
#endif
    while (at < end_ && *at != '"' && *at != '\\') {
      high |= static_cast<unsigned char>(*at) & 0x80u;
      ++at;
    }
    return at;
  }

  void SkipContainer() {
    std::size_t depth = 0;
    while (at_ < end_) {
      switch (*at_) {
        case '"': {
          unsigned high = 0;
          ++at_;
          for (;;) {
            at_ = FindQuoteOrBackslash(at_, high);
            if (at_ >= end_ || *at_ == '"') break;
            at_ += 2;
          }
          ++at_;
          continue;
        }
        case '[':
        case '{':
          ++depth;
          break;
        case ']':
        case '}':
          if (--depth == 0) {
            ++at_;
            return;
          }
          break;
        default:
          break;
      }
      ++at_;
    }
  }

  const char* at_;
  const char* end_;
};

}  // namespace reader

#pragma once

// The byte scans of the reader's pass: whitespace runs, the end of a run of plain string content,
// digit runs, and the word-at-a-time helpers they use. Each has a 16-byte vector form and a
// portable one where a vector helps (see vector_scan.h). Decoding a string token keeps scans of
// its own (decode_text.cpp: UTF-8 validation, the next backslash), and the reading of a number's
// digits (decode_number.h) builds on the helpers here.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/vector_scan.h"
#include "core/words.h"

namespace reader::scan {

using Byte = unsigned char;

using core::words::kHighs;
using core::words::kLow7;
using core::words::kOnes;
using core::words::Load64;
using core::words::LoadLittle64;

// The index of the first byte, in memory order, whose high bit is set in `marks` (not zero).
inline int FirstMarkedByte(std::uint64_t marks) {
  return (std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                     : std::countl_zero(marks)) /
         8;
}

// The high bit of each byte of `word` that equals `b`, exactly: a byte is zero after the
// exclusive or exactly when adding 0x7F to its low seven bits leaves its high bit clear, and it
// had none. No carry crosses bytes.
inline std::uint64_t EqualBytes(std::uint64_t word, Byte b) {
  const std::uint64_t t = word ^ (kOnes * b);
  return ~(((t & kLow7) + kLow7) | t) & kHighs;
}

// How many of the eight bytes of `word` (see LoadLittle64) are digits before the first that is
// not (8 when all are). Adding 0x46 to a byte carries into its top bit from '0' + 10 = 0x3A on,
// subtracting 0x30 borrows into it below '0', and one of the two sets it for bytes from 0x80.
// Digits neither carry nor borrow, so the first other byte's lane is the lowest with its top bit
// set.
[[gnu::always_inline]] inline unsigned LeadingDigits(std::uint64_t word) {
  const std::uint64_t others = ((word + kOnes * 0x46) | (word - kOnes * '0')) & kHighs;
  return others == 0 ? 8 : static_cast<unsigned>(std::countr_zero(others)) >> 3;
}

constexpr bool IsDigit(Byte c) {
  return static_cast<Byte>(c - '0') < 10;
}

constexpr bool IsSpace(Byte c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The bytes that end a run of plain string content.
constexpr bool IsStringStop(Byte c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// The first byte at or after `p` that is not whitespace, where a byte other than whitespace lies
// before `end`. A line break and its indentation take one word test rather than a loop whose
// length varies from place to place.
[[gnu::always_inline]] inline const Byte* SkipSpaceRun(const Byte* p, const Byte* end) {
  while (end - p >= 8) {
    const std::uint64_t word = Load64(p);
    const std::uint64_t space =
        EqualBytes(word, ' ') | EqualBytes(word, '\n') | EqualBytes(word, '\r') |
        EqualBytes(word, '\t');
    const std::uint64_t other = ~space & kHighs;
    if (other != 0) return p + FirstMarkedByte(other);
    p += 8;
  }
  while (IsSpace(*p)) ++p;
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
  std::uint64_t highs;  // bit i: base[i] is at or above 0x80 (kept only for a scan that asks)
};

inline StopWindow EmptyStopWindow(const Byte* end) {
  return {reinterpret_cast<std::uintptr_t>(end) + 64, 0, 0};
}

// The bits below the lowest set bit of `bits` (all of them when none is set).
constexpr std::uint64_t BelowLowest(std::uint64_t bits) {
  return (bits & (0 - bits)) - 1;
}

#if ORVANE_VECTOR_SCAN
// Bit i is set when byte i of `chunk` is a quotation mark, a backslash or below 0x20.
inline unsigned StopBits16(__m128i chunk) {
  // A byte is a control byte when the unsigned minimum with 0x1F leaves it unchanged.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
  const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'))),
                                     control);
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

inline __m128i Load16(const Byte* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <bool kSeeHighs>
inline void LoadWindow(StopWindow& window, const Byte* p) {
  const __m128i c0 = Load16(p);
  const __m128i c1 = Load16(p + 16);
  const __m128i c2 = Load16(p + 32);
  const __m128i c3 = Load16(p + 48);
  window.base = reinterpret_cast<std::uintptr_t>(p);
  window.stops = std::uint64_t{StopBits16(c0)} | (std::uint64_t{StopBits16(c1)} << 16) |
                 (std::uint64_t{StopBits16(c2)} << 32) | (std::uint64_t{StopBits16(c3)} << 48);
  if constexpr (kSeeHighs) {
    const auto highs = [](__m128i chunk) {
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(chunk))};
    };
    window.highs = highs(c0) | (highs(c1) << 16) | (highs(c2) << 32) | (highs(c3) << 48);
  }
}

// Returns the first stop at or after `p`, window by window; or, once fewer than 64 bytes remain,
// the position where that tail starts, with `found` false. With kSeeHighs, adds to `high` the high
// bits of the bytes it passed.
template <bool kSeeHighs>
[[gnu::always_inline]] inline const Byte* FindStopInWindows(const Byte* p, const Byte* end,
                                                            StopWindow& window, bool& found,
                                                            std::uint64_t& high) {
  for (;;) {
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(p) - window.base;
    if (offset < 64) [[likely]] {
      const std::uint64_t rest = window.stops >> offset;
      if constexpr (kSeeHighs) high |= (window.highs >> offset) & BelowLowest(rest);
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
    LoadWindow<kSeeHighs>(window, p);
  }
}
#endif

// Returns the first byte at or after `p` that ends a run of plain string content, or `end`. With
// kSeeHighs, adds to `high` a nonzero value when a byte it passed is at or above 0x80 (the scan of
// a handler that asks whether a string is ASCII); without, leaves it.
template <bool kSeeHighs>
[[gnu::always_inline]] inline const Byte* FindStringStop(const Byte* p, const Byte* end,
                                                         [[maybe_unused]] StopWindow& window,
                                                         [[maybe_unused]] std::uint64_t& high) {
#if ORVANE_VECTOR_SCAN
  bool found = false;
  p = FindStopInWindows<kSeeHighs>(p, end, window, found, high);
  if (found) return p;
  while (end - p >= 16) {
    const __m128i chunk = Load16(p);
    const unsigned mask = StopBits16(chunk);
    if constexpr (kSeeHighs) {
      high |= static_cast<unsigned>(_mm_movemask_epi8(chunk)) & BelowLowest(mask);
    }
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#else
  // Eight bytes at a time: each term is non-zero exactly when some byte of the word is a quote,
  // a backslash or below 0x20. A hit is then located byte by byte below.
  while (end - p >= 8) {
    const std::uint64_t word = Load64(p);
    const std::uint64_t quotes = word ^ (kOnes * '"');
    const std::uint64_t backslashes = word ^ (kOnes * '\\');
    const std::uint64_t hits = ((quotes - kOnes) & ~quotes) |
                               ((backslashes - kOnes) & ~backslashes) |
                               ((word - kOnes * 0x20) & ~word);
    if ((hits & kHighs) != 0) break;
    if constexpr (kSeeHighs) high |= word & kHighs;
    p += 8;
  }
#endif
  while (p != end && !IsStringStop(*p)) {
    if constexpr (kSeeHighs) high |= *p & 0x80u;
    ++p;
  }
  return p;
}

}  // namespace reader::scan

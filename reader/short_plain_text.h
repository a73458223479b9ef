#pragma once

// A quick answer to IsPlainText for the short bodies most string tokens have: all of a body's
// bytes are tested at once, without a branch per sequence. The fault test of 16 bytes
// (short_text::Faults) also serves the scan of long bodies, a block at a time.

#include <cstddef>
#include <string_view>

#include "reader/decode_text.h"
#include "reader/vector_scan.h"

namespace reader {

// Bodies up to this long, with this many bytes readable from their start, take the quick test.
inline constexpr std::size_t kShortBodySize = 32;

#if ORVANE_VECTOR_SCAN
namespace short_text {

// 0xFF in each byte of `x` at or above `bound` (unsigned).
inline __m128i AtLeast(__m128i x, unsigned char bound) {
  return _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(bound))), x);
}
inline __m128i Equal(__m128i x, unsigned char value) {
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
}
// The 32 bytes lo:hi moved up by N places (byte i of the result is byte i - N), zeros coming in.
template <int N>
inline __m128i ShiftedLow(__m128i lo) {
  return _mm_slli_si128(lo, N);
}
template <int N>
inline __m128i ShiftedHigh(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_slli_si128(hi, N), _mm_srli_si128(lo, 16 - N));
}

// The bytes of 16 where well-formed UTF-8 goes wrong: `lead2`, `lead3` and `lead4` mark the bytes
// one, two and three places before each byte that begin sequences of at least two, three and four
// bytes, and `before` is the byte just before each byte.
inline __m128i SequenceFaults(__m128i bytes, __m128i before, __m128i lead2, __m128i lead3,
                              __m128i lead4) {
  // A byte continues a sequence exactly when a lead before it reaches it.
  const __m128i continuation =
      Equal(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xC0))), 0x80);
  const __m128i reached = _mm_or_si128(_mm_or_si128(lead2, lead3), lead4);
  __m128i faults = _mm_xor_si128(continuation, reached);
  // Bytes that never begin a sequence: C0, C1 and F5 to FF.
  faults = _mm_or_si128(faults, _mm_or_si128(Equal(bytes, 0xC0), Equal(bytes, 0xC1)));
  faults = _mm_or_si128(faults, AtLeast(bytes, 0xF5));
  // The second byte after E0 and F0 (overlong forms), ED (surrogates) and F4 (beyond U+10FFFF).
  const __m128i from_a0 = AtLeast(bytes, 0xA0);
  const __m128i from_90 = AtLeast(bytes, 0x90);
  faults = _mm_or_si128(faults, _mm_andnot_si128(from_a0, Equal(before, 0xE0)));
  faults = _mm_or_si128(faults, _mm_and_si128(from_a0, Equal(before, 0xED)));
  faults = _mm_or_si128(faults, _mm_andnot_si128(from_90, Equal(before, 0xF0)));
  faults = _mm_or_si128(faults, _mm_and_si128(from_90, Equal(before, 0xF4)));
  return faults;
}

// The bytes of 16 where a run of plain text ends: a fault of its UTF-8, or a backslash.
inline __m128i Faults(__m128i bytes, __m128i before, __m128i lead2, __m128i lead3, __m128i lead4) {
  return _mm_or_si128(SequenceFaults(bytes, before, lead2, lead3, lead4), Equal(bytes, '\\'));
}

}  // namespace short_text

// IsPlainText for a body of at most kShortBodySize bytes whose first kShortBodySize bytes may be
// read.
inline bool IsShortPlainText(std::string_view body) {
  using namespace short_text;
  const auto* p = reinterpret_cast<const __m128i*>(body.data());
  // Bytes past the body read as zeros: ASCII, and never the continuation a lead may want.
  const __m128i size = _mm_set1_epi8(static_cast<char>(body.size()));
  const __m128i lo = _mm_and_si128(
      _mm_loadu_si128(p),
      _mm_cmpgt_epi8(size, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
  const __m128i hi = _mm_and_si128(
      _mm_loadu_si128(p + 1), _mm_cmpgt_epi8(size, _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                                 25, 26, 27, 28, 29, 30, 31)));
  const __m128i from_c0_lo = AtLeast(lo, 0xC0);
  const __m128i from_e0_lo = AtLeast(lo, 0xE0);
  const __m128i from_f0_lo = AtLeast(lo, 0xF0);
  const __m128i from_c0_hi = AtLeast(hi, 0xC0);
  const __m128i from_e0_hi = AtLeast(hi, 0xE0);
  const __m128i from_f0_hi = AtLeast(hi, 0xF0);
  const __m128i faults_lo = Faults(lo, ShiftedLow<1>(lo), ShiftedLow<1>(from_c0_lo),
                                   ShiftedLow<2>(from_e0_lo), ShiftedLow<3>(from_f0_lo));
  const __m128i faults_hi =
      Faults(hi, ShiftedHigh<1>(lo, hi), ShiftedHigh<1>(from_c0_lo, from_c0_hi),
             ShiftedHigh<2>(from_e0_lo, from_e0_hi), ShiftedHigh<3>(from_f0_lo, from_f0_hi));
  // A sequence begun in the last three bytes that would run past them.
  const __m128i beyond =
      _mm_or_si128(_mm_or_si128(_mm_srli_si128(from_c0_hi, 15), _mm_srli_si128(from_e0_hi, 14)),
                   _mm_srli_si128(from_f0_hi, 13));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(faults_lo, faults_hi), beyond)) == 0;
}
#else
inline bool IsShortPlainText(std::string_view body) {
  return IsPlainText(body);
}
#endif

}  // namespace reader

#pragma once

// The UTF-8 rule of utf8.h on 16 bytes at once, derived from its table (checked here at compile
// time, and against the table on every sequence start in the tests), and the scan for the longest
// well-formed prefix of some bytes built from both forms.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/utf8.h"
#include "core/vector_scan.h"
#include "core/words.h"

namespace core::utf8 {

// Where a sequence that covers position `k` of `p` begins: the lead one, two or three bytes
// before it whose sequence reaches it, else `k` itself. The bytes before `k` must be well-formed
// up to that sequence.
inline std::size_t SequenceStart(const unsigned char* p, std::size_t k) {
  if (k >= 1 && p[k - 1] >= 0xC0) return k - 1;
  if (k >= 2 && p[k - 2] >= 0xE0) return k - 2;
  if (k >= 3 && p[k - 3] >= 0xF0) return k - 3;
  return k;
}

// The block test writes the table's exceptions out as compares: a byte from C0 up leads a
// sequence of two, three or four bytes by its top bits, C0, C1 and F5 to FF begin none, and E0,
// ED, F0 and F4 narrow the second byte's range. True when the table says exactly that.
constexpr bool BlockTestMatchesTable() {
  for (unsigned c = 0x80; c < 0x100; ++c) {
    const Lead rule = kLeads[c];
    if (c < 0xC2 || c >= 0xF5) {
      if (rule.length != 0) return false;
      continue;
    }
    const unsigned length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (rule.length != length || rule.second_min != low || rule.second_max != high) return false;
  }
  return true;
}
static_assert(BlockTestMatchesTable(), "the 16-byte test no longer follows the table");

#if ORVANE_VECTOR_SCAN
namespace blocks {

// 0xFF in each byte of `x` at or above `bound` (unsigned).
inline __m128i AtLeast(__m128i x, unsigned char bound) {
  return _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(bound))), x);
}
inline __m128i Equal(__m128i x, unsigned char value) {
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(value)));
}
// The 32 bytes lo:hi moved up by N places (byte i of the result is byte i - N), zeros coming in.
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

}  // namespace blocks

// What the test of a 16-byte block carries over from the block before it: its bytes, and which of
// them lead sequences of two, three or four bytes, so that sequences may run across the boundary.
class BlockCarry {
 public:
  // Whether a sequence begun in the block before runs into the next one.
  int unfinished() const { return unfinished_; }
  // Forgets the block before: the next block is tested as the start of a text.
  void Reset() {
    before_ = _mm_setzero_si128();
    before_c0_ = before_;
    before_e0_ = before_;
    before_f0_ = before_;
    unfinished_ = 0;
  }
  // Marks the bytes of the next block where its UTF-8 goes wrong: a byte that begins no sequence,
  // a continuation no lead reaches, or the byte of a sequence where it goes wrong (so also an
  // ASCII byte where a sequence wants a continuation). When none is marked, the block is carried
  // over to the test of the one after it.
  int Test(__m128i bytes) {
    using namespace blocks;
    const __m128i from_c0 = AtLeast(bytes, 0xC0);
    const __m128i from_e0 = AtLeast(bytes, 0xE0);
    const __m128i from_f0 = AtLeast(bytes, 0xF0);
    const __m128i faults =
        SequenceFaults(bytes, ShiftedHigh<1>(before_, bytes), ShiftedHigh<1>(before_c0_, from_c0),
                       ShiftedHigh<2>(before_e0_, from_e0), ShiftedHigh<3>(before_f0_, from_f0));
    const int marked = _mm_movemask_epi8(faults);
    if (marked == 0) {
      before_ = bytes;
      before_c0_ = from_c0;
      before_e0_ = from_e0;
      before_f0_ = from_f0;
      unfinished_ = (_mm_movemask_epi8(from_c0) & 0x8000) | (_mm_movemask_epi8(from_e0) & 0x4000) |
                    (_mm_movemask_epi8(from_f0) & 0x2000);
    }
    return marked;
  }

 private:
  __m128i before_ = _mm_setzero_si128();
  __m128i before_c0_ = _mm_setzero_si128();
  __m128i before_e0_ = _mm_setzero_si128();
  __m128i before_f0_ = _mm_setzero_si128();
  int unfinished_ = 0;
};

// The block part of WellFormedPrefix: each block is tested at once, with the three bytes before
// it, so sequences in any mix of lengths pass without a branch per sequence, and a block of ASCII
// without `kStop` takes one test. At the first block with a fault (or a `kStop`), the prefix ends
// where the sequence holding its first one begins: sets `done` and returns that length. Else
// returns where the blocks passed end, at the start of a sequence, leaving the rest (fewer than
// 16 bytes) to the byte-wise scan.
template <unsigned char kStop>
std::size_t BlocksPrefixLength(const unsigned char* p, std::size_t n, bool& done) {
  using blocks::Equal;
  BlockCarry carry;
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int stops = _mm_movemask_epi8(Equal(bytes, kStop));
    if ((_mm_movemask_epi8(bytes) | stops | carry.unfinished()) == 0) {
      // ASCII without a stop, after a block that finished its sequences.
      carry.Reset();
      continue;
    }
    const int marked = carry.Test(bytes) | stops;
    if (marked != 0) {
      done = true;
      return SequenceStart(
          p, i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marked))));
    }
  }
  return SequenceStart(p, i);
}
#endif

// A `kStop` that stops nothing more: FF begins no sequence, so the prefix ends there anyway.
inline constexpr unsigned char kNoStop = 0xFF;

// The length of the longest prefix of [p, p + n) that is well-formed UTF-8 and holds no byte
// `kStop` (an ASCII byte that ends the prefix as well, such as the backslash of an escape, or
// kNoStop). Whole blocks go first, then runs of ASCII eight bytes at a time.
template <unsigned char kStop = kNoStop>
std::size_t WellFormedPrefix(const unsigned char* p, std::size_t n) {
  using words::kHighs;
  using words::kOnes;
  std::size_t i = 0;
#if ORVANE_VECTOR_SCAN
  if (n >= 16) {
    bool done = false;
    i = BlocksPrefixLength<kStop>(p, n, done);
    if (done) return i;
  }
#endif
  while (i < n) {
    if (n - i >= 8) {
      // The lowest marked byte is exactly the first `kStop` or byte at or above 0x80: the
      // zero-byte test can only mark bytes above a true zero byte by mistake, where its borrow
      // runs. So the word is loaded with the first byte lowest on every machine: loaded in the
      // machine's order on a big-endian one, the borrow would run into the bytes before it.
      const std::uint64_t word = words::LoadLittle64(p + i);
      const std::uint64_t flipped = word ^ (kOnes * kStop);
      const std::uint64_t stops = (word & kHighs) | ((flipped - kOnes) & ~flipped & kHighs);
      if (stops == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(stops) / 8);
    } else {
      while (i < n && p[i] < 0x80 && p[i] != kStop) ++i;
      if (i == n) break;
    }
    if (p[i] == kStop) return i;
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(p + i, n - i, code);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

}  // namespace core::utf8

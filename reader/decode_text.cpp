#include "reader/decode_text.h"

#include "reader/byte_scan.h"
#include "reader/lexical_tables.h"
#include "reader/vector_scan.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reader {
namespace {

using scan::kHighs;
using scan::kOnes;
using scan::LoadLittle64;
constexpr std::uint64_t kBackslashes = kOnes * '\\';

#if ORVANE_VECTOR_SCAN
// The UTF-8 test of 16 bytes at once, for the scan of long bodies a block at a time.
namespace utf8_blocks {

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

}  // namespace utf8_blocks


// Where a sequence that covers position `k` of `p` begins: the lead one, two or three bytes
// before it whose sequence reaches it, else `k` itself. The bytes before `k` must be well-formed
// UTF-8 up to that sequence.
std::size_t SequenceStart(const unsigned char* p, std::size_t k) {
  if (k >= 1 && p[k - 1] >= 0xC0) return k - 1;
  if (k >= 2 && p[k - 2] >= 0xE0) return k - 2;
  if (k >= 3 && p[k - 3] >= 0xF0) return k - 3;
  return k;
}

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
  // a continuation no lead reaches, or the byte of a sequence where it goes wrong (so also a
  // backslash where a sequence wants a continuation). When none is marked, the block is carried
  // over to the test of the one after it.
  int Test(__m128i bytes) {
    using namespace utf8_blocks;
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

// The 16-byte block form of PlainPrefixLength: each block is tested at once, with the three bytes
// before it, so sequences in any mix of lengths pass without a branch per sequence, and a block of
// ASCII with no backslash takes one test. At the first block with a fault, the prefix ends where
// the sequence holding its first fault begins. Sets `done` and returns that length; else returns
// where the blocks passed end, at the start of a sequence, leaving the rest (fewer than 16 bytes)
// to the byte-wise scan.
std::size_t PlainBlocksLength(const unsigned char* p, std::size_t n, bool& done) {
  using utf8_blocks::Equal;
  BlockCarry carry;
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if ((_mm_movemask_epi8(_mm_or_si128(bytes, Equal(bytes, '\\'))) | carry.unfinished()) == 0) {
      // ASCII with no backslash, after a block that finished its sequences.
      carry.Reset();
      continue;
    }
    const int marked = carry.Test(bytes) | _mm_movemask_epi8(Equal(bytes, '\\'));
    if (marked != 0) {
      done = true;
      return SequenceStart(
          p, i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marked))));
    }
  }
  return SequenceStart(p, i);
}
#endif

// Length of the longest prefix of [p, p + n) that is its own text: no backslash and nothing but
// well-formed UTF-8. Whole blocks go first, then runs of ASCII eight bytes at a time.
std::size_t PlainPrefixLength(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if ORVANE_VECTOR_SCAN
  if (n >= 16) {
    bool done = false;
    i = PlainBlocksLength(p, n, done);
    if (done) return i;
  }
#endif
  while (i < n) {
    if (n - i >= 8) {
      // The lowest marked byte is exactly the first backslash or byte at or above 0x80: the
      // zero-byte test can only mark bytes above a true zero byte by mistake, where its borrow
      // runs. So the word is loaded with the first byte lowest on every machine: loaded in the
      // machine's order on a big-endian one, the borrow would run into the bytes before it.
      const std::uint64_t word = LoadLittle64(p + i);
      const std::uint64_t flipped = word ^ kBackslashes;
      const std::uint64_t stops = (word & kHighs) | ((flipped - kOnes) & ~flipped & kHighs);
      if (stops == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(stops) / 8);
    } else {
      while (i < n && p[i] < 0x80 && p[i] != '\\') ++i;
      if (i == n) break;
    }
    if (p[i] == '\\') return i;
    char32_t code = 0;
    const std::size_t length = lexical::Utf8Sequence(p + i, n - i, code);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

using lexical::kHexValues;
using lexical::kNotHex;
using lexical::kSimpleEscapes;

// Value of the \uXXXX escape at `p` (p[0] is the backslash), or -1 when the bytes there are not
// one. Reads only within `avail` bytes.
long UnicodeEscapeAt(const unsigned char* p, std::size_t avail) {
  if (avail < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  const unsigned d0 = kHexValues[p[2]];
  const unsigned d1 = kHexValues[p[3]];
  const unsigned d2 = kHexValues[p[4]];
  const unsigned d3 = kHexValues[p[5]];
  if (((d0 | d1 | d2 | d3) & kNotHex) != 0) return -1;
  return static_cast<long>((d0 << 12) | (d1 << 8) | (d2 << 4) | d3);
}

char* PutCodePoint(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// Converts what stands at p[i], where a run of plain bytes has ended (`i` < `n`): an escape, or
// a byte at or above 0x80 that begins no well-formed sequence. Moves `i` past what it read and
// returns the end of what it wrote: never more than three bytes for each byte read.
[[gnu::always_inline]] inline char* DecodeStop(const unsigned char* p, std::size_t n,
                                               std::size_t& i, char* out) {
  if (p[i] != '\\') {
    // A byte that does not begin a well-formed sequence: one U+FFFD for it, then the next byte
    // is read afresh.
    ++i;
    return PutCodePoint(out, kReplacement);
  }
  const std::size_t avail = n - i;
  const char simple = avail >= 2 ? kSimpleEscapes[p[i + 1]] : '\0';
  if (simple != 0) {
    *out = simple;
    i += 2;
    return out + 1;
  }
  const long unit = UnicodeEscapeAt(p + i, avail);
  if (unit < 0) {
    // A backslash that starts no escape cannot come from an accepted token; it still gets a
    // replacement of its own so the result stays well-formed and within its bound.
    ++i;
    return PutCodePoint(out, kReplacement);
  }
  i += 6;
  if (unit < 0xD800 || unit > 0xDFFF) return PutCodePoint(out, static_cast<std::uint32_t>(unit));
  if (unit <= 0xDBFF) {
    const long low = UnicodeEscapeAt(p + i, n - i);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      i += 6;
      return PutCodePoint(
          out, static_cast<std::uint32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    }
    // A high surrogate with no low one right after it; whatever follows is read afresh.
  }
  return PutCodePoint(out, kReplacement);  // a lone surrogate
}

#if ORVANE_VECTOR_SCAN
// The block part of DecodeInto: converts p[i...] 16 bytes at a time while at least 16 remain.
// Each block is tested once, with the bytes before it, for its backslashes and the faults of its
// UTF-8 (as PlainBlocksLength does). The escapes of a block are then taken one after another from
// those marks, each plain run before one copied by a 16-byte store from where the last escape
// ended: a text dense with escapes costs no new test between them, and the next escape's place
// does not wait on a load and a test of the bytes after the last. At a faulty byte, the run ends
// where the sequence holding it begins, and that byte is converted on its own; the test starts
// afresh after it, as after an escape that runs past the block. Returns the end of what it wrote,
// with `i` where it stopped: at the start of a sequence, fewer than 16 bytes before `n`.
// (Everything written is at most three times what was read, so the room of MaxDecodedSize(n)
// holds each 16-byte store made with 16 bytes left to read.)
char* DecodeBlocks(const unsigned char* p, std::size_t n, std::size_t& i, char* out) {
  using utf8_blocks::Equal;
  BlockCarry carry;
  std::size_t run = i;  // where the current run of plain bytes began
  while (n - i >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const auto backslashes = static_cast<unsigned>(_mm_movemask_epi8(Equal(bytes, '\\')));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    const auto unfinished = static_cast<unsigned>(carry.unfinished());
    if ((backslashes | high | unfinished) == 0) {
      // ASCII with no backslash, after a block that finished its sequences.
      i += 16;
      out += 16;
      carry.Reset();
      continue;
    }
    const auto faults = static_cast<unsigned>(carry.Test(bytes));
    const std::size_t block = i;
    unsigned ends = backslashes | faults;
    unsigned taken = 0;   // bytes of the block converted; `out` is where the next one goes
    bool afresh = false;  // left where the next block is to be tested afresh
    while (ends != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(ends));
      out += at - taken;
      std::size_t next = block + at;
      if ((faults >> at & 1) != 0) {
        // The run ends where the sequence holding the fault begins, which may lie in the block
        // before: the output then gives back what it took of that sequence.
        const std::size_t stop = run + SequenceStart(p + run, next - run);
        out -= next - stop;
        next = stop;
        out = DecodeStop(p, n, next, out);
        i = run = next;
        afresh = true;
        break;
      }
      out = DecodeStop(p, n, next, out);
      run = next;
      if (next - block >= 16 || n - next < 16) {
        // The escape ran to or past the end of the block, or too near the end of the text.
        i = next;
        afresh = true;
        break;
      }
      // Read on in this block, whose marks still hold after an escape (nothing in one is
      // marked).
      taken = static_cast<unsigned>(next - block);
      ends &= ~0u << taken;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + next)));
    }
    if (afresh) {
      carry.Reset();
      continue;
    }
    // The rest of the block is plain, and its test carries over to the next.
    out += 16 - taken;
    i = block + 16;
  }
  // A sequence that runs past the last block is left to the byte-wise part whole.
  const std::size_t start = run + SequenceStart(p + run, i - run);
  out -= i - start;
  i = start;
  return out;
}
#endif

// Converts [p, p + n) into `out` and returns the end of what it wrote. Every step consumes at
// least as many input bytes as a third of the bytes it writes, which bounds the output by
// MaxDecodedSize(n).
char* DecodeInto(const unsigned char* p, std::size_t n, char* out) {
  std::size_t i = 0;
#if ORVANE_VECTOR_SCAN
  out = DecodeBlocks(p, n, i, out);
#endif
  while (i < n) {
    const std::size_t run = PlainPrefixLength(p + i, n - i);
    std::memcpy(out, p + i, run);
    out += run;
    i += run;
    if (i == n) break;
    out = DecodeStop(p, n, i, out);
  }
  return out;
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

bool IsPlainText(std::string_view body) {
  return PlainPrefixLength(Bytes(body), body.size()) == body.size();
}

std::size_t DecodeText(std::string_view body, char* out) {
  return static_cast<std::size_t>(DecodeInto(Bytes(body), body.size(), out) - out);
}

std::string DecodeText(std::string_view token) {
  // The token is a whole string token; its text lies between the two quotation marks.
  const std::string_view body =
      token.size() >= 2 ? token.substr(1, token.size() - 2) : std::string_view();
  const std::size_t plain = PlainPrefixLength(Bytes(body), body.size());
  if (plain == body.size()) return std::string(body);

  // The plain prefix goes across as it is; only the rest can grow.
  std::string text(plain + MaxDecodedSize(body.size() - plain), '\0');
  std::memcpy(text.data(), body.data(), plain);
  char* const end = DecodeInto(Bytes(body) + plain, body.size() - plain, text.data() + plain);
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

}  // namespace reader

#include "reader/decode_text.h"

#include "core/utf8_blocks.h"
#include "core/vector_scan.h"
#include "reader/lexical_tables.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reader {
namespace {

#if ORVANE_VECTOR_SCAN
using core::utf8::BlockCarry;
using core::utf8::SequenceStart;
#endif

// Length of the longest prefix of [p, p + n) that is its own text: no backslash and nothing but
// well-formed UTF-8.
std::size_t PlainPrefixLength(const unsigned char* p, std::size_t n) {
  return core::utf8::WellFormedPrefix<'\\'>(p, n);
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
  using core::utf8::blocks::Equal;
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

// The one UTF-8 rule: the 16-byte block test (and, in a portable build, the word scan) gives the
// same well-formed prefix as the lead-byte table read one sequence at a time, on every sequence
// start, inside a block and across a block border at every split; and the table agrees with the
// independent oracle.
#include "core/utf8_blocks.h"
#include "tests/utf8_oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace {

using core::utf8::Utf8Sequence;
using core::utf8::WellFormedPrefix;

// The prefix by the table alone, one sequence at a time.
std::size_t TablePrefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(p + i, n - i, code);
    if (length == 0) break;
    i += length;
  }
  return i;
}

// Three blocks of ASCII, into which the bytes under test are written: at the start of a block,
// and with one, two and three of them before the border of the first two blocks.
constexpr std::size_t kBytes = 48;
constexpr std::array<std::size_t, 4> kPlaces = {0, 13, 14, 15};

class Placed {
 public:
  Placed() { bytes_.fill('a'); }
  // Puts `count` bytes of `sequence` (lowest byte first) at `place`, ASCII elsewhere.
  void Put(std::size_t place, unsigned sequence, std::size_t count) {
    bytes_.fill('a');
    for (std::size_t k = 0; k < count; ++k) {
      bytes_[place + k] = static_cast<unsigned char>(sequence >> (8 * k));
    }
  }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, kBytes> bytes_{};
};

// The prefix by the table of bytes placed among ASCII: the ASCII before them is read to them,
// and once the table has read past them, the ASCII after them to the end.
std::size_t PlacedTablePrefix(const Placed& placed, std::size_t place, std::size_t count) {
  const unsigned char* const p = placed.data() + place;
  std::size_t i = 0;
  while (i < count) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(p + i, kBytes - place - i, code);
    if (length == 0) return place + i;
    i += length;
  }
  return kBytes;
}

// Compares the scan with the table for the `count` bytes of `sequence` at every place; counts
// mismatches and reports the first few.
void Compare(unsigned sequence, std::size_t count, int& mismatches) {
  Placed placed;
  for (const std::size_t place : kPlaces) {
    placed.Put(place, sequence, count);
    const std::size_t scanned = WellFormedPrefix(placed.data(), kBytes);
    const std::size_t read = PlacedTablePrefix(placed, place, count);
    if (scanned != read && ++mismatches <= 5) {
      ADD_FAILURE() << std::hex << "bytes 0x" << sequence << " (lowest first) at " << std::dec
                    << place << ": scan " << scanned << ", table " << read;
    }
  }
}

// Every three bytes, followed by ASCII and by a continuation byte. The block test marks a byte
// from it and the three before it, so a fault among the first three is decided here whatever
// follows, and so is a stray continuation after them.
TEST(Utf8Rule, BlockTestAgreesWithTheTableOnEveryThreeBytes) {
  int mismatches = 0;
  for (unsigned sequence = 0; sequence < (1u << 24); ++sequence) {
    Compare(sequence, 3, mismatches);
    Compare(sequence | 0x80u << 24, 4, mismatches);
  }
  EXPECT_EQ(mismatches, 0);
}

// Every fourth byte after each well-formed start of a four-byte sequence (F0 to F4, a second byte
// 80 to BF, a third 80 to BF): the only starts where the fourth byte decides.
TEST(Utf8Rule, BlockTestAgreesWithTheTableOnEveryFourthByte) {
  int mismatches = 0;
  for (unsigned lead = 0xF0; lead <= 0xF4; ++lead) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      for (unsigned third = 0x80; third <= 0xBF; ++third) {
        for (unsigned fourth = 0; fourth <= 0xFF; ++fourth) {
          Compare(lead | second << 8 | third << 16 | fourth << 24, 4, mismatches);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The table against the oracle: every string of one, two and three bytes, and every four-byte
// string of the starts above, is well-formed exactly when the table reads it to its end.
TEST(Utf8Rule, TableAgreesWithTheOracle) {
  int mismatches = 0;
  const auto check = [&](const unsigned char* bytes, std::size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    if ((TablePrefix(bytes, count) == count) != test_support::IsWellFormedUtf8(text) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << "bytes " << testing::PrintToString(std::string(text));
    }
  };
  std::array<unsigned char, 4> bytes{};
  for (unsigned sequence = 0; sequence < (1u << 24); ++sequence) {
    for (std::size_t k = 0; k < 3; ++k) bytes[k] = static_cast<unsigned char>(sequence >> (8 * k));
    if (sequence < (1u << 8)) check(bytes.data(), 1);
    if (sequence < (1u << 16)) check(bytes.data(), 2);
    check(bytes.data(), 3);
  }
  for (unsigned lead = 0xF0; lead <= 0xF4; ++lead) {
    for (unsigned second = 0x80; second <= 0xBF; ++second) {
      for (unsigned third = 0x80; third <= 0xBF; ++third) {
        for (unsigned fourth = 0; fourth <= 0xFF; ++fourth) {
          bytes = {static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                   static_cast<unsigned char>(third), static_cast<unsigned char>(fourth)};
          check(bytes.data(), 4);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

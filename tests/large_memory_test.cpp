// Large blocks: memory one block gives back is taken by the next block about to write fresh
// memory, what is not taken goes back to the system, and a block made of pages taken from
// elsewhere still grows, moves and shrinks with its bytes intact.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Writes a pattern that differs from block to block and from offset to offset.
void Fill(void* block, std::size_t from, std::size_t upto, std::uint8_t seed) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  for (std::size_t i = from; i < upto; i += 4096) {
    bytes[i] = static_cast<std::uint8_t>(seed + i / 4096);
  }
}

// Where the pattern of Fill differs first in [from, upto), or `upto`.
std::size_t FirstDifference(const void* block, std::size_t from, std::size_t upto,
                            std::uint8_t seed) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = from; i < upto; i += 4096) {
    if (bytes[i] != static_cast<std::uint8_t>(seed + i / 4096)) return i;
  }
  return upto;
}

TEST(LargeBlock, GrowsAndShrinksKeepingItsBytes) {
  void* block = platform::ResizeLarge(nullptr, 0, 3 * kMiB);
  Fill(block, 0, 3 * kMiB, 7);
  block = platform::ResizeLarge(block, 3 * kMiB, 40 * kMiB);
  EXPECT_EQ(FirstDifference(block, 0, 3 * kMiB, 7), 3 * kMiB);
  Fill(block, 3 * kMiB, 40 * kMiB, 9);
  block = platform::ResizeLarge(block, 40 * kMiB, 5 * kMiB);
  EXPECT_EQ(FirstDifference(block, 0, 3 * kMiB, 7), 3 * kMiB);
  EXPECT_EQ(FirstDifference(block, 3 * kMiB, 5 * kMiB, 9), 5 * kMiB);
  platform::ReleaseLarge(block, 5 * kMiB);
}

#if defined(__linux__)
// Whether any page of [at, at + size) is mapped.
bool AnyMapped(const void* at, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char residence[1];
  for (std::size_t i = 0; i < size; i += page) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): mincore takes a non-const address
    void* address = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(at) + i);
    if (mincore(address, page, residence) == 0) return true;
  }
  return false;
}

// Whether any page of [at, at + size) is resident.
bool AnyResident(const void* at, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char residence[1];
  for (std::size_t i = 0; i < size; i += page) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): mincore takes a non-const address
    void* address = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(at) + i);
    if (mincore(address, page, residence) == 0 && (residence[0] & 1) != 0) return true;
  }
  return false;
}

// Memory given back is kept for whichever block takes next, across tests too: each test starts
// with none kept, what was kept taken by a block of its own that it gives back at its end.
class LargeBlockGivenBack : public testing::Test {
 protected:
  void SetUp() override {
    drain_ = platform::ResizeLarge(nullptr, 0, kDrain);
    platform::ReuseGivenBack(drain_, kDrain, 0, kDrain);
  }
  void TearDown() override { platform::ReleaseLarge(drain_, kDrain); }

 private:
  static constexpr std::size_t kDrain = 16 * kMiB;
  void* drain_ = nullptr;
};

// A block of `size` bytes whose first `taken` bytes are pages another block gave back: the
// other block's first `taken` bytes, the rest of it given back with it and not taken.
void* BlockWithTakenPages(std::size_t size, std::size_t taken) {
  void* giver = platform::ResizeLarge(nullptr, 0, taken + 4 * kMiB);
  Fill(giver, 0, taken + 4 * kMiB, 1);
  const std::size_t released = platform::ReleaseLargeFront(giver, taken + 4 * kMiB, 0, taken);
  EXPECT_EQ(released, taken);
  void* block = platform::ResizeLarge(nullptr, 0, size);
  EXPECT_EQ(platform::ReuseGivenBack(block, size, 0, taken), taken);
  // The giver's bytes after its front are its own still.
  EXPECT_EQ(FirstDifference(giver, taken, taken + 4 * kMiB, 1), taken + 4 * kMiB);
  // What was taken is kept no more: another block takes nothing.
  void* other = platform::ResizeLarge(nullptr, 0, 4 * kMiB);
  EXPECT_EQ(platform::ReuseGivenBack(other, 4 * kMiB, 0, 4 * kMiB), 0u);
  platform::ReleaseLarge(giver, taken + 4 * kMiB, released);
  platform::ReleaseLarge(other, 4 * kMiB);
  return block;
}

TEST_F(LargeBlockGivenBack, TakenPagesServeAsTheBlocksOwn) {
  void* block = BlockWithTakenPages(8 * kMiB, 4 * kMiB);
  Fill(block, 0, 8 * kMiB, 3);
  EXPECT_EQ(FirstDifference(block, 0, 8 * kMiB, 3), 8 * kMiB);
  platform::ReleaseLarge(block, 8 * kMiB);
}

TEST_F(LargeBlockGivenBack, BlockOfTakenPagesGrowsInPlaceOrMoved) {
  for (const bool room_after : {true, false}) {
    SCOPED_TRACE(room_after ? "room after the block" : "addresses after the block taken");
    void* block = BlockWithTakenPages(8 * kMiB, 4 * kMiB);
    Fill(block, 0, 8 * kMiB, 5);
    void* blocker = nullptr;
    if (!room_after) {
      // (Where the addresses are taken already, the block has no room after it anyway.)
      blocker = mmap(static_cast<char*>(block) + 8 * kMiB, 4096, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (blocker == MAP_FAILED) blocker = nullptr;
    }
    block = platform::ResizeLarge(block, 8 * kMiB, 30 * kMiB);
    EXPECT_EQ(FirstDifference(block, 0, 8 * kMiB, 5), 8 * kMiB);
    Fill(block, 8 * kMiB, 30 * kMiB, 6);
    EXPECT_EQ(FirstDifference(block, 8 * kMiB, 30 * kMiB, 6), 30 * kMiB);
    block = platform::ResizeLarge(block, 30 * kMiB, 2 * kMiB + 1);
    EXPECT_EQ(FirstDifference(block, 0, 2 * kMiB, 5), 2 * kMiB);
    platform::ReleaseLarge(block, 2 * kMiB + 1);
    if (blocker != nullptr) munmap(blocker, 4096);
  }
}

TEST_F(LargeBlockGivenBack, WhatIsNotTakenGoesBackToTheSystem) {
  // More than is ever kept: the front beyond what is kept goes back at once.
  void* giver = platform::ResizeLarge(nullptr, 0, 40 * kMiB);
  Fill(giver, 0, 40 * kMiB, 2);
  const std::size_t released = platform::ReleaseLargeFront(giver, 40 * kMiB, 0, 32 * kMiB);
  ASSERT_EQ(released, 32 * kMiB);
  EXPECT_FALSE(AnyMapped(giver, 24 * kMiB));
  EXPECT_TRUE(AnyMapped(static_cast<char*>(giver) + 24 * kMiB, 8 * kMiB));
  // A block that takes part of what is kept: the rest goes back.
  void* block = platform::ResizeLarge(nullptr, 0, 2 * kMiB);
  EXPECT_EQ(platform::ReuseGivenBack(block, 2 * kMiB, 0, 2 * kMiB), 2 * kMiB);
  // (The addresses before the kept ones may hold the new block by now.)
  EXPECT_FALSE(AnyMapped(static_cast<char*>(giver) + 24 * kMiB, 8 * kMiB));
  EXPECT_EQ(FirstDifference(giver, 32 * kMiB, 40 * kMiB, 2), 40 * kMiB);
  platform::ReleaseLarge(giver, 40 * kMiB, released);
  platform::ReleaseLarge(block, 2 * kMiB);
}

TEST_F(LargeBlockGivenBack, TakesOnlyWholeHugePagesOfUnwrittenRoom) {
  void* giver = platform::ResizeLarge(nullptr, 0, 8 * kMiB);
  Fill(giver, 0, 8 * kMiB, 4);
  const std::size_t released = platform::ReleaseLargeFront(giver, 8 * kMiB, 0, 8 * kMiB);
  void* block = platform::ResizeLarge(nullptr, 0, 6 * kMiB);
  Fill(block, 0, kMiB, 8);
  // Room of less than a whole huge page takes nothing.
  EXPECT_EQ(platform::ReuseGivenBack(block, 6 * kMiB, 5 * kMiB, 6 * kMiB), 5 * kMiB);
  EXPECT_EQ(platform::ReuseGivenBack(block, 6 * kMiB, kMiB, 3 * kMiB), kMiB);
  // From 1 MiB on nothing is written: taking starts at the next huge page, 2 MiB, and ends at
  // the last whole one before 5 MiB; the written MiB stays.
  EXPECT_EQ(platform::ReuseGivenBack(block, 6 * kMiB, kMiB, 5 * kMiB), 4 * kMiB);
  EXPECT_EQ(FirstDifference(block, 0, kMiB, 8), kMiB);
  platform::ReleaseLarge(giver, 8 * kMiB, released);
  platform::ReleaseLarge(block, 6 * kMiB);
}

TEST_F(LargeBlockGivenBack, DiscardedPagesGoBackAndTheBytesStayWritable) {
  void* block = platform::ResizeLarge(nullptr, 0, 8 * kMiB);
  Fill(block, 0, 8 * kMiB, 6);
  platform::DiscardLarge(block, 8 * kMiB, kMiB, 8 * kMiB);
  EXPECT_EQ(FirstDifference(block, 0, 2 * kMiB, 6), 2 * kMiB);  // from the next huge page on
  EXPECT_FALSE(AnyResident(static_cast<char*>(block) + 2 * kMiB, 6 * kMiB));
  Fill(block, 2 * kMiB, 8 * kMiB, 7);
  EXPECT_EQ(FirstDifference(block, 2 * kMiB, 8 * kMiB, 7), 8 * kMiB);
  platform::ReleaseLarge(block, 8 * kMiB);
}
#endif

}  // namespace

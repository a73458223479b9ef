// Large blocks grow and shrink with their bytes intact, and keep the bytes after a front that
// has been given back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/growable_block.h"
#include "platform/memory.h"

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

// A block read from the front gives back what is behind the reading; growing it then keeps the
// bytes after that front where they were.
TEST(LargeBlock, GrowsAfterItsFrontWentBackKeepingTheRest) {
  void* block = platform::ResizeLarge(nullptr, 0, 40 * kMiB);
  Fill(block, 0, 40 * kMiB, 3);
  const std::size_t released = platform::ReleaseLargeFront(block, 40 * kMiB, 0, 9 * kMiB);
  EXPECT_LE(released, 9 * kMiB);
  EXPECT_GT(released, 0u);  // on every system: whole pages of the front go back
  block = platform::ResizeLarge(block, 40 * kMiB, 90 * kMiB, released);
  EXPECT_EQ(FirstDifference(block, 9 * kMiB, 40 * kMiB, 3), 40 * kMiB);
  Fill(block, 40 * kMiB, 90 * kMiB, 5);
  EXPECT_EQ(FirstDifference(block, 40 * kMiB, 90 * kMiB, 5), 90 * kMiB);
  platform::ReleaseLarge(block, 90 * kMiB, released);
}

}  // namespace

// No block grows past platform::kLargestBlock: a request beyond it fails as exhausted memory
// does, leaving the buffer as it was, however near SIZE_MAX it is (a sum cut to its low bits
// would be a small room that the writer then overruns).
TEST(LargeBlock, RoomBeyondTheLargestBlockIsRefused) {
  EXPECT_EQ(platform::TryResizeLarge(nullptr, 0, platform::kLargestBlock + 1), nullptr);
  EXPECT_EQ(platform::TryResizeLarge(nullptr, 0, SIZE_MAX), nullptr);

  platform::GrowableBlock<char> buffer;
  char* const start = buffer.Reserve(100);
  start[0] = 'x';
  buffer.Commit(100);
  const std::size_t capacity = buffer.capacity();
  for (const std::size_t extra : {platform::kLargestBlock - 99, SIZE_MAX - 99, SIZE_MAX - 50,
                                  SIZE_MAX}) {
    SCOPED_TRACE(extra);
    EXPECT_FALSE(buffer.TryReserve(extra));
    EXPECT_EQ(buffer.size(), 100u);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.data(), start);
  }
  EXPECT_TRUE(buffer.TryReserve(kMiB));
  EXPECT_EQ(buffer.data()[0], 'x');
}

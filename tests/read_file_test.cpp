// Reading a whole file: every byte arrives where it belongs, at sizes on both sides of the one
// from which a second thread takes the block's pages while the read fills it, and where the
// file's end falls anywhere within a huge page.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_file.h"

namespace {

namespace fs = std::filesystem;

// No byte is zero, the value a page that is taken but not written holds, and no stretch repeats
// within a page, so a byte out of place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(1 + (i * 131 + i / 4093) % 255);
  }
  return bytes;
}

class ReadWholeFileTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("orvane_read_file_test_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

  void Write(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }

  fs::path path_;
};

TEST_F(ReadWholeFileTest, EveryByteArrivesAtEverySize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::size_t> sizes = {0,
                                          1,
                                          4095,
                                          4096,
                                          8 * kMiB - 1,
                                          8 * kMiB,
                                          8 * kMiB + 1,
                                          10 * kMiB + 12345,
                                          21 * kMiB - 7,
                                          24 * kMiB,
                                          24 * kMiB + 2 * kMiB / 5 + 3};
  for (const std::size_t size : sizes) {
    const std::string bytes = Pattern(size);
    Write(bytes);
    platform::FileBytes read;
    platform::ReadFailure failure;
    ASSERT_TRUE(platform::ReadWholeFile(path_.string().c_str(), read, failure))
        << size << ": " << failure.Text();
    const std::string_view view = read.view();
    ASSERT_EQ(view.size(), size);
    // The first byte that differs, if any, for a message that says where.
    std::size_t first_difference = size;
    for (std::size_t i = 0; i < size; ++i) {
      if (view[i] != bytes[i]) {
        first_difference = i;
        break;
      }
    }
    EXPECT_EQ(first_difference, size) << "a file of " << size << " bytes";
  }
}

TEST_F(ReadWholeFileTest, MissingFileFailsToOpen) {
  platform::FileBytes read;
  platform::ReadFailure failure;
  EXPECT_FALSE(platform::ReadWholeFile(path_.string().c_str(), read, failure));
  EXPECT_EQ(failure.Operation, "open");
  EXPECT_EQ(failure.FileName, path_.string());
}

// A file read on a second thread while it is used: once WaitFor says bytes have arrived, they
// are the file's (the tail with the first of them), and once the reading has ended, all are.
TEST_F(ReadWholeFileTest, ArrivingFileHoldsEachByteOnceItHasArrived) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{65535}, std::size_t{65537}, kMiB, 3 * kMiB + 12345}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    Write(bytes);
    platform::FileBytes read;
    platform::FileArrival arrival;
    const bool started = arrival.Start(path_.string().c_str(), 1, read);
#ifdef _WIN32
    EXPECT_FALSE(started);  // there the file is read whole before it is used
    return;
#endif
    ASSERT_TRUE(started);
    const std::string_view view = read.view();
    ASSERT_EQ(view.size(), size);
    const std::size_t first = arrival.WaitFor(1);
    ASSERT_GE(first, 1u);
    ASSERT_LE(first, size);
    EXPECT_TRUE(view.substr(0, first) == std::string_view(bytes).substr(0, first));
    const std::size_t tail = arrival.TailSize();
    ASSERT_LE(tail, size);
    EXPECT_TRUE(view.substr(size - tail) == std::string_view(bytes).substr(size - tail));
    EXPECT_EQ(arrival.WaitFor(size), size);
    platform::ReadFailure failure;
    EXPECT_TRUE(arrival.Finish(failure)) << failure.Text();
    EXPECT_TRUE(view == bytes);
  }
}

// Where the file is not there, not a regular file, empty or smaller than asked for, nothing is
// started: the caller reads it whole, or reports why it cannot.
TEST_F(ReadWholeFileTest, ArrivingFileIsNotStartedWhereItCannotOrNeedNot) {
  const std::string name = path_.string();
  platform::FileBytes read;
  EXPECT_FALSE(platform::FileArrival().Start(name.c_str(), 0, read));  // missing
  Write("");
  EXPECT_FALSE(platform::FileArrival().Start(name.c_str(), 0, read));
  Write(Pattern(100));
  EXPECT_FALSE(platform::FileArrival().Start(name.c_str(), 101, read));
  EXPECT_TRUE(read.view().empty());
  EXPECT_FALSE(platform::FileArrival().Start(fs::temp_directory_path().string().c_str(), 0, read));
}

}  // namespace

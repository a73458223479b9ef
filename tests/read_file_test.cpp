// Reading a whole file: every byte arrives where it belongs, at sizes on both sides of the one
// from which a second thread takes the block's pages while the read fills it, and where the
// file's end falls anywhere within a huge page.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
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
    // A random part keeps builds whose tests run at the same time on one machine apart.
    path_ = fs::temp_directory_path() /
            ("orvane_read_file_test_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(std::random_device{}()));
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

}  // namespace

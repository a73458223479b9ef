// Sizes and offsets of files in 64 bits on 32-bit systems too: a file of 2 GiB or more is then
// opened, and its size told, as any other, and reading it ends as the memory for it runs out.
#define _FILE_OFFSET_BITS 64  // NOLINT(*-reserved-identifier,*-macro-usage): the C library's switch

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/read_file.h"

namespace platform {

namespace {

bool Fail(const char* operation, const char* name, int error, ReadFailure& failure) {
  failure.Operation = operation;
  failure.FileName = name;
  failure.SystemError = error;
  return false;
}

// Opens `name` to read it; -1 with errno set when it cannot be.
int OpenForReading(const char* name) {
  int descriptor = -1;
  do {
    descriptor = open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

}  // namespace

bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure) {
  const int descriptor = OpenForReading(name);
  if (descriptor < 0) return Fail("open", name, errno, failure);

  // The size the file reports is a first guess; reading goes on until the end, however far.
  struct stat status {};
  std::size_t guess = 0;
  if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
    // A size beyond what a block can hold (2 GiB or more on a 32-bit system) is taken as the
    // largest, never cut to its low bits: filling then asks for more than a block may have, and
    // memory runs out before anything is read.
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    guess = size < kLargestBlock ? static_cast<std::size_t>(size) : kLargestBlock;
  }
  FileBytes result;
  result.StartFilling(guess);
  for (;;) {
    const std::span<char> free = result.Free();
    ssize_t got = read(descriptor, free.data(), free.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(descriptor);
      return Fail("read", name, error, failure);
    }
    if (got == 0) break;
    result.Took(static_cast<std::size_t>(got));
  }
  close(descriptor);
  bytes = std::move(result);
  return true;
}

}  // namespace platform

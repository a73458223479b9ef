#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/posix/huge_page.h"
#include "platform/read_file.h"
#include "platform/thread.h"

namespace platform {

namespace {

bool Fail(const char* operation, const char* name, int error, ReadFailure& failure) {
  failure.Operation = operation;
  failure.FileName = name;
  failure.SystemError = error;
  return false;
}

// From this size on, a document's block takes its system pages on two threads at once: a helper
// takes those of the back part while the read takes those of the front as it copies. The first
// touch of fresh memory costs more here than the copy, and two threads take pages in not much
// more than half the time of one (100 MiB: 205-212 ms alone, 106-113 ms with the helper).
constexpr std::size_t kHelpedFrom = std::size_t{8} << 20;

// The bytes whose pages the helper takes.
struct BackPart {
  char* begin;
  std::size_t size;
};

void TakeBackPages(void* context) {
  const auto& part = *static_cast<const BackPart*>(context);
  // Takes the pages writable without writing them. Should the system refuse (an older kernel,
  // or too little memory), the read takes them as before.
  madvise(part.begin, part.size, MADV_POPULATE_WRITE);
}

// Starts the helper on the back part of `room`, the block the file of `expected` bytes is read
// into, where that is worth it and the process may take the address space of a thread. The part
// begins at the first huge page after two fifths of the file: the read copies as well as takes
// pages, so it keeps the smaller part (one half each measured slower: 120-125 ms).
void StartTakingBackPages(std::span<char> room, std::size_t expected, BackPart& part,
                          Thread& helper) {
  if (expected < kHelpedFrom || room.size() < expected || !AddressSpaceUnlimited()) return;
  const auto first = reinterpret_cast<std::uintptr_t>(room.data());
  const std::uintptr_t begin = (first + expected / 5 * 2 + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = first + expected;
  if (begin >= end) return;
  part = {reinterpret_cast<char*>(begin), end - begin};
  StartThread(helper, TakeBackPages, &part);  // without a thread, the read takes every page
}

}  // namespace

bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure) {
  int descriptor = -1;
  do {
    descriptor = open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return Fail("open", name, errno, failure);

  // The size the file reports is a first guess; reading goes on until the end, however far.
  struct stat status {};
  std::size_t guess = 0;
  if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
    guess = static_cast<std::size_t>(status.st_size);
  }
  FileBytes result;
  result.StartFilling(guess);
  Thread helper;
  BackPart back{};
  StartTakingBackPages(result.Free(), guess, back, helper);
  for (;;) {
    const std::span<char> free = result.Free();
    ssize_t got = read(descriptor, free.data(), free.size());
    // The helper is done before the block can grow, move or go (it only takes pages: the bytes
    // the read wrote stay as they are).
    JoinThread(helper);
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

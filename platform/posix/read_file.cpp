#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// Opens `name` to read it; -1 with errno set when it cannot be.
int OpenForReading(const char* name) {
  int descriptor = -1;
  do {
    descriptor = open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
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
  const int descriptor = OpenForReading(name);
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

namespace {

// The end of a file that arrives first: the reader of the document looks there before anything
// else, for where its trailing whitespace begins.
constexpr std::size_t kTailSize = std::size_t{64} << 10;
// The rest arrives in parts of this size, each told to the waiting side as it lands.
constexpr std::size_t kPartSize = std::size_t{1} << 20;
// How far below the run's own priority the reading runs: as far as measured to help (5 and 10
// did no better), and no further, so that other processes busy on the host do not starve it.
constexpr int kReadingNiceness = 2;

// Reads `size` bytes at `offset` into `into`. Returns the number read, short only at the end of
// the file, or -1 with errno set.
ssize_t ReadAt(int descriptor, char* into, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(descriptor, into + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool FileArrival::Start(const char* name, std::size_t from, FileBytes& bytes) {
  const int descriptor = OpenForReading(name);
  if (descriptor < 0) return false;
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      static_cast<std::size_t>(status.st_size) < from) {
    close(descriptor);
    return false;
  }
  descriptor_ = descriptor;
  name_ = name;
  size_ = static_cast<std::size_t>(status.st_size);
  tail_ = size_ < kTailSize ? size_ : kTailSize;
  // One byte of room past the reported size, to find the end of the file where it should be.
  bytes.StartFilling(size_);
  bytes.size_ = size_;
  data_ = bytes.data_;
  arrived_.store(0, std::memory_order_relaxed);
  if (!StartThread(thread_, Run, this)) {
    bytes.Release();
    close(descriptor_);
    descriptor_ = -1;
    return false;
  }
  return true;
}

void FileArrival::Run(void* self) {
  static_cast<FileArrival*>(self)->Read();
}

void FileArrival::Read() {
  // The reading yields to the load and the line beside it when they all want a core: it keeps
  // well ahead of the load anyway, and the load only waits for it once it has caught up, when
  // the reading has a core of its own. (A thread's own priority: a Linux thread has one.)
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReadingNiceness);
  const std::size_t front_end = size_ - tail_;
  const auto land = [this](std::size_t arrived) {
    arrived_.store(arrived, std::memory_order_release);
    arrived_.notify_all();
  };
  const auto fail = [&](const char* operation) {
    if (operation != nullptr) {
      failed_operation_ = operation;
      error_ = errno;
    } else {
      changed_ = true;
    }
    land(size_);  // whoever waits goes on; Finish tells that these bytes are not the file
  };
  ssize_t got = ReadAt(descriptor_, data_ + front_end, tail_, front_end);
  if (got < 0) return fail("read");
  if (static_cast<std::size_t>(got) != tail_) return fail(nullptr);
  for (std::size_t front = 0; front < front_end;) {
    const std::size_t part = front_end - front < kPartSize ? front_end - front : kPartSize;
    got = ReadAt(descriptor_, data_ + front, part, front);
    if (got < 0) return fail("read");
    if (static_cast<std::size_t>(got) != part) return fail(nullptr);
    front += part;
    land(front == front_end ? size_ : front);
  }
  if (front_end == 0) land(size_);
  // The file ends where it said it would, or it grew while it was read.
  got = ReadAt(descriptor_, data_ + size_, 1, size_);
  if (got < 0) return fail("read");
  if (got != 0) return fail(nullptr);
}

std::size_t FileArrival::WaitFor(std::size_t position) {
  std::size_t arrived = arrived_.load(std::memory_order_acquire);
  while (arrived < position) {
    arrived_.wait(arrived, std::memory_order_acquire);
    arrived = arrived_.load(std::memory_order_acquire);
  }
  return arrived;
}

void FileArrival::Wait() {
  JoinThread(thread_);
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

bool FileArrival::Finish(ReadFailure& failure) {
  Wait();
  if (failed_operation_ != nullptr) return Fail(failed_operation_, name_, error_, failure);
  if (changed_) {
    failure = ReadFailure{};
    return false;
  }
  return true;
}

}  // namespace platform

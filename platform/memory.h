#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Called when memory is exhausted where the work cannot go on without it: by operator new and by
// ResizeLarge alike. It reports the condition and ends the process; it has to write that report
// without taking memory. The run sets it once at start; until then exhaustion aborts.
using OutOfMemoryHandler = void (*)();
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);
[[noreturn]] void OutOfMemory();

// No large block is larger than this, and a request for more fails as exhausted memory does. The
// reader takes differences of pointers within a block, which must fit a std::ptrdiff_t, and the
// sums made on a block's size (its span in whole huge pages, a few bytes of room more) stay
// below SIZE_MAX. Only a 32-bit system comes near it: there it is 2 GiB less 8 MiB.
inline constexpr std::size_t kLargestBlock =
    static_cast<std::size_t>(PTRDIFF_MAX) - (std::size_t{8} << 20);

// Memory for one large buffer that grows at its end (a document, a value tape, an output line).
// Large blocks come straight from the system, grow in place or by remapping (never by copying
// their pages) and are backed by huge pages where the system offers them: on these machines the
// first touch of fresh memory costs more than anything done with it afterwards.
// Resize keeps the first min(old, new) bytes; it calls OutOfMemory() when memory is exhausted.
// `released` is what ReleaseLargeFront last returned for the block (0 if it was not called):
// the bytes after it keep their place in the block.
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size);
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size, std::size_t released);
// The same, but where memory is exhausted it returns nullptr and leaves the block as it was, for
// a caller that can go on without the room (work that stops short, such as filling the record).
void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size);
void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                     std::size_t released);

// The capacity a large buffer of `capacity` bytes grows to when it needs `wanted` bytes. Where
// blocks grow by remapping, growing often costs little, so they grow by a quarter and hold less
// address space unused; where growing copies, they double.
std::size_t GrownCapacity(std::size_t capacity, std::size_t wanted);
// `released` is what ReleaseLargeFront last returned for the block, if it was called.
void ReleaseLarge(void* block, std::size_t size, std::size_t released = 0);

// For a block that is read from front to back and no longer grows: gives back the memory under
// its first `front` bytes, in whole huge pages, where the system allows it (elsewhere it keeps
// it). `released` is what the last call returned (0 at first); returns how much of the front is
// given back now.
std::size_t ReleaseLargeFront(void* block, std::size_t size, std::size_t released,
                              std::size_t front);

// For tests of work that stops short when memory runs out: while one lives, the requests that
// TryResizeLarge (and ResizeLarge) get for a new or larger block are counted from 0, and each
// from the `refused_from`-th on is refused as exhausted memory is. Requests that shrink or free
// a block are neither counted nor refused.
class RefusedBlockRequests {
 public:
  explicit RefusedBlockRequests(std::size_t refused_from);
  RefusedBlockRequests(const RefusedBlockRequests&) = delete;
  RefusedBlockRequests& operator=(const RefusedBlockRequests&) = delete;
  RefusedBlockRequests(RefusedBlockRequests&&) = delete;
  RefusedBlockRequests& operator=(RefusedBlockRequests&&) = delete;
  ~RefusedBlockRequests();
  // How many requests were made so far, refused ones included.
  std::size_t Made() const;
};

}  // namespace platform

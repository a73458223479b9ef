#pragma once

#include <cstddef>

namespace platform {

// Called when memory is exhausted, by operator new and by ResizeLarge alike; it reports the
// condition and ends the process. The run sets it once at start; until then exhaustion aborts.
// The handler may run out of memory again while it reports: it is then called once more, and has
// to tell that call from the first one itself.
using OutOfMemoryHandler = void (*)();
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);
[[noreturn]] void OutOfMemory();
// For the calling thread alone, a handler that takes the place of the run's: a helper thread
// whose work can be left undone stops there instead of ending the process. It must not return.
void SetThreadOutOfMemoryHandler(OutOfMemoryHandler handler);

// Memory for one large buffer that grows at its end (a document, a value tape, an output line).
// Large blocks come straight from the system, grow in place or by remapping (never by copying
// their pages) and are backed by huge pages where the system offers them: on these machines the
// first touch of fresh memory costs more than anything done with it afterwards.
// Resize keeps the first min(old, new) bytes; it calls OutOfMemory() when memory is exhausted.
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size);
// The same for a block whose front has been given back up to `released` (what
// ReleaseLargeFront last returned): the rest keeps its place in the block.
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size, std::size_t released);
// A large block of `size` bytes, none of them touched yet, or nullptr where the system refuses
// (no out-of-memory report): for room taken ahead of need, where doing without is an option.
void* TryMapLarge(std::size_t size);

// The capacity a large buffer of `capacity` bytes grows to when it needs `wanted` bytes. Where
// blocks grow by remapping, growing often costs little, so they grow by a quarter and hold less
// address space unused; where growing copies, they double.
std::size_t GrownCapacity(std::size_t capacity, std::size_t wanted);
// `released` is what ReleaseLargeFront last returned for the block, if it was called.
void ReleaseLarge(void* block, std::size_t size, std::size_t released = 0);

// For a block that is read from front to back and no longer grows: gives back the memory under
// its first `front` bytes, in whole huge pages, where the system allows it (elsewhere it keeps
// it). `released` is what the last call returned (0 at first); returns how much of the front is
// given back now. The addresses given back may be reused at once by other blocks, which is why
// nothing before `released` is given back twice.
std::size_t ReleaseLargeFront(void* block, std::size_t size, std::size_t released,
                              std::size_t front);

// Memory that blocks give back is kept until the next call of this, to be taken by a block about
// to write fresh memory: its pages are present already, and moving them costs far less than the
// first touch of fresh ones. This moves such pages under the bytes of a large block of `size`
// bytes from `from` (rounded up to a whole huge page) up to `upto`, none of which the block has
// written or taken pages for, and gives back to the system what it does not take. Returns where
// the pages taken end, or `from` when none were taken (none kept, or the system's large blocks
// cannot take them).
std::size_t ReuseGivenBack(void* block, std::size_t size, std::size_t from, std::size_t upto);
// Gives back the memory under the bytes of a large block of `size` bytes from `from` (rounded up
// to a whole huge page) up to `upto`, whose contents are not needed: the block keeps those
// bytes, as fresh memory again. For pages a block took and then did not write.
void DiscardLarge(void* block, std::size_t size, std::size_t from, std::size_t upto);

}  // namespace platform

#include "platform/memory.h"
#include "platform/posix/huge_page.h"
#include "platform/system_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Below this a block lives on the ordinary heap; from it on, in its own mapping of whole huge
// pages. Fresh small pages are faulted in one at a time, and on these machines a fault costs about
// as much as the first touch of a whole huge page does for every 32 KiB it would cover: a block
// that has outgrown a few small pages is cheaper in a huge page, even one it fills only in part.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;

bool IsMapped(std::size_t size) {
  return size >= kMappedFrom;
}

// The length of the mapping that holds a mapped block of `size` bytes.
std::size_t MappedSpan(std::size_t size) {
  return (size + kHugePage - 1) & ~(kHugePage - 1);
}

void AdviseHugePages(void* block, std::size_t span) {
#ifdef MADV_HUGEPAGE
  madvise(block, span, MADV_HUGEPAGE);
#else
  (void)block;
  (void)span;
#endif
}

// Address space for `span` bytes (whole huge pages) starting on a huge-page boundary, so that all
// of it can be backed by huge pages. Returns nullptr when the system refuses.
void* MapAligned(std::size_t span, int protection) {
  const std::size_t padded = span + kHugePage;
  void* mapped = mmap(nullptr, padded, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::size_t head = aligned - start;
  const std::size_t tail = padded - head - span;
  if (head != 0) munmap(mapped, head);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + span), tail);
  return reinterpret_cast<void*>(aligned);
}

void* MapFresh(std::size_t span) {
  void* block = MapAligned(span, PROT_READ | PROT_WRITE);
  if (block != nullptr) AdviseHugePages(block, span);
  return block;
}

// Moves the pages under [from, from + span) to [to, to + span), both in whole huge pages, the
// target replacing whatever was mapped there. A block that grew by a mapping of its own after it
// (see Remap) is made of several mappings, which the system does not move in one call: then it
// goes a huge page at a time. Returns how much moved, from the start; the pages not moved stay where they were.
std::size_t MovePages(char* from, std::size_t span, char* to) {
  if (mremap(from, span, span, MREMAP_MAYMOVE | MREMAP_FIXED, to) != MAP_FAILED) return span;
  for (std::size_t done = 0; done < span; done += kHugePage) {
    if (mremap(from + done, kHugePage, kHugePage, MREMAP_MAYMOVE | MREMAP_FIXED, to + done) ==
        MAP_FAILED) {
      return done;
    }
  }
  return span;
}

// Gives back the pages under [at, at + span), whole huge pages.
void GiveBack(char* at, std::size_t span) {
  if (span != 0) munmap(at, span);
}

// Moves a whole block of several mappings to `target`, a huge page at a time; on failure moves
// back what had moved.
bool MoveWhole(char* block, std::size_t span, char* target) {
  const std::size_t moved = MovePages(block, span, target);
  if (moved == span) return true;
  MovePages(target, moved, block);
  return false;
}

// Changes the span of a mapped block. It grows in place when the addresses after it are free,
// else its pages (not their contents) move to a fresh aligned range. Returns nullptr when the
// system refuses.
void* Remap(void* block, std::size_t old_span, std::size_t new_span) {
  if (new_span == old_span) return block;
  if (new_span < old_span) {
    // A block shrinks in place by giving back its end, whatever mappings it is made of. (Not by
    // mremap: qemu 7.2's user-mode emulator of 32-bit targets, which runs the armhf tests, then
    // takes away the addresses after the old end as well.)
    if (munmap(static_cast<char*>(block) + new_span, old_span - new_span) != 0) return nullptr;
    return block;
  }
  void* moved = mremap(block, old_span, new_span, 0);
  if (moved == MAP_FAILED) {
    // A block made of several mappings grows in place only by a mapping of its own after it.
    char* const after = static_cast<char*>(block) + old_span;
    void* grown = mmap(after, new_span - old_span, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (grown == after) {
      moved = block;
    } else if (grown != MAP_FAILED) {
      munmap(grown, new_span - old_span);
    }
  }
  // Whether the block is made of several mappings, which the system does not move as one
  // (it says so with EFAULT).
  bool several_mappings = false;
  if (moved == MAP_FAILED) {
    void* target = MapAligned(new_span, PROT_NONE);
    if (target != nullptr) {
      moved = mremap(block, old_span, new_span, MREMAP_MAYMOVE | MREMAP_FIXED, target);
      if (moved == MAP_FAILED) {
        several_mappings = errno == EFAULT;
        // Its pages move a huge page at a time into the range (which is one more mapping after
        // them).
        char* const to = static_cast<char*>(target);
        if (several_mappings && mprotect(to, new_span, PROT_READ | PROT_WRITE) == 0 &&
            MoveWhole(static_cast<char*>(block), old_span, to)) {
          moved = target;
        } else {
          munmap(target, new_span);
        }
      }
    }
  }
  if (moved == MAP_FAILED && !several_mappings) {
    // No room for the aligned range beside the block (under an address-space limit, say, where
    // the growth into that range is counted while the range is still held): the system moves the
    // pages where it likes, needing address space for the growth alone. The block stays one
    // mapping, which later growths can move in one call again. (Not tried for a block of several
    // mappings: the call cannot move it, and qemu 7.2's user-mode emulator of 32-bit targets
    // then leaves the block's pages unusable.)
    moved = mremap(block, old_span, new_span, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) several_mappings = errno == EFAULT;
  }
  if (moved == MAP_FAILED && several_mappings) {
    // A block of several mappings that found no aligned range at first: its pages move a huge
    // page at a time to a range of its new size.
    void* target = MapAligned(new_span, PROT_READ | PROT_WRITE);
    if (target != nullptr) {
      if (MoveWhole(static_cast<char*>(block), old_span, static_cast<char*>(target))) {
        moved = target;
      } else {
        munmap(target, new_span);
      }
    }
  }
  if (moved == MAP_FAILED) return nullptr;
  AdviseHugePages(moved, new_span);
  return moved;
}

}  // namespace

void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                        std::size_t released) {
  if (block == nullptr || released == 0 || !IsMapped(old_size) || !IsMapped(new_size)) {
    return SystemResizeLarge(block, old_size, new_size);
  }
  // Only the part after the given-back front is still mapped: it moves or grows alone, and the
  // block's start stays `released` bytes before it.
  const std::size_t old_span = MappedSpan(old_size);
  const std::size_t new_span = MappedSpan(new_size);
  if (released >= old_span || released >= new_span) {
    // Nothing of the block is kept: a fresh one takes its place.
    void* fresh = SystemResizeLarge(nullptr, 0, new_size);
    if (fresh != nullptr) ReleaseLarge(block, old_size, released);
    return fresh;
  }
  void* rest =
      Remap(static_cast<char*>(block) + released, old_span - released, new_span - released);
  if (rest == nullptr) return nullptr;
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(rest) - released);
}

void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  if (block == nullptr) old_size = 0;
  if (new_size == 0) {
    ReleaseLarge(block, old_size);
    return nullptr;
  }
  void* resized = nullptr;
  if (!IsMapped(new_size)) {
    if (block == nullptr || !IsMapped(old_size)) {
      resized = std::realloc(block, new_size);
    } else {
      resized = std::malloc(new_size);
      if (resized != nullptr) {
        std::memcpy(resized, block, new_size);
        munmap(block, MappedSpan(old_size));
      }
    }
  } else if (block != nullptr && IsMapped(old_size)) {
    resized = Remap(block, MappedSpan(old_size), MappedSpan(new_size));
  } else {
    resized = MapFresh(MappedSpan(new_size));
    if (resized != nullptr && block != nullptr) {
      std::memcpy(resized, block, old_size);
      std::free(block);
    }
  }
  return resized;
}

std::size_t GrownCapacity(std::size_t capacity, std::size_t wanted) {
  // Small blocks live on the heap, where growing copies them.
  const std::size_t step = IsMapped(capacity) ? capacity / 4 : capacity;
  return std::max({wanted, capacity + step, std::size_t{256}});
}

std::size_t ReleaseLargeFront(void* block, std::size_t size, std::size_t released,
                              std::size_t front) {
  if (block == nullptr || !IsMapped(size)) return released;
  const std::size_t upto = std::min(front, MappedSpan(size)) & ~(kHugePage - 1);
  if (upto <= released) return released;
  GiveBack(static_cast<char*>(block) + released, upto - released);
  return upto;
}

void ReleaseLarge(void* block, std::size_t size, std::size_t released) {
  if (block == nullptr) return;
  if (IsMapped(size)) {
    const std::size_t span = MappedSpan(size);
    if (span > released) GiveBack(static_cast<char*>(block) + released, span - released);
  } else {
    std::free(block);
  }
}

}  // namespace platform

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {
namespace {

// Below this a block lives on the C runtime's heap; from it on, in pages of its own from the
// system, so that the pages under a front that is no longer read can be given back (decommitted)
// while the rest keeps its place. The system hands out address space in steps of this size.
constexpr std::size_t kMappedFrom = std::size_t{64} << 10;
constexpr std::size_t kPage = 4096;

bool IsMapped(std::size_t size) {
  return size >= kMappedFrom;
}

// Gives back a block of `size` bytes, whichever kind it is.
void Free(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (IsMapped(size)) {
    VirtualFree(block, 0, MEM_RELEASE);
  } else {
    std::free(block);
  }
}

}  // namespace

// A block that changes size where either size is mapped moves to a fresh one: the bytes from
// `released` on are copied to the same offsets, and the pages under the given-back front of the
// fresh block are not taken.
void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                        std::size_t released) {
  if (block == nullptr) {
    old_size = 0;
    released = 0;
  }
  if (new_size == 0) {
    ReleaseLarge(block, old_size, released);
    return nullptr;
  }
  if (!IsMapped(new_size) && (block == nullptr || !IsMapped(old_size))) {
    return std::realloc(block, new_size);
  }
  void* fresh = IsMapped(new_size)
                    ? VirtualAlloc(nullptr, new_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)
                    : std::malloc(new_size);
  if (fresh == nullptr) return nullptr;
  const std::size_t kept = std::min(old_size, new_size);
  if (released < kept) {
    std::memcpy(static_cast<char*>(fresh) + released, static_cast<const char*>(block) + released,
                kept - released);
  }
  const std::size_t unused_front = std::min(released, new_size) & ~(kPage - 1);
  if (IsMapped(new_size) && unused_front != 0) VirtualFree(fresh, unused_front, MEM_DECOMMIT);
  Free(block, old_size);
  return fresh;
}

void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  return SystemResizeLarge(block, old_size, new_size, 0);
}

// Growing copies here, so blocks double.
std::size_t GrownCapacity(std::size_t capacity, std::size_t wanted) {
  return std::max({wanted, capacity * 2, std::size_t{256}});
}

std::size_t ReleaseLargeFront(void* block, std::size_t size, std::size_t released,
                              std::size_t front) {
  if (block == nullptr || !IsMapped(size)) return released;
  const std::size_t upto = std::min(front, size) & ~(kPage - 1);
  if (upto <= released) return released;
  VirtualFree(static_cast<char*>(block) + released, upto - released, MEM_DECOMMIT);
  return upto;
}

void ReleaseLarge(void* block, std::size_t size, std::size_t released) {
  (void)released;  // a mapped block is released whole, its decommitted front with it
  Free(block, size);
}

}  // namespace platform

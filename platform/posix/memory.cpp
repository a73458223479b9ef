#include "platform/memory.h"
#include "platform/system_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Address space held back while the run goes well and given up when memory runs out, so that the
// report of it can still be written.
constexpr std::size_t kReserveSize = std::size_t{32} << 20;
void* reserve = nullptr;

// Below this a block lives on the ordinary heap; above it, in its own mapping.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsMapped(std::size_t size) {
  return size >= kMappedFrom;
}

void AdviseHugePages(void* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  if (size >= kHugePage) madvise(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void* MapFresh(std::size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  AdviseHugePages(block, size);
  return block;
}

}  // namespace

void HoldReserve() {
  if (reserve == nullptr) {
    void* block =
        mmap(nullptr, kReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block != MAP_FAILED) reserve = block;
  }
}

void DropReserve() {
  if (reserve != nullptr) {
    munmap(reserve, kReserveSize);
    reserve = nullptr;
  }
}

void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  if (block == nullptr) old_size = 0;
  if (new_size == 0) {
    ReleaseLarge(block, old_size);
    return nullptr;
  }
  void* grown = nullptr;
  if (!IsMapped(new_size)) {
    if (block == nullptr || !IsMapped(old_size)) {
      grown = std::realloc(block, new_size);
    } else {
      grown = std::malloc(new_size);
      if (grown != nullptr) {
        std::memcpy(grown, block, new_size);
        munmap(block, old_size);
      }
    }
  } else if (block != nullptr && IsMapped(old_size)) {
    grown = mremap(block, old_size, new_size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
      grown = nullptr;
    } else if (new_size > old_size) {
      AdviseHugePages(grown, new_size);
    }
  } else {
    grown = MapFresh(new_size);
    if (grown != nullptr && block != nullptr) {
      std::memcpy(grown, block, old_size < new_size ? old_size : new_size);
      std::free(block);
    }
  }
  if (grown == nullptr) OutOfMemory();
  return grown;
}

void ReleaseLarge(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (IsMapped(size)) {
    munmap(block, size);
  } else {
    std::free(block);
  }
}

}  // namespace platform

#include <algorithm>
#include <cstdlib>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {

// No front is ever given back here (see ReleaseLargeFront), so `released` is always 0.
void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                        std::size_t released) {
  (void)released;
  return SystemResizeLarge(block, old_size, new_size);
}

// The C runtime's heap takes large blocks straight from the system and grows them in place
// where it can.
void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  (void)old_size;
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, new_size);
}

std::size_t GrownCapacity(std::size_t capacity, std::size_t wanted) {
  return std::max({wanted, capacity * 2, std::size_t{256}});
}

std::size_t ReleaseLargeFront(void* block, std::size_t size, std::size_t released,
                              std::size_t front) {
  // A heap block is given back whole or not at all: the C runtime's heap, which grows blocks in
  // place, cannot give back part of one. So on Windows the document and the rows are given back
  // only when they are done with, and a run's peak is the document and the record together.
  (void)block;
  (void)size;
  (void)front;
  return released;
}

void ReleaseLarge(void* block, std::size_t size, std::size_t released) {
  (void)size;
  (void)released;
  std::free(block);
}

}  // namespace platform

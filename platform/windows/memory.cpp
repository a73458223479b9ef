#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {
namespace {

// Address space held back while the run goes well and given up when memory runs out.
constexpr std::size_t kReserveSize = std::size_t{32} << 20;
void* reserve = nullptr;

}  // namespace

void HoldReserve() {
  if (reserve == nullptr) reserve = VirtualAlloc(nullptr, kReserveSize, MEM_RESERVE, PAGE_NOACCESS);
}

void DropReserve() {
  if (reserve != nullptr) {
    VirtualFree(reserve, 0, MEM_RELEASE);
    reserve = nullptr;
  }
}

// No front is ever given back here (see ReleaseLargeFront), so `released` is always 0.
void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                     std::size_t released) {
  (void)released;
  return TryResizeLarge(block, old_size, new_size);
}

// The C runtime's heap takes large blocks straight from the system and grows them in place
// where it can.
void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  (void)old_size;
  if (new_size > kLargestBlock) return nullptr;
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
  // A heap block is given back whole or not at all.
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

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
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size, std::size_t released) {
  (void)released;
  return ResizeLarge(block, old_size, new_size);
}

void* TryMapLarge(std::size_t size) {
  (void)size;
  return nullptr;
}

// The C runtime's heap takes large blocks straight from the system and grows them in place
// where it can.
void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  (void)old_size;
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (grown == nullptr) OutOfMemory();
  return grown;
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

std::size_t ReuseGivenBack(void* block, std::size_t size, std::size_t from, std::size_t upto) {
  // Nothing given back is kept: heap blocks go back whole.
  (void)block;
  (void)size;
  (void)upto;
  return from;
}

void DiscardLarge(void* block, std::size_t size, std::size_t from, std::size_t upto) {
  // No block takes pages here (see ReuseGivenBack).
  (void)block;
  (void)size;
  (void)from;
  (void)upto;
}

void ReleaseLarge(void* block, std::size_t size, std::size_t released) {
  (void)size;
  (void)released;
  std::free(block);
}

}  // namespace platform

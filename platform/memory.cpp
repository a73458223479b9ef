#include <cstdlib>
#include <new>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {
namespace {

OutOfMemoryHandler out_of_memory_handler = nullptr;
bool shortfall_tolerated = false;
bool memory_ran_out = false;

// operator new's way out: once, where a shortfall is tolerated, the reserve goes and the
// allocation is tried again.
void NewFailed() {
  if (shortfall_tolerated && !memory_ran_out) {
    memory_ran_out = true;
    DropReserve();
    return;
  }
  OutOfMemory();
}

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  out_of_memory_handler = handler;
  // operator new takes the same way out as the large blocks: one report, whoever ran out.
  std::set_new_handler(NewFailed);
  HoldReserve();
}

MemoryShortfallTolerated::MemoryShortfallTolerated() {
  shortfall_tolerated = true;
}

MemoryShortfallTolerated::~MemoryShortfallTolerated() {
  shortfall_tolerated = false;
}

bool MemoryRanOut() {
  return memory_ran_out;
}

void OutOfMemory() {
  DropReserve();
  if (out_of_memory_handler != nullptr) out_of_memory_handler();
  std::abort();
}

void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size, std::size_t released) {
  void* resized = TryResizeLarge(block, old_size, new_size, released);
  if (resized == nullptr && new_size != 0) OutOfMemory();
  return resized;
}

void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  return ResizeLarge(block, old_size, new_size, 0);
}

}  // namespace platform

#include <cstdlib>
#include <new>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {
namespace {

OutOfMemoryHandler out_of_memory_handler = nullptr;
thread_local OutOfMemoryHandler thread_out_of_memory_handler = nullptr;

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  out_of_memory_handler = handler;
  // operator new takes the same way out as the large blocks: one report, whoever ran out.
  std::set_new_handler(OutOfMemory);
  HoldReserve();
}

void SetThreadOutOfMemoryHandler(OutOfMemoryHandler handler) {
  thread_out_of_memory_handler = handler;
}

void OutOfMemory() {
  if (thread_out_of_memory_handler != nullptr) thread_out_of_memory_handler();
  DropReserve();
  if (out_of_memory_handler != nullptr) out_of_memory_handler();
  std::abort();
}

}  // namespace platform

#include <cstdlib>
#include <new>

#include "platform/memory.h"
#include "platform/system_memory.h"

namespace platform {
namespace {

OutOfMemoryHandler out_of_memory_handler = nullptr;

// RefusedBlockRequests, for tests: whether requests are counted, how many were, from which on
// they are refused.
bool requests_counted = false;
std::size_t requests_made = 0;
std::size_t requests_refused_from = 0;

// Whether a request to take a block from `old_size` to `new_size` bytes is to be refused.
bool Refused(std::size_t old_size, std::size_t new_size) {
  if (new_size > kLargestBlock) return true;
  if (!requests_counted || new_size <= old_size) return false;
  return requests_made++ >= requests_refused_from;
}

}  // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) {
  out_of_memory_handler = handler;
  // operator new takes the same way out as the large blocks: one report, whoever ran out.
  std::set_new_handler(OutOfMemory);
}

void OutOfMemory() {
  if (out_of_memory_handler != nullptr) out_of_memory_handler();
  std::abort();
}

void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                     std::size_t released) {
  if (Refused(block == nullptr ? 0 : old_size, new_size)) return nullptr;
  return SystemResizeLarge(block, old_size, new_size, released);
}

void* TryResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  if (Refused(block == nullptr ? 0 : old_size, new_size)) return nullptr;
  return SystemResizeLarge(block, old_size, new_size);
}

void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size, std::size_t released) {
  void* resized = TryResizeLarge(block, old_size, new_size, released);
  if (resized == nullptr && new_size != 0) OutOfMemory();
  return resized;
}

void* ResizeLarge(void* block, std::size_t old_size, std::size_t new_size) {
  return ResizeLarge(block, old_size, new_size, 0);
}

RefusedBlockRequests::RefusedBlockRequests(std::size_t refused_from) {
  requests_counted = true;
  requests_made = 0;
  requests_refused_from = refused_from;
}

RefusedBlockRequests::~RefusedBlockRequests() {
  requests_counted = false;
}

std::size_t RefusedBlockRequests::Made() const {
  return requests_made;
}

}  // namespace platform

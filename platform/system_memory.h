#pragma once

#include <cstddef>

// The system's side of the large blocks, used by the common part in memory.cpp, which refuses
// what no block may be and counts the requests (see RefusedBlockRequests).

namespace platform {

void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size);
void* SystemResizeLarge(void* block, std::size_t old_size, std::size_t new_size,
                        std::size_t released);

}  // namespace platform

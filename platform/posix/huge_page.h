#pragma once

#include <cstddef>

namespace platform {

// The huge page: the unit in which large blocks are mapped, moved and given back, and in which a
// document's block takes its pages ahead of the read.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace platform

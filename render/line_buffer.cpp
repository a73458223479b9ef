#include "render/line_buffer.h"

#include <algorithm>

#include "platform/memory.h"

namespace render {

LineBuffer::~LineBuffer() {
  platform::ReleaseLarge(data_, capacity_);
}

void LineBuffer::Grow(std::size_t extra) {
  std::size_t capacity = std::max({size_ + extra, capacity_ * 2, std::size_t{256}});
  data_ = static_cast<char*>(platform::ResizeLarge(data_, capacity_, capacity));
  capacity_ = capacity;
}

}  // namespace render

/*
 * Frees a line's block when the line goes away, and enlarges it to a capacity worked out from the
 * bytes it must hold.
 */
#include "render/line_buffer.h"

#include "platform/memory.h"

namespace render {

LineBuffer::~LineBuffer() {
  platform::ReleaseLarge(data_, capacity_);
}

void LineBuffer::Grow(std::size_t extra) {
  const std::size_t capacity = platform::GrownCapacity(capacity_, size_ + extra);
  data_ = static_cast<char*>(platform::ResizeLarge(data_, capacity_, capacity));
  capacity_ = capacity;
}

}  // namespace render

#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace render {

// The bytes of one output line while it is built. It grows at its end without copying (large
// lines are remapped, not moved byte by byte).
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  LineBuffer(LineBuffer&&) = delete;
  LineBuffer& operator=(LineBuffer&&) = delete;
  ~LineBuffer();

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

  char* Reserve(std::size_t extra) {
    if (capacity_ - size_ < extra) Grow(extra);
    return data_ + size_;
  }
  void Commit(std::size_t written) { size_ += written; }
  // Empties the line, keeping its memory for the next one.
  void Clear() { size_ = 0; }

  void Append(char c) {
    *Reserve(1) = c;
    ++size_;
  }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  void Grow(std::size_t extra);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace render

#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace render {

// Bytes up to this many are copied in at most two fixed-size pieces (CopyShortBytes).
inline constexpr std::size_t kShortBytes = 16;

// Copies at most kShortBytes bytes to `to` in at most two fixed-size, overlapping pieces, read
// only from within `bytes`.
[[gnu::always_inline]] inline void CopyShortBytes(char* to, std::string_view bytes) {
  const std::size_t size = bytes.size();
  const char* from = bytes.data();
  if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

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

  // Writing in place: the line's end and the end of its room; a writer that keeps its own end
  // (in registers) hands it back with SetEnd before the line is used otherwise.
  char* end() { return data_ + size_; }
  char* room_end() { return data_ + capacity_; }
  void SetEnd(const char* at) { size_ = static_cast<std::size_t>(at - data_); }
  // Empties the line, keeping its memory for the next one.
  void Clear() { size_ = 0; }

  void Append(char c) {
    *Reserve(1) = c;
    ++size_;
  }
  void Append(std::string_view bytes) {
    if (bytes.size() <= kShortBytes && capacity_ - size_ >= kShortBytes) [[likely]] {
      // Most texts are short: fixed-size copies, and the line's length moves past the text.
      CopyShortBytes(data_ + size_, bytes);
      size_ += bytes.size();
      return;
    }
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

#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/growable_block.h"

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
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  std::size_t size() const { return bytes_.size(); }

  char* Reserve(std::size_t extra) { return bytes_.Reserve(extra); }
  void Commit(std::size_t written) { bytes_.Commit(written); }

  // Writing in place: the line's end and the end of its room; a writer that keeps its own end
  // (in registers) hands it back with SetEnd before the line is used otherwise.
  char* end() { return bytes_.data() + bytes_.size(); }
  char* room_end() { return bytes_.data() + bytes_.capacity(); }
  void SetEnd(const char* at) { bytes_.SetEnd(at); }
  // Empties the line, keeping its memory for the next one.
  void Clear() { bytes_.Truncate(0); }

  void Append(char c) {
    *Reserve(1) = c;
    Commit(1);
  }
  void Append(std::string_view bytes) {
    if (bytes.size() <= kShortBytes && bytes_.capacity() - bytes_.size() >= kShortBytes)
        [[likely]] {
      // Most texts are short: fixed-size copies, and the line's length moves past the text.
      CopyShortBytes(end(), bytes);
      Commit(bytes.size());
      return;
    }
    if (bytes.empty()) return;
    std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
    Commit(bytes.size());
  }

 private:
  platform::GrowableBlock<char> bytes_;
};

}  // namespace render

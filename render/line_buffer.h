#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/growable_block.h"

namespace render {

// Texts up to this many bytes fit in the room a writer makes ahead for one member.
inline constexpr std::size_t kShortBytes = 16;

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
    if (bytes.empty()) return;
    std::memcpy(Reserve(bytes.size()), bytes.data(), bytes.size());
    Commit(bytes.size());
  }

 private:
  platform::GrowableBlock<char> bytes_;
};

}  // namespace render

#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "model/block_array.h"
#include "platform/growable_block.h"

namespace model {

// A list of texts, the bytes of all of them in one block and where each ends beside them: the
// column keys of a section. It is filled by TryAppend, which is refused rather than ending the
// run when memory is exhausted, so that the load can stop short.
class TextList {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {bytes_.data() + begin, ends_[i] - begin};
  }

  // Appends `text`, which must not lie in this list; false, with the list as it was, when
  // memory for it is refused.
  [[nodiscard]] bool TryAppend(std::string_view text) {
    if (!bytes_.TryReserve(text.size()) || !ends_.TryReserve(ends_.size() + 1)) return false;
    if (!text.empty()) std::memcpy(bytes_.data() + bytes_.size(), text.data(), text.size());
    bytes_.Commit(text.size());
    return ends_.TryPushBack(bytes_.size());  // the room is there: never refused
  }

 private:
  platform::GrowableBlock<char> bytes_;
  BlockArray<std::size_t> ends_;
};

}  // namespace model

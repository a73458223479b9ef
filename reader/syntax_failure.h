#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace reader {

// The first fault of a document that is not well-formed, as one line of text. The text is held
// in place: a failure is made while the load may have run out of memory, and takes none.
class SyntaxFailure {
 public:
  // Longer than any message ("invalid character", a byte as it is shown, the longest context).
  static constexpr std::size_t kLongest = 96;

  // The failure whose text is `parts` one after another (cut to kLongest bytes).
  explicit SyntaxFailure(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
      const std::size_t taken = std::min(part.size(), kLongest - size_);
      if (taken != 0) std::memcpy(text_ + size_, part.data(), taken);
      size_ += taken;
    }
  }

  std::string_view Text() const { return {text_, size_}; }

 private:
  char text_[kLongest] = {};
  std::size_t size_ = 0;
};

}  // namespace reader

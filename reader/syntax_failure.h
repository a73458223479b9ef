#pragma once

#include <string>
#include <string_view>

namespace reader {

// The first fault of a document that is not well-formed, as one line of text.
struct SyntaxFailure {
  std::string Message;

  std::string_view Text() const { return Message; }
};

}  // namespace reader

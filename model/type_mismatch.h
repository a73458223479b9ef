#pragma once

#include <string_view>

#include "platform/growable_block.h"

namespace model {

// A document value whose kind does not fit the member it was to fill, held as the one line of
// its report. The line is made once, when the mismatch is met, in memory that can be refused:
// a number as long as the document goes into it once, and the load can stop short without it.
class TypeMismatch {
 public:
  // What the report says, all texts: the kind of the document value ("number" for a number too
  // large, with its token after a space), the type name of the target, the record whose member
  // was being filled (empty at the top level) and the declared member names from the top down,
  // joined by points (the last one, when not empty, is `path_tail`).
  struct Fields {
    std::string_view found = {};
    std::string_view found_token = {};
    std::string_view expected = {};
    std::string_view record_type = {};
    std::string_view member_path = {};
    std::string_view path_tail = {};
  };

  // Makes the report of `fields`; false, holding nothing, when memory for it is refused.
  [[nodiscard]] bool TryMake(const Fields& fields);

  std::string_view Text() const { return {text_.data(), text_.size()}; }

 private:
  platform::GrowableBlock<char> text_;
};

}  // namespace model

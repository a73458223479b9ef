#pragma once

#include <string_view>

#include "platform/growable_block.h"

namespace model {

// A document value whose kind does not fit the member it was to fill, held as the one line of
// its report. The line is made once, when the mismatch is met, in memory that can be refused:
// a number as long as the document goes into it once, and the load can stop short without it.
class TypeMismatch {
 public:
  // What the report says, all texts.
  struct Fields {
    std::string_view found = {};        // kind of the document value ("number" for a number too large)
    std::string_view found_token = {};  // a number too large: its token, after `found` and a space
    std::string_view expected = {};     // type name of the target
    std::string_view record_type = {};  // record whose member was being filled; empty at the top level
    std::string_view member_path = {};  // declared member names from the top down, joined by points...
    std::string_view path_tail = {};    // ...and this one after them, when not empty
  };

  // Makes the report of `fields`; false, holding nothing, when memory for it is refused.
  [[nodiscard]] bool TryMake(const Fields& fields);

  std::string_view Text() const { return {text_.data(), text_.size()}; }

 private:
  platform::GrowableBlock<char> text_;
};

}  // namespace model

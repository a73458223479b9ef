#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/value_tape.h"

namespace model {

// What building one array of rows gave.
struct BuiltRows {
  const char* end;                // just after the array's closing bracket
  std::size_t count;              // the array's elements
  std::string_view out_of_range;  // the first number token too large for a double, if any
};

// Builds the elements of arrays of rows into value tapes, every value fresh. It reads a document
// already found well-formed, trusts its grammar and validates nothing. It keeps its working
// memory from one array to the next.
class RowsBuilder {
 public:
  // Appends the elements of the array whose opening bracket is at `at` to `tape`; `end` is the
  // end of the document. A number out of range is written as null.
  BuiltRows Build(const char* at, const char* end, tape::ValueTape& tape);

  // One open list or map while an array is built.
  struct OpenContainer {
    std::size_t header;       // tape offset of its tag
    std::size_t count;        // members so far
    std::uint64_t key_marks;  // maps: one bit per key seen, chosen by the key's signature
    bool is_map;
    bool may_repeat;  // maps: two keys had the same signature
  };

 private:
  std::vector<OpenContainer> open_;
  std::vector<std::size_t> keys_;  // tape offsets of the keys of a map being sealed
};

}  // namespace model

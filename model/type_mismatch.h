#pragma once

#include <string>

namespace model {

// A document value whose kind does not fit the member it was to fill.
struct TypeMismatch {
  std::string Found;       // kind of the document value ("number 1e400" for a number too large)
  std::string Expected;    // type name of the target
  std::string RecordType;  // record whose member was being filled; empty at the top level
  std::string MemberPath;  // declared member names from the top down, joined by points

  std::string Text() const;
};

}  // namespace model

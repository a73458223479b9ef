#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/value.h"
#include "render/line_buffer.h"

namespace render {

// Appends text forms of values to one line: "<nil>", true/false, numbers as AppendNumber writes
// them, texts as their bytes (no quotes, no escapes), lists as [a b], maps as map[k:v ...] in the
// order their members are stored, which is ascending byte order of the keys. Walks with a stack of
// its own, reused from value to value, so any depth renders.
class ValueTextWriter {
 public:
  explicit ValueTextWriter(LineBuffer& out) : out_(out) {}

  void Append(const model::Value& value);

 private:
  // The visitor that writes the values: it holds the end of the line itself, so that the end
  // stays in registers while the members of a list or map are written.
  class Cursor;

  // An open list or map whose members are being written; a map's are stored in the order they
  // print.
  struct Frame {
    bool is_map = false;
    bool first = true;         // no member written yet
    model::ListIterator next;  // list: its next member
    model::MapIterator entry;  // map: its next member
  };

  LineBuffer& out_;
  std::vector<Frame> frames_;
};

}  // namespace render

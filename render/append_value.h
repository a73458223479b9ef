#pragma once

#include <cstddef>
#include <vector>

#include "model/value.h"
#include "render/line_buffer.h"

namespace render {

// Appends text forms of values to one line; its working stacks are reused from value to value.
class ValueTextWriter {
 public:
  explicit ValueTextWriter(LineBuffer& out) : out_(out) {}

  void Append(const model::Value& value);

 private:
  // An open list or map whose members are being written.
  struct Frame {
    model::ListIterator next;  // list: its next member
    std::size_t base = 0;      // map: index of its first member in `members_`
    std::size_t member = 0;    // map: index of the next member in `members_`
    std::size_t end = 0;       // map: one past its last member in `members_`
    bool is_map = false;
    bool first = true;  // no member written yet
  };

  // Writes a scalar whole, or the opening of a list or map (pushing its frame).
  void Open(const model::Value& value);
  void OpenMap(const model::Value& map);
  void AppendNumberValue(double number);

  LineBuffer& out_;
  std::vector<Frame> frames_;
  std::vector<model::MapEntry> members_;
};

// Appends the text form of a value: "<nil>", true/false, numbers as AppendNumber writes them,
// texts as their bytes (no quotes, no escapes), lists as [a b], maps as map[k:v ...] with keys in
// ascending order of their bytes. Walks with a stack of its own, so any depth renders.
void AppendValue(LineBuffer& out, const model::Value& value);

}  // namespace render

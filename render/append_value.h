#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/block_array.h"
#include "model/key_order.h"
#include "model/value.h"
#include "render/line_buffer.h"

namespace render {

// Appends text forms of values to one line; its working stacks are reused from value to value.
class ValueTextWriter {
 public:
  explicit ValueTextWriter(LineBuffer& out) : out_(out) {}

  void Append(const model::Value& value);

 private:
  // The visitor that writes the values: it holds the end of the line itself, so that the end
  // stays in registers while the members of a list or map are written.
  class Cursor;

  // An open list or map whose members are being written. A map whose members are stored in the
  // order of their keys is walked in that order; any other map's members are first gathered in
  // `members_`, and their ranks in `ranks_` (at the same indices) sorted into that order.
  enum class Walk : std::uint8_t { kList, kOrderedMap, kGatheredMap };
  struct Frame {
    Walk walk = Walk::kList;
    bool first = true;         // no member written yet
    model::ListIterator next;  // list: its next member
    model::MapIterator entry;  // ordered map: its next member
    std::size_t base = 0;      // gathered map: index of its first member in `members_`
    std::size_t member = 0;    // gathered map: index of the rank of its next member in `ranks_`
    std::size_t end = 0;       // gathered map: one past its last member in `members_`
  };

  // Pushes the frame of a map, its members gathered in `members_` when they are not stored in
  // the order they print.
  void OpenMap(const model::Value::MapRange& map);

  LineBuffer& out_;
  std::vector<Frame> frames_;
  model::BlockArray<model::MapEntry> members_;  // the members of the open maps, in stored order
  model::BlockArray<model::KeyRank> ranks_;     // their ranks, each map's sorted
  model::KeySorter sorter_;
};

// Appends the text form of a value: "<nil>", true/false, numbers as AppendNumber writes them,
// texts as their bytes (no quotes, no escapes), lists as [a b], maps as map[k:v ...] with keys in
// ascending order of their bytes. Walks with a stack of its own, so any depth renders.
void AppendValue(LineBuffer& out, const model::Value& value);

}  // namespace render

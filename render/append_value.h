#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/value.h"
#include "model/value_tape.h"
#include "render/line_buffer.h"

namespace render {

// Appends text forms of values to one line; its working stacks are reused from value to value.
class ValueTextWriter {
 public:
  explicit ValueTextWriter(LineBuffer& out) : out_(out) {}

  void Append(const model::Value& value);

 private:
  struct MapMember {
    std::string_view key;
    const std::uint8_t* value = nullptr;
  };

  // An open list or map whose members are being written.
  struct Frame {
    bool is_map;
    bool first;                // no member written yet
    const std::uint8_t* next;  // list: tag of the next member (or its end mark)
    std::size_t base;          // map: index of its first member in `members_`
    std::size_t member;        // map: index of the next member in `members_`
    std::size_t end;           // map: one past its last member in `members_`
  };

  // Writes a scalar whole, or the opening of a list or map (pushing its frame). Returns the byte
  // after the value when it is already known: for scalars and maps, not for lists.
  const std::uint8_t* Open(const std::uint8_t* at);
  const std::uint8_t* OpenMap(const std::uint8_t* at);
  void AppendInteger(std::int32_t value);

  LineBuffer& out_;
  const model::tape::ValueTape* tape_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<MapMember> members_;
};

// Appends the text form of a value: "<nil>", true/false, numbers as AppendNumber writes them,
// texts as their bytes (no quotes, no escapes), lists as [a b], maps as map[k:v ...] with keys in
// ascending order of their bytes. Walks with a stack of its own, so any depth renders.
void AppendValue(LineBuffer& out, const model::Value& value);

}  // namespace render

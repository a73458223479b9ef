/*
 * Turns a list of values into one line of text and hands it to a stream in a single write. Both
 * forms of BuildLine run the same loop; the one that takes the list over also names it as the list
 * whose memory may go back as the line grows. PrintLine keeps the line in a local buffer that
 * lasts until the write returns.
 */
#include "render/print_line.h"

#include <cstdint>
#include <utility>

#include "render/append_value.h"
#include "render/line_buffer.h"

namespace render {
namespace {

// Builds the line of `operands`; where `given_back` is the same list, its memory before the next
// operand goes back every kRowsReleaseInterval bytes of line.
void Build(LineBuffer& line, const model::ValueList& operands, model::ValueList* given_back) {
  ValueTextWriter writer(line);
  auto next_release = [&] {
    // Stops at SIZE_MAX, since a sum that wrapped would give a low mark and a release before
    // nearly every operand.
    return kRowsReleaseInterval > SIZE_MAX - line.size() ? SIZE_MAX
                                                         : line.size() + kRowsReleaseInterval;
  };
  std::size_t release_at = next_release();
  bool any = false;
  for (model::ListIterator next = operands.begin(); next != std::default_sentinel; ++next) {
    if (any) {
      if (line.size() >= release_at && given_back != nullptr) [[unlikely]] {
        given_back->ReleaseBefore(next);
        release_at = next_release();
      }
      line.Append(' ');
    }
    writer.Append(*next);
    any = true;
  }
  line.Append('\n');
}

}  // namespace

void BuildLine(LineBuffer& line, const model::ValueList& operands) {
  Build(line, operands, nullptr);
}

void BuildLine(LineBuffer& line, model::ValueList&& operands) {
  Build(line, operands, &operands);
  operands = model::ValueList{};
}

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands) {
  LineBuffer line;
  BuildLine(line, operands);
  return stream.Write(line.view());
}

platform::WriteResult PrintLine(const platform::Stream& stream, model::ValueList&& operands) {
  LineBuffer line;
  BuildLine(line, std::move(operands));
  return stream.Write(line.view());
}

}  // namespace render

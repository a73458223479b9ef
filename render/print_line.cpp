#include "render/print_line.h"

#include <cstdint>

#include "render/append_value.h"
#include "render/line_buffer.h"

namespace render {

void BuildLine(LineBuffer& line, const model::ValueList& operands, const LineProgress& progress) {
  ValueTextWriter writer(line);
  // Past the end of memory when it is never to be told.
  auto next_telling = [&] {
    return progress.Reached == nullptr || progress.interval > SIZE_MAX - line.size()
               ? SIZE_MAX
               : line.size() + progress.interval;
  };
  std::size_t tell_at = next_telling();
  auto operand = operands.begin();
  if (operand != operands.end()) {
    for (;;) {
      writer.Append(*operand);
      ++operand;
      if (operand == operands.end()) break;
      if (line.size() >= tell_at && progress.Reached != nullptr) [[unlikely]] {
        progress.Reached(progress.context, operand);
        tell_at = next_telling();
      }
      line.Append(' ');
    }
  }
  line.Append('\n');
}

void BuildLine(LineBuffer& line, const model::ValueList& operands) {
  BuildLine(line, operands, {SIZE_MAX, nullptr, nullptr});
}

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands,
                                const LineProgress& progress) {
  LineBuffer line;
  BuildLine(line, operands, progress);
  return stream.Write(line.view());
}

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands) {
  LineBuffer line;
  BuildLine(line, operands);
  return stream.Write(line.view());
}

}  // namespace render

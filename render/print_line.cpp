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
  bool any = false;
  for (model::ListIterator next = operands.begin(); next != std::default_sentinel; ++next) {
    if (any) {
      if (line.size() >= tell_at && progress.Reached != nullptr) [[unlikely]] {
        progress.Reached(progress.context, next);
        tell_at = next_telling();
      }
      line.Append(' ');
    }
    writer.Append(*next);
    any = true;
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

#include "render/print_line.h"

#include "render/append_value.h"
#include "render/line_buffer.h"

namespace render {

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands) {
  LineBuffer line;
  ValueTextWriter writer(line);
  bool first = true;
  for (model::Value operand : operands) {
    if (!first) line.Append(' ');
    first = false;
    writer.Append(operand);
  }
  line.Append('\n');
  return stream.Write(line.view());
}

}  // namespace render

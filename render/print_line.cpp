#include "render/print_line.h"

#include "render/append_value.h"
#include "render/line_buffer.h"

namespace render {

void BuildLine(LineBuffer& line, const model::ValueList& operands) {
  ValueTextWriter writer(line);
  bool first = true;
  for (model::Value operand : operands) {
    if (!first) line.Append(' ');
    first = false;
    writer.Append(operand);
  }
  line.Append('\n');
}

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands) {
  LineBuffer line;
  BuildLine(line, operands);
  return stream.Write(line.view());
}

}  // namespace render

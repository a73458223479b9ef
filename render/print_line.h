#pragma once

#include "model/value_list.h"
#include "platform/stream.h"
#include "render/line_buffer.h"

namespace render {

// Writes the operands' text forms, one space between neighbours, then a line feed, as one line
// handed to `stream` in one write request. Returns what the stream took and its failure, if any.
// Builds that line, line feed included, into `line`.
void BuildLine(LineBuffer& line, const model::ValueList& operands);

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands);

}  // namespace render

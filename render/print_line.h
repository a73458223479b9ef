#pragma once

#include "model/value_list.h"
#include "platform/stream.h"

namespace render {

// Writes the operands' text forms, one space between neighbours, then a line feed, as one line
// handed to `stream` in one write request. Returns what the stream took and its failure, if any.
platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands);

}  // namespace render

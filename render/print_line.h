#pragma once

#include <cstddef>

#include "model/value_list.h"
#include "platform/stream.h"
#include "render/line_buffer.h"

namespace render {

// How much a line of rows grows between two returns of the memory its written rows no longer
// need (which the line then takes for what it writes next).
inline constexpr std::size_t kRowsReleaseInterval = std::size_t{2} << 20;

// Writes the operands' text forms, one space between neighbours, then a line feed, as one line
// handed to `stream` in one write request. Returns what the stream took and its failure, if any.
// Builds that line, line feed included, into `line`.
void BuildLine(LineBuffer& line, const model::ValueList& operands);
platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands);

// The same for operands the line takes over: as the line grows past them (every
// kRowsReleaseInterval bytes of line), the memory of the operands written gives way to the
// line's, and the operands are given back whole once written.
void BuildLine(LineBuffer& line, model::ValueList&& operands);
platform::WriteResult PrintLine(const platform::Stream& stream, model::ValueList&& operands);

}  // namespace render

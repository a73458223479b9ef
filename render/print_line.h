#pragma once

#include <cstddef>

#include "model/value_list.h"
#include "platform/stream.h"
#include "render/line_buffer.h"

namespace render {

// Told, while a long line is built, how far it has got: whenever the line has grown by at least
// `interval` bytes since it was last told, `Reached` gets the first operand not yet written, so
// that memory only the written operands needed can be given back before the line takes more.
struct LineProgress {
  std::size_t interval;
  void (*Reached)(void* context, const model::ListIterator& next);
  void* context;
};

// How much a line of rows grows between two returns of the memory its written rows no longer
// need (which the line then takes for what it writes next).
inline constexpr std::size_t kRowsReleaseInterval = std::size_t{2} << 20;

// Writes the operands' text forms, one space between neighbours, then a line feed, as one line
// handed to `stream` in one write request. Returns what the stream took and its failure, if any.
// Builds that line, line feed included, into `line`.
void BuildLine(LineBuffer& line, const model::ValueList& operands);
void BuildLine(LineBuffer& line, const model::ValueList& operands, const LineProgress& progress);

platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands);
platform::WriteResult PrintLine(const platform::Stream& stream, const model::ValueList& operands,
                                const LineProgress& progress);

}  // namespace render

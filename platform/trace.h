#pragma once

#include <string_view>

#include "platform/stream.h"

namespace platform {

// How much of the stack a failure report shows.
enum class TraceDepth {
  kNone,    // no trace at all
  kSingle,  // the active routines of the tool's own code
  kAll,     // every frame, the language runtime's and the C library's included
};

// Parses a depth setting: "none", "single" or "all"; anything else means kSingle.
TraceDepth ParseTraceDepth(std::string_view setting);

// Writes the trace of the calling thread, innermost first, to `stream`: a header line, then for
// each frame its routine with its arguments and, on the next line after a tab, its source file,
// line and the return address's offset in the routine. `skip` frames above the caller are left
// out. What cannot be known (no debug info) shows as "?".
void WriteTrace(const Stream& stream, TraceDepth depth, int skip);

}  // namespace platform

#pragma once

// What the trace's common part and the system's stack walk share.

#include <cstdint>

#include "platform/stream.h"
#include "platform/trace.h"

namespace platform {

struct FrameLines {
  const Stream* stream;
  TraceDepth depth;
};

// Writes one frame: its routine (from the debug info's `function` name and the enclosing
// `symbol`, either may be null), then a tab, its source file and line and the offset of `pc`
// from `symbol_start` (0 when unknown).
void WriteFrame(const FrameLines& lines, std::uintptr_t pc, const char* file, int line,
                const char* function, const char* symbol, std::uintptr_t symbol_start);

// Calls WriteFrame for each frame of the calling thread, innermost first, leaving out `skip`
// frames above the caller and, unless `lines.depth` is kAll, frames outside the tool's own code.
void WalkFrames(const FrameLines& lines, int skip);

}  // namespace platform

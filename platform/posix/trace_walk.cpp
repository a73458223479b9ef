// Walking the stack on POSIX systems: names, files and lines come from the debug info through
// GCC's backtrace library when it is there, else from the dynamic symbol table.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "platform/trace_frame.h"

#if ORVANE_HAVE_BACKTRACE
#include <backtrace.h>
#else
#include <unwind.h>
#endif

namespace platform {
namespace {

struct Walk {
  const FrameLines* lines;
  const void* own_base;  // load address of the tool's own executable
  int skip;
};

// True for frames of the tool's own code: inside its executable, and when the source file is
// known, one of its own sources rather than a library header inlined into it.
bool IsOwnFrame(const Walk& walk, std::uintptr_t pc, const char* file, const char* symbol) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || info.dli_fbase != walk.own_base) {
    return false;
  }
  if (file != nullptr) {
    return std::strncmp(file, ORVANE_SOURCE_DIR "/", sizeof(ORVANE_SOURCE_DIR)) == 0;
  }
  // Without debug info: names reserved to the implementation (start-up code) are not ours.
  return symbol == nullptr || symbol[0] != '_' || symbol[1] == 'Z';
}

const void* OwnBase() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&WalkFrames), &info) == 0) return nullptr;
  return info.dli_fbase;
}

#if ORVANE_HAVE_BACKTRACE

void IgnoreError(void*, const char*, int) {}

backtrace_state* State() {
  static backtrace_state* state = backtrace_create_state(nullptr, 0, IgnoreError, nullptr);
  return state;
}

struct Symbol {
  const char* name = nullptr;
  std::uintptr_t start = 0;
};

void TakeSymbol(void* data, std::uintptr_t, const char* name, std::uintptr_t start,
                std::uintptr_t) {
  auto* symbol = static_cast<Symbol*>(data);
  symbol->name = name;
  symbol->start = start;
}

int OnFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  const auto& walk = *static_cast<const Walk*>(data);
  if (pc == 0 || pc == static_cast<std::uintptr_t>(-1)) return 0;
  Symbol symbol;
  backtrace_syminfo(State(), pc, TakeSymbol, IgnoreError, &symbol);
  if (walk.lines->depth != TraceDepth::kAll && !IsOwnFrame(walk, pc, file, symbol.name)) return 0;
  WriteFrame(*walk.lines, pc, file, line, function, symbol.name, symbol.start);
  return 0;
}

#else

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<Walk*>(data);
  std::uintptr_t pc = _Unwind_GetIP(context);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  if (pc == 0) return _URC_NO_REASON;
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(pc), &info);
  if (walk->lines->depth != TraceDepth::kAll && !IsOwnFrame(*walk, pc, nullptr, info.dli_sname)) {
    return _URC_NO_REASON;
  }
  WriteFrame(*walk->lines, pc, nullptr, 0, nullptr, info.dli_sname,
             reinterpret_cast<std::uintptr_t>(info.dli_saddr));
  return _URC_NO_REASON;
}

#endif

}  // namespace

void WalkFrames(const FrameLines& lines, int skip) {
  Walk walk{&lines, OwnBase(), skip + 1};  // and one for this routine
#if ORVANE_HAVE_BACKTRACE
  if (State() != nullptr) {
    backtrace_full(State(), walk.skip, OnFrame, IgnoreError, &walk);
  }
#else
  _Unwind_Backtrace(OnFrame, &walk);
#endif
}

}  // namespace platform

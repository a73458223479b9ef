#include "platform/trace.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if ORVANE_HAVE_BACKTRACE
#include <backtrace.h>
#else
#include <unwind.h>
#endif

namespace platform {
namespace {

struct FrameLines {
  const Stream* stream;
  TraceDepth depth;
  const void* own_base;  // load address of the tool's own executable
};

// True for frames of the tool's own code: inside its executable, and when the source file is
// known, one of its own sources rather than a library header inlined into it.
bool IsOwnFrame(const FrameLines& lines, std::uintptr_t pc, const char* file) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || info.dli_fbase != lines.own_base) {
    return false;
  }
  if (file == nullptr) return true;
  return std::strncmp(file, ORVANE_SOURCE_DIR "/", sizeof(ORVANE_SOURCE_DIR)) == 0;
}

// The routine's name with its argument list, demangled where it can be.
std::string RoutineName(const char* name) {
  if (name == nullptr) return "?()";
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled != nullptr ? demangled : name;
  std::free(demangled);
  if (text.find('(') == std::string::npos) text += "()";
  return text;
}

void WriteFrame(const FrameLines& lines, std::uintptr_t pc, const char* file, int line,
                const char* function, std::uintptr_t symbol_start) {
  std::string text = RoutineName(function);
  text += "\n\t";
  text += file != nullptr ? file : "?";
  text += ':';
  text += line > 0 ? std::to_string(line) : "?";
  char offset[32];
  if (symbol_start != 0 && pc >= symbol_start) {
    std::snprintf(offset, sizeof offset, " +0x%jx\n",
                  static_cast<std::uintmax_t>(pc - symbol_start));
  } else {
    std::snprintf(offset, sizeof offset, " +0x?\n");
  }
  text += offset;
  lines.stream->Write(text);
}

const void* OwnBase() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&WriteTrace), &info) == 0) return nullptr;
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
  const auto& lines = *static_cast<const FrameLines*>(data);
  if (pc == 0 || pc == static_cast<std::uintptr_t>(-1)) return 0;
  if (lines.depth != TraceDepth::kAll && !IsOwnFrame(lines, pc, file)) return 0;
  Symbol symbol;
  backtrace_syminfo(State(), pc, TakeSymbol, IgnoreError, &symbol);
  WriteFrame(lines, pc, file, line, function != nullptr ? function : symbol.name, symbol.start);
  return 0;
}

#else

struct Walk {
  const FrameLines* lines;
  int skip;
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<Walk*>(data);
  std::uintptr_t pc = _Unwind_GetIP(context);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  if (pc == 0) return _URC_NO_REASON;
  const FrameLines& lines = *walk->lines;
  if (lines.depth != TraceDepth::kAll && !IsOwnFrame(lines, pc, nullptr)) return _URC_NO_REASON;
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(pc), &info);
  WriteFrame(lines, pc, nullptr, 0, info.dli_sname,
             reinterpret_cast<std::uintptr_t>(info.dli_saddr));
  return _URC_NO_REASON;
}

#endif

}  // namespace

TraceDepth ParseTraceDepth(std::string_view setting) {
  if (setting == "none") return TraceDepth::kNone;
  if (setting == "all") return TraceDepth::kAll;
  return TraceDepth::kSingle;
}

void WriteTrace(const Stream& stream, TraceDepth depth, int skip) {
  if (depth == TraceDepth::kNone) return;
  stream.Write("thread 1 [running]:\n");
  FrameLines lines{&stream, depth, OwnBase()};
#if ORVANE_HAVE_BACKTRACE
  // One more frame for this routine itself.
  if (State() != nullptr) {
    backtrace_full(State(), skip + 1, OnFrame, IgnoreError, &lines);
  }
#else
  Walk walk{&lines, skip + 1};
  _Unwind_Backtrace(OnFrame, &walk);
#endif
}

}  // namespace platform

#include "platform/trace.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
bool IsOwnFrame(const FrameLines& lines, std::uintptr_t pc, const char* file, const char* symbol) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || info.dli_fbase != lines.own_base) {
    return false;
  }
  if (file != nullptr) {
    return std::strncmp(file, ORVANE_SOURCE_DIR "/", sizeof(ORVANE_SOURCE_DIR)) == 0;
  }
  // Without debug info: names reserved to the implementation (start-up code) are not ours.
  return symbol == nullptr || symbol[0] != '_' || symbol[1] == 'Z';
}

// Where the argument list of a demangled name begins: the first parenthesis outside template
// arguments that does not open "(anonymous namespace)", a part of a scope.
std::size_t ArgumentListStart(std::string_view name) {
  constexpr std::string_view kAnonymous = "(anonymous namespace)";
  int template_depth = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    char c = name[at];
    if (c == '<') {
      ++template_depth;
    } else if (c == '>') {
      --template_depth;
    } else if (c == '(' && template_depth == 0) {
      if (name.substr(at).starts_with(kAnonymous)) {
        at += kAnonymous.size() - 1;
      } else if (name.substr(0, at).ends_with("operator") && name.substr(at).starts_with("()")) {
        ++at;  // the name of the call operator, not its arguments
      } else {
        return at;
      }
    }
  }
  return std::string_view::npos;
}

std::string Demangled(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && demangled != nullptr ? demangled : name;
  std::free(demangled);
  return text;
}

// The routine's qualified name with its argument list. Debug info names the routine (inlined ones
// too) but without its scope or arguments; the symbol of the enclosing function has both, and is
// used when it is that same routine.
std::string RoutineName(const char* function, const char* symbol) {
  if (function == nullptr && symbol == nullptr) return "?()";
  if (symbol != nullptr) {
    std::string full = Demangled(symbol);
    std::size_t open = ArgumentListStart(full);
    if (function == nullptr) return open == std::string::npos ? full + "()" : full;
    std::string_view name = function;
    std::string_view qualified = std::string_view(full).substr(0, open);
    if (qualified == name ||
        (qualified.size() > name.size() && qualified.ends_with(name) &&
         qualified.substr(0, qualified.size() - name.size()).ends_with("::"))) {
      return open == std::string::npos ? full + "()" : full;
    }
  }
  std::string text = Demangled(function);
  if (ArgumentListStart(text) == std::string::npos) text += "()";
  return text;
}

void WriteFrame(const FrameLines& lines, std::uintptr_t pc, const char* file, int line,
                const char* function, const char* symbol, std::uintptr_t symbol_start) {
  std::string text = RoutineName(function, symbol);
  text += "\n\t";
  text += file != nullptr ? file : "?";
  text += ':';
  text += line > 0 ? std::to_string(line) : "?";
  text += " +0x";
  if (symbol_start != 0 && pc >= symbol_start) {
    char offset[2 * sizeof(std::uintptr_t)];
    text.append(offset, std::to_chars(offset, offset + sizeof offset, pc - symbol_start, 16).ptr);
  } else {
    text += '?';
  }
  text += '\n';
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
  Symbol symbol;
  backtrace_syminfo(State(), pc, TakeSymbol, IgnoreError, &symbol);
  if (lines.depth != TraceDepth::kAll && !IsOwnFrame(lines, pc, file, symbol.name)) return 0;
  WriteFrame(lines, pc, file, line, function, symbol.name, symbol.start);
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
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(pc), &info);
  if (lines.depth != TraceDepth::kAll && !IsOwnFrame(lines, pc, nullptr, info.dli_sname)) {
    return _URC_NO_REASON;
  }
  WriteFrame(lines, pc, nullptr, 0, nullptr, info.dli_sname,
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

#include "platform/trace.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/trace_frame.h"

namespace platform {
namespace {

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
  // The compiler's specialised copies of a routine carry suffixes such as "[clone .isra.0]" or
  // "[clone .cold]"; the routine is still the same one.
  constexpr std::string_view kClone = " [clone ";
  for (std::size_t clone = text.rfind(kClone); clone != std::string::npos && text.ends_with(']');
       clone = text.rfind(kClone)) {
    text.erase(clone);
  }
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

}  // namespace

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

TraceDepth ParseTraceDepth(std::string_view setting) {
  if (setting == "none") return TraceDepth::kNone;
  if (setting == "all") return TraceDepth::kAll;
  return TraceDepth::kSingle;
}

void WriteTrace(const Stream& stream, TraceDepth depth, int skip) {
  if (depth == TraceDepth::kNone) return;
  stream.Write("thread 1 [running]:\n");
  // One more frame for this routine itself.
  WalkFrames(FrameLines{&stream, depth}, skip + 1);
}

}  // namespace platform

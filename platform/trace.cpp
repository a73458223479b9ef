#include "platform/trace.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/trace_frame.h"

namespace platform {
namespace {

// One frame's two lines, built in place: the trace is also written when memory has run out, so
// nothing of it goes through operator new. A name too long for the buffer is cut short.
class FrameText {
 public:
  void Append(std::string_view text) {
    std::size_t taken = std::min(text.size(), sizeof bytes_ - size_);
    std::memcpy(bytes_ + size_, text.data(), taken);
    size_ += taken;
  }
  void AppendNumber(std::uintptr_t number, int base) {
    char digits[2 * sizeof number + 1];
    Append(std::string_view(digits, static_cast<std::size_t>(
                                        std::to_chars(digits, digits + sizeof digits, number, base).ptr -
                                        digits)));
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[4096] = {};
  std::size_t size_ = 0;
};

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

// A routine's name in source form. The demangler takes its memory from malloc, never from
// operator new; when it gets none, the name stays as the linker knows it.
class Demangled {
 public:
  explicit Demangled(const char* name) {
    int status = 0;
    owned_ = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    text_ = status == 0 && owned_ != nullptr ? owned_ : name;
    // The compiler's specialised copies of a routine carry suffixes such as "[clone .isra.0]" or
    // "[clone .cold]"; the routine is still the same one.
    constexpr std::string_view kClone = " [clone ";
    for (std::size_t clone = text_.rfind(kClone);
         clone != std::string_view::npos && text_.ends_with(']'); clone = text_.rfind(kClone)) {
      text_ = text_.substr(0, clone);
    }
  }
  ~Demangled() { std::free(owned_); }
  Demangled(const Demangled&) = delete;
  Demangled& operator=(const Demangled&) = delete;
  Demangled(Demangled&&) = delete;
  Demangled& operator=(Demangled&&) = delete;

  std::string_view text() const { return text_; }

 private:
  char* owned_ = nullptr;
  std::string_view text_;
};

// Appends `name` with an empty argument list when it has none.
void AppendCallable(FrameText& out, std::string_view name) {
  out.Append(name);
  if (ArgumentListStart(name) == std::string_view::npos) out.Append("()");
}

// The routine's qualified name with its argument list. Debug info names the routine (inlined ones
// too) but without its scope or arguments; the symbol of the enclosing function has both, and is
// used when it is that same routine.
void AppendRoutineName(FrameText& out, const char* function, const char* symbol) {
  if (function == nullptr && symbol == nullptr) {
    out.Append("?()");
    return;
  }
  if (symbol != nullptr) {
    Demangled full(symbol);
    std::string_view qualified = full.text().substr(0, ArgumentListStart(full.text()));
    std::string_view name = function != nullptr ? function : qualified;
    if (qualified == name ||
        (qualified.size() > name.size() && qualified.ends_with(name) &&
         qualified.substr(0, qualified.size() - name.size()).ends_with("::"))) {
      AppendCallable(out, full.text());
      return;
    }
  }
  Demangled text(function);
  AppendCallable(out, text.text());
}

}  // namespace

void WriteFrame(const FrameLines& lines, std::uintptr_t pc, const char* file, int line,
                const char* function, const char* symbol, std::uintptr_t symbol_start) {
  FrameText text;
  AppendRoutineName(text, function, symbol);
  text.Append("\n\t");
  text.Append(file != nullptr ? file : "?");
  text.Append(":");
  if (line > 0) {
    text.AppendNumber(static_cast<std::uintptr_t>(line), 10);
  } else {
    text.Append("?");
  }
  text.Append(" +0x");
  if (symbol_start != 0 && pc >= symbol_start) {
    text.AppendNumber(pc - symbol_start, 16);
  } else {
    text.Append("?");
  }
  text.Append("\n");
  lines.stream->Write(text.view());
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

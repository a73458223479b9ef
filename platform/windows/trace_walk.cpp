// Walking the stack on Windows: frames come from the unwinder, routine names from the symbol
// table the executable carries (see own_symbols.h). Files and lines are not known.
#include <windows.h>

#include <unwind.h>

#include <cstdint>

#include "platform/trace_frame.h"
#include "platform/windows/own_symbols.h"

namespace platform {
namespace {

struct Walk {
  const FrameLines* lines;
  HMODULE own_module;
  const OwnSymbols* symbols;
  int skip;
};

HMODULE ModuleAt(std::uintptr_t pc) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(pc), &module) == 0) {
    return nullptr;
  }
  return module;
}

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<Walk*>(data);
  std::uintptr_t pc = _Unwind_GetIP(context);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  if (pc == 0) return _URC_NO_REASON;
  const bool own_module = ModuleAt(pc) == walk->own_module;
  const OwnSymbol symbol =
      own_module ? walk->symbols->Find(pc - 1) : OwnSymbol{};  // pc - 1: inside the call
  if (walk->lines->depth != TraceDepth::kAll && !(own_module && symbol.is_own_code)) {
    return _URC_NO_REASON;
  }
  WriteFrame(*walk->lines, pc, nullptr, 0, nullptr, symbol.name, symbol.start);
  return _URC_NO_REASON;
}

}  // namespace

void WalkFrames(const FrameLines& lines, int skip) {
  const OwnSymbols symbols;
  Walk walk{&lines, GetModuleHandleW(nullptr), &symbols, skip + 1};  // and one for this routine
  _Unwind_Backtrace(OnFrame, &walk);
}

}  // namespace platform

// Walking the stack on POSIX systems. The return addresses are gathered first, on the stack the
// failure happened on; naming them (routines, files and lines from the debug info through GCC's
// backtrace library, else the dynamic symbol table) then runs on a stack of its own, so that a
// report still comes out when the process was given a very small stack. A return address that
// cannot be named still gets its frame, with "?" for what is not known.
#include <limits.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/trace_frame.h"

#if ORVANE_HAVE_BACKTRACE
#include <backtrace.h>
#else
#include <dlfcn.h>
#endif

// The address sanitizer follows the stack through a switch of contexts only in part, and says so
// on standard error: its builds name the frames where they are.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace platform {
namespace {

// The source files of the tool are compiled with their paths relative to the source tree and
// this prefix; files of the system's headers and libraries keep absolute paths.
constexpr std::string_view kOwnFilePrefix = "./";

constexpr int kMostFrames = 128;

struct Walk {
  const FrameLines* lines = nullptr;
  int skip = 0;
  int count = 0;
  std::uintptr_t pcs[kMostFrames] = {};
};

// The address range of the executable's own loaded code; frames outside it belong to shared
// libraries.
struct CodeRange {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

int TakeExecutableRange(dl_phdr_info* info, std::size_t, void* data) {
  auto* range = static_cast<CodeRange*>(data);
  // The executable comes first.
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    std::uintptr_t end = begin + header.p_memsz;
    if (range->end == 0 || begin < range->begin) range->begin = begin;
    if (end > range->end) range->end = end;
  }
  return 1;
}

const CodeRange& ExecutableCode() {
  static const CodeRange range = [] {
    CodeRange found;
    dl_iterate_phdr(TakeExecutableRange, &found);
    return found;
  }();
  return range;
}

bool InExecutable(std::uintptr_t pc) {
  const CodeRange& code = ExecutableCode();
  return pc >= code.begin && pc < code.end;
}

// Names reserved to the implementation (start-up code, the C library) are not the tool's; its
// own routines are either plain C++ names or mangled ones.
bool IsOwnSymbolName(const char* symbol) {
  return symbol == nullptr || symbol[0] != '_' || symbol[1] == 'Z';
}

// Gathers return addresses, innermost first. Like the backtrace library, each is moved back into
// the call instruction, so that it names the line of the call.
_Unwind_Reason_Code TakeFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<Walk*>(data);
  int before_instruction = 0;
  std::uintptr_t pc = _Unwind_GetIPInfo(context, &before_instruction);
  if (walk->skip > 0) {
    --walk->skip;
    return _URC_NO_REASON;
  }
  if (pc == 0) return _URC_NO_REASON;
  if (before_instruction == 0) --pc;
  walk->pcs[walk->count++] = pc;
  return walk->count == kMostFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

#if ORVANE_HAVE_BACKTRACE

void IgnoreError(void*, const char*, int) {}

// The file the backtrace library reads the executable's debug info and symbols from. It opens
// /proc/self/exe by itself; where that is missing (a chroot or a container without /proc) or
// unreadable, the path the kernel was handed when it started the process stands in, made
// absolute against the working directory, which the run never changes. It is built in room
// mapped with the trace's stacks: no memory may be asked for here.
constexpr std::size_t kPathRoomSize = PATH_MAX;
char* executable_path = nullptr;

const char* ExecutableFile() {
  if (access("/proc/self/exe", R_OK) == 0) return nullptr;
  const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (started == nullptr || started[0] == '\0') return nullptr;
  const std::size_t length = std::strlen(started);
  if (started[0] == '/' || getcwd(executable_path, kPathRoomSize) == nullptr) return started;
  std::size_t at = std::strlen(executable_path);
  if (at + 1 + length >= kPathRoomSize) return started;
  if (at == 0 || executable_path[at - 1] != '/') executable_path[at++] = '/';
  std::memcpy(executable_path + at, started, length + 1);
  return executable_path;
}

backtrace_state* State() {
  static backtrace_state* state = backtrace_create_state(ExecutableFile(), 0, IgnoreError, nullptr);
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

// Whether the executable carries debug info, known from the frames named so far: the walk starts
// in the tool's own code, so the first frame has a source file exactly when there is debug info.
bool files_seen = false;

// True for frames of the tool's own code: inside its executable and, when the executable has
// debug info, from one of its own source files rather than a library's header inlined into it or
// a library linked into the executable.
bool IsOwnFrame(std::uintptr_t pc, const char* file, const char* symbol) {
  if (!InExecutable(pc)) return false;
  if (file != nullptr) return std::string_view(file).starts_with(kOwnFilePrefix);
  return !files_seen && IsOwnSymbolName(symbol);
}

struct Naming {
  FrameLines lines{};
  bool named = false;  // whether the library gave the address being named any frame
};

int OnFrame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
  auto& naming = *static_cast<Naming*>(data);
  naming.named = true;
  const FrameLines& lines = naming.lines;
  if (file != nullptr) files_seen = true;
  Symbol symbol;
  backtrace_syminfo(State(), pc, TakeSymbol, IgnoreError, &symbol);
  if (lines.depth != TraceDepth::kAll && !IsOwnFrame(pc, file, symbol.name)) return 0;
  // The tool's own files are shown relative to the source tree (clang's debug info joins the
  // mapped build and source directories into "././").
  while (file != nullptr && std::string_view(file).starts_with(kOwnFilePrefix)) {
    file += kOwnFilePrefix.size();
  }
  WriteFrame(lines, pc, file, line, function, symbol.name, symbol.start);
  return 0;
}

// Without the executable's file (or its debug info and symbols) the library names nothing: the
// address gets its frame all the same, every part of it unknown.
void NameFrames(const Walk& walk) {
  backtrace_state* state = State();
  for (int i = 0; i < walk.count; ++i) {
    const std::uintptr_t pc = walk.pcs[i];
    Naming naming{*walk.lines};
    if (state != nullptr) backtrace_pcinfo(state, pc, OnFrame, IgnoreError, &naming);
    if (naming.named) continue;
    if (naming.lines.depth != TraceDepth::kAll && !IsOwnFrame(pc, nullptr, nullptr)) continue;
    WriteFrame(naming.lines, pc, nullptr, 0, nullptr, nullptr, 0);
  }
}

#else

void NameFrames(const Walk& walk) {
  for (int i = 0; i < walk.count; ++i) {
    std::uintptr_t pc = walk.pcs[i];
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(pc), &info);
    if (walk.lines->depth != TraceDepth::kAll &&
        !(InExecutable(pc) && IsOwnSymbolName(info.dli_sname))) {
      continue;
    }
    WriteFrame(*walk.lines, pc, nullptr, 0, nullptr, info.dli_sname,
               reinterpret_cast<std::uintptr_t>(info.dli_saddr));
  }
}

#endif

// Naming runs on a stack of its own: reading debug info and demangling take more than a small
// stack may have left (about 15 KiB for the release build's traces). A fault handler needs one
// too. Both (and the room for the executable's path) are mapped when a trace is made rather than
// kept in the executable's zero-filled data, which counts against a data-segment limit from the
// start: so the program still starts under the tightest limits, and when the stacks cannot be
// had the trace stops after its header.
constexpr std::size_t kNamingStackSize = std::size_t{64} << 10;
constexpr std::size_t kFaultStackSize = std::size_t{16} << 10;
unsigned char* naming_stack = nullptr;
ucontext_t caller_context;
ucontext_t naming_context;
const Walk* walk_to_name = nullptr;

void NameFramesOnOwnStack() {
  NameFrames(*walk_to_name);
}

void NameFramesAside(const Walk& walk) {
  if constexpr (kAddressSanitizer) {
    NameFrames(walk);
    return;
  }
  walk_to_name = &walk;
  if (getcontext(&naming_context) != 0) return;
  naming_context.uc_stack.ss_sp = naming_stack;
  naming_context.uc_stack.ss_size = kNamingStackSize;
  naming_context.uc_link = &caller_context;
  makecontext(&naming_context, NameFramesOnOwnStack, 0);
  swapcontext(&caller_context, &naming_context);
}

// A fault while the trace is made (the stack the failure happened on may have no room left even
// for the unwinder) cuts the trace short instead of ending the process by a signal: the handler
// runs on a stack of its own and jumps back to the start of the walk, which then returns.
unsigned char* fault_stack = nullptr;
sigjmp_buf fault_return;

void ReturnFromFault(int) {
  siglongjmp(fault_return, 1);
}

class FaultGuard {
 public:
  FaultGuard() {
    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = kFaultStackSize;
    armed_ = sigaltstack(&alternate, &previous_stack_) == 0;
    if (!armed_) return;
    struct sigaction action{};
    action.sa_handler = ReturnFromFault;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_segv_);
    sigaction(SIGBUS, &action, &previous_bus_);
  }
  ~FaultGuard() {
    if (!armed_) return;
    sigaction(SIGSEGV, &previous_segv_, nullptr);
    sigaction(SIGBUS, &previous_bus_, nullptr);
    sigaltstack(&previous_stack_, nullptr);
  }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
  FaultGuard(FaultGuard&&) = delete;
  FaultGuard& operator=(FaultGuard&&) = delete;

 private:
  bool armed_ = false;
  stack_t previous_stack_{};
  struct sigaction previous_segv_{};
  struct sigaction previous_bus_{};
};

}  // namespace

void WalkFrames(const FrameLines& lines, int skip) {
  static Walk walk;
  walk = Walk{};
  walk.lines = &lines;
  walk.skip = skip + 1;  // and one for this routine
  if (naming_stack == nullptr) {
    void* stacks = mmap(nullptr, kNamingStackSize + kFaultStackSize + kPathRoomSize,
                        PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stacks == MAP_FAILED) return;
    naming_stack = static_cast<unsigned char*>(stacks);
    fault_stack = naming_stack + kNamingStackSize;
    executable_path = reinterpret_cast<char*>(fault_stack + kFaultStackSize);
  }
  FaultGuard guard;
  if (sigsetjmp(fault_return, 1) != 0) return;
  _Unwind_Backtrace(TakeFrame, &walk);
  NameFramesAside(walk);
}

}  // namespace platform

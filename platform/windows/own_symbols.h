#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A routine of the executable: its mangled name, where it starts, and whether it is the tool's
// own code rather than the language runtime's linked in beside it.
struct OwnSymbol {
  const char* name = nullptr;
  std::uintptr_t start = 0;
  bool is_own_code = false;
};

// The routines named in the symbol table the executable file carries (the linker keeps it unless
// the file is stripped), read from the file when a trace is written.
class OwnSymbols {
 public:
  OwnSymbols();

  // The routine holding the address `pc`, or an empty symbol when none is known.
  OwnSymbol Find(std::uintptr_t pc) const;

 private:
  struct Entry {
    std::uintptr_t start;
    std::string name;
  };
  std::vector<Entry> entries_;  // by start address
};

}  // namespace platform

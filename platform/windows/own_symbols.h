#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A routine of the executable: its mangled name, where it starts, and whether it is the tool's
// own code rather than the language runtime's linked in beside it.
struct OwnSymbol {
  const char* name = nullptr;
  std::uintptr_t start = 0;
  bool is_own_code = false;
};

// Memory taken straight from the process heap, for the trace: it is written when memory has run
// out, so nothing of it goes through operator new, and what it cannot get it goes without.
class HeapBytes {
 public:
  explicit HeapBytes(std::size_t size);
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  HeapBytes(HeapBytes&&) = delete;
  HeapBytes& operator=(HeapBytes&&) = delete;
  ~HeapBytes();

  char* data() const { return data_; }  // nullptr when the heap had no room
  std::size_t size() const { return data_ != nullptr ? size_ : 0; }

 private:
  char* data_;
  std::size_t size_;
};

// The routines named in the symbol table the executable file carries (the linker keeps it unless
// the file is stripped), read from the file when a trace is written. Where memory for them is
// short, none are known.
class OwnSymbols {
 public:
  OwnSymbols();
  OwnSymbols(const OwnSymbols&) = delete;
  OwnSymbols& operator=(const OwnSymbols&) = delete;
  OwnSymbols(OwnSymbols&&) = delete;
  OwnSymbols& operator=(OwnSymbols&&) = delete;
  ~OwnSymbols();

  // The routine holding the address `pc`, or an empty symbol when none is known.
  OwnSymbol Find(std::uintptr_t pc) const;

 private:
  struct Entry {
    std::uintptr_t start;
    const char* long_name;  // in the string table, or nullptr: the name is short_name
    char short_name[9];
    const char* name() const { return long_name != nullptr ? long_name : short_name; }
  };
  char* strings_ = nullptr;   // the string table, from the process heap
  Entry* entries_ = nullptr;  // by start address, from the process heap
  std::size_t count_ = 0;
};

}  // namespace platform

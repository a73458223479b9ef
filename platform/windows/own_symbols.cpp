/*
 * Loads the symbol table from the running executable's file and finds the routine name for a code
 * address. The constructor does all the reading: it checks the headers, reads symbols and strings,
 * keeps the named symbols of executable sections and sorts them by address. Find then only
 * searches that array. When a read or an allocation fails, the count stays zero and Find returns
 * an empty symbol.
 */
#include "platform/windows/own_symbols.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// Reads `size` bytes at `offset` of `file`; false when the file holds fewer.
bool ReadAt(HANDLE file, std::uint64_t offset, void* into, std::size_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) == 0) return false;
  auto* bytes = static_cast<char*>(into);
  // One ReadFile may deliver less than asked, so the loop goes on; success with zero bytes means
  // the end of the file.
  while (size > 0) {
    DWORD got = 0;
    if (ReadFile(file, bytes, static_cast<DWORD>(size), &got, nullptr) == 0 || got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
  }
  return true;
}

// Copies instead of casting because fields can be unaligned: the second 18-byte record has its
// value at offset 26.
template <typename T>
T Load(const char* bytes) {
  T value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The tool's own routines are those of its namespaces, its file-local helpers and main; the rest
// (the C++ and C runtimes, start-up code) is linked in beside them.
bool IsOwnName(std::string_view name) {
  if (name == "main") return true;
  if (name.starts_with("_ZZN")) {
    name.remove_prefix(4);  // an entity local to a routine (a lambda): judged by that routine
  } else if (name.starts_with("_ZN")) {
    name.remove_prefix(3);
  } else {
    return false;
  }
  // Qualifiers of a member function stand before its scope: "_ZNK8platform..." has lost "_ZN" by
  // now and loses "K" here, which leaves "8platform".
  while (!name.empty() && (name[0] == 'r' || name[0] == 'V' || name[0] == 'K')) {
    name.remove_prefix(1);
  }
  if (!name.empty() && (name[0] == 'R' || name[0] == 'O')) name.remove_prefix(1);
  // The length in front makes the match exact: "6render" does not match a scope mangled as
  // "8renderer".
  for (std::string_view scope : {"8platform", "6reader", "5model", "6render", "12_GLOBAL__N_1"}) {
    if (name.starts_with(scope)) return true;
  }
  return false;
}

constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr DWORD kExecutable = IMAGE_SCN_MEM_EXECUTE;

}  // namespace

// Asks for at least one byte, so that null means failure even for size 0.
HeapBytes::HeapBytes(std::size_t size)
    : data_(static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size))),
      size_(size) {}

HeapBytes::~HeapBytes() {
  if (data_ != nullptr) HeapFree(GetProcessHeap(), 0, data_);
}

OwnSymbols::OwnSymbols() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length equal to the buffer's means that the path was cut short.
  if (length == 0 || length == MAX_PATH) return;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));

  char header[4096];
  // By section number - 1; 0 for data sections. The section headers lie within `header`.
  std::uint32_t section_addresses[sizeof header / kSectionHeaderSize] = {};
  std::size_t section_count = 0;
  std::uint32_t symbol_count = 0;
  std::uint32_t symbol_table_at = 0;
  std::uint32_t strings_size = 0;
  bool read = ReadAt(file, 0, header, sizeof header);
  if (read) {
    const auto pe_at = Load<std::uint32_t>(header + 0x3C);
    // 24 bytes are the signature and the COFF header after it, so the header fields loaded below
    // stay inside the buffer.
    if (pe_at > sizeof header - 24 || std::memcmp(header + pe_at, "PE\0\0", 4) != 0) read = false;
    if (read) {
      const char* coff = header + pe_at + 4;
      section_count = Load<std::uint16_t>(coff + 2);
      symbol_table_at = Load<std::uint32_t>(coff + 8);
      symbol_count = Load<std::uint32_t>(coff + 12);
      const auto optional_size = Load<std::uint16_t>(coff + 16);
      const std::size_t sections_at = pe_at + 24 + optional_size;
      // Also bounds section_addresses: at 40 bytes a header, at most 102 fit in 4096 bytes, which
      // is the array's size.
      if (symbol_table_at == 0 ||
          sections_at + section_count * kSectionHeaderSize > sizeof header) {
        read = false;
      }
      for (std::size_t i = 0; read && i < section_count; ++i) {
        const char* section = header + sections_at + i * kSectionHeaderSize;
        const bool executable = (Load<std::uint32_t>(section + 36) & kExecutable) != 0;
        section_addresses[i] = executable ? Load<std::uint32_t>(section + 12) : 0;
      }
    }
  }
  // The string table follows the last symbol record directly and begins with its own four-byte
  // size.
  const std::uint64_t strings_at = symbol_table_at + std::uint64_t{symbol_count} * kSymbolSize;
  HeapBytes symbols(read ? std::size_t{symbol_count} * kSymbolSize : 0);
  read = read && symbols.data() != nullptr &&
         ReadAt(file, symbol_table_at, symbols.data(), symbols.size()) &&
         ReadAt(file, strings_at, &strings_size, sizeof strings_size) && strings_size >= 4;
  if (read) {
    // One byte more, a NUL, so that the last name ends even in a damaged table.
    strings_ = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, std::size_t{strings_size} + 1));
    entries_ = static_cast<Entry*>(
        HeapAlloc(GetProcessHeap(), 0, std::size_t{symbol_count} * sizeof(Entry) + 1));
    // Read again from its start, size field included, because name offsets count from there.
    read = strings_ != nullptr && entries_ != nullptr &&
           ReadAt(file, strings_at, strings_, strings_size);
    if (strings_ != nullptr) strings_[strings_size] = '\0';
  }
  // Nothing returns between opening the file and this line, so the handle is closed on failure
  // too.
  CloseHandle(file);
  if (!read) return;

  for (std::size_t at = 0; at + kSymbolSize <= symbols.size();) {
    const char* symbol = symbols.data() + at;
    const auto value = Load<std::uint32_t>(symbol + 8);
    const auto section = Load<std::int16_t>(symbol + 12);
    const auto storage_class = static_cast<std::uint8_t>(symbol[16]);
    const auto aux_count = static_cast<std::uint8_t>(symbol[17]);
    // Auxiliary records have another layout and must not be read as symbols: with one of them,
    // `at` moves 36 bytes.
    at += kSymbolSize * (1 + std::size_t{aux_count});
    // Numbers start at 1; zero and negative ones mark symbols that lie in no section.
    if (section <= 0 || static_cast<std::size_t>(section) > section_count) continue;
    const std::uint32_t section_address = section_addresses[static_cast<std::size_t>(section) - 1];
    if (section_address == 0) continue;
    if (storage_class != IMAGE_SYM_CLASS_EXTERNAL && storage_class != IMAGE_SYM_CLASS_STATIC) {
      continue;
    }
    Entry entry{base + section_address + value, nullptr, {}};
    // Four zero bytes mean that the name is in the string table, at the offset in the next four;
    // otherwise it stands in the record itself.
    if (Load<std::uint32_t>(symbol) == 0) {
      const auto offset = Load<std::uint32_t>(symbol + 4);
      if (offset >= strings_size) continue;
      entry.long_name = strings_ + offset;  // the table's strings end in a NUL, the last one too
    } else {
      // A name of eight characters has no NUL in the record; the zeroed ninth byte of short_name
      // ends it.
      std::memcpy(entry.short_name, symbol, strnlen(symbol, 8));
    }
    const char* name = entry.name();
    if (name[0] == '\0' || name[0] == '.') continue;  // section and file names
    // Cannot overrun: entries_ has room for symbol_count entries and a record adds at most one.
    entries_[count_++] = entry;
  }
  // Find's binary search needs this order. Symbols that share a start end up in no fixed order.
  std::sort(entries_, entries_ + count_,
            [](const Entry& a, const Entry& b) { return a.start < b.start; });
}

OwnSymbols::~OwnSymbols() {
  if (strings_ != nullptr) HeapFree(GetProcessHeap(), 0, strings_);
  if (entries_ != nullptr) HeapFree(GetProcessHeap(), 0, entries_);
}

OwnSymbol OwnSymbols::Find(std::uintptr_t pc) const {
  const Entry* const first = entries_;
  // Entries have no end, so the last start at or below `pc` wins: with starts 0x1000 and 0x2000,
  // 0x1FFF gives the first and 0x2000 the second.
  const Entry* const after = std::upper_bound(
      first, first + count_, pc, [](std::uintptr_t at, const Entry& e) { return at < e.start; });
  if (after == first) return {};
  const Entry& entry = *(after - 1);
  // The name points into memory of this object and must not be used after its destruction.
  return {entry.name(), entry.start, IsOwnName(entry.name())};
}

}  // namespace platform

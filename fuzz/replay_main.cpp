// Runs a fuzz target over files and directories of inputs (its seed corpus), so that the normal
// build exercises every target without the fuzzer's runtime. Every path given must be there and
// yield inputs: a path that is missing, unreadable or an empty directory fails the replay, so
// that a moved corpus is noticed instead of replaying nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the target over one file; false when the file cannot be read.
bool RunFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

int Refuse(const char* what, const fs::path& path, const std::error_code& error = {}) {
  if (error) {
    std::fprintf(stderr, "replay: %s: %s (%s)\n", what, path.string().c_str(),
                 error.message().c_str());
  } else {
    std::fprintf(stderr, "replay: %s: %s\n", what, path.string().c_str());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-DIRECTORY...\n", argv[0]);
    return 2;
  }
  std::size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
      std::size_t found = 0;
      for (fs::directory_iterator entry(path, error), end; !error && entry != end;
           entry.increment(error)) {
        const bool regular = entry->is_regular_file(error);
        if (error) break;
        if (!regular) continue;
        if (!RunFile(entry->path())) return Refuse("cannot read input", entry->path());
        ++found;
      }
      if (error) return Refuse("cannot list input directory", path, error);
      if (found == 0) return Refuse("no inputs in directory", path);
      inputs += found;
    } else if (fs::is_regular_file(status)) {
      if (!RunFile(path)) return Refuse("cannot read input", path);
      ++inputs;
    } else {
      return Refuse("input path missing or not a file or directory", path, error);
    }
  }
  std::printf("%zu inputs replayed\n", inputs);
  return 0;
}

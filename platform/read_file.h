#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/growable_block.h"

namespace platform {

// Reading a file failed: the operation that failed ("open" or "read"), the file name as given
// and the system's error code.
struct ReadFailure {
  std::string Operation;
  std::string FileName;
  int SystemError = 0;

  // "<Operation> <FileName>: <the system's description of the error>"
  std::string Text() const;
};

// The whole content of a file, in one block of memory owned by this object.
class FileBytes {
 public:
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  // Gives the memory back early, once nothing refers to the bytes any more.
  void Release() { bytes_.Release(); }
  // Gives back what memory it can under the bytes before `position`, once nothing refers to them
  // any more; the bytes from `position` on stay.
  void ReleaseBefore(const char* position) {
    if (position > bytes_.data() && position <= bytes_.data() + bytes_.size()) {
      bytes_.ReleaseBefore(static_cast<std::size_t>(position - bytes_.data()));
    }
  }

 private:
  friend bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure);

  // Filling while the file is read: room for the size the file reports and one byte more (so a
  // right guess reaches the end without growing); Free() is the room after the bytes read so far,
  // the block grown first when it is full; Took(n) counts n more bytes read into it.
  void StartFilling(std::size_t expected) {
    bytes_.Release();
    bytes_.ReserveExactly(expected + 1);
  }
  std::span<char> Free() {
    char* const free = bytes_.Reserve(1);
    return {free, bytes_.capacity() - bytes_.size()};
  }
  void Took(std::size_t count) { bytes_.Commit(count); }

  GrowableBlock<char> bytes_;
};

// Reads all of the file `name` (relative to the working directory) into `bytes`; on failure fills
// `failure` and returns false. Reaching the end of the file is not a failure: an empty file gives
// no bytes.
bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure);

}  // namespace platform

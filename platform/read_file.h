#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>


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
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { Release(); }

  std::string_view view() const { return {data_, size_}; }
  // Gives the memory back early, once nothing refers to the bytes any more.
  void Release();
  // Gives back what memory it can under the bytes before `position`, once nothing refers to them
  // any more; the bytes from `position` on stay.
  void ReleaseBefore(const char* position);
  // Whether ReleaseBefore has given back any: the bytes before it are then gone.
  bool GaveBack() const { return released_ != 0; }

 private:
  friend bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure);

  // Filling while the file is read: room for the size the file reports and one byte more (so a
  // right guess reaches the end without growing); Free() is the room after the bytes read so far,
  // the block grown first when it is full; Took(n) counts n more bytes read into it.
  void StartFilling(std::size_t expected);
  std::span<char> Free();
  void Took(std::size_t count) { size_ += count; }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t released_ = 0;  // the front of the memory already given back
};

// Reads all of the file `name` (relative to the working directory) into `bytes`; on failure fills
// `failure` and returns false. Reaching the end of the file is not a failure: an empty file gives
// no bytes.
bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure);

}  // namespace platform

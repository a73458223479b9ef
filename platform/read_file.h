#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/thread.h"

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
  friend class FileArrival;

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

// A file read on a second thread while the caller already reads what has arrived of it: its
// last few KiB first, then from the front on. The caller's FileBytes holds the size the file
// reported from the start; bytes that have not arrived read as zeros.
class FileArrival {
 public:
  FileArrival() = default;
  FileArrival(const FileArrival&) = delete;
  FileArrival& operator=(const FileArrival&) = delete;
  FileArrival(FileArrival&&) = delete;
  FileArrival& operator=(FileArrival&&) = delete;
  // Waits for the reading thread, if it still runs.
  ~FileArrival() { Wait(); }

  // When `name` is a regular file of at least `from` bytes and a second thread can be had:
  // starts reading it into `bytes` (which must outlive the reading) and returns true. Otherwise
  // returns false having started nothing, a file that cannot be opened included: the caller reads
  // it with ReadWholeFile, which reports why.
  bool Start(const char* name, std::size_t from, FileBytes& bytes);

  // The part at the end that arrives before the rest.
  std::size_t TailSize() const { return tail_; }
  // Waits until the bytes before `position` have arrived (the tail aside), or the reading has
  // ended; returns how many have arrived from the front: all of them once it has ended, well or
  // not (Finish tells which).
  std::size_t WaitFor(std::size_t position);

  // Waits for the reading to end. Returns true when the bytes hold the whole file: it read them
  // all and then found the end. Otherwise returns false, with `failure` set when a read failed
  // and its SystemError left 0 when the file's size changed while it was read.
  bool Finish(ReadFailure& failure);

 private:
  static void Run(void* self);
  void Read();
  void Wait();

  int descriptor_ = -1;
  const char* name_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t tail_ = 0;
  std::atomic<std::size_t> arrived_{0};
  // Set by the reading thread before it ends, read after it has.
  int error_ = 0;
  const char* failed_operation_ = nullptr;
  bool changed_ = false;
  Thread thread_;
};

}  // namespace platform

#include <windows.h>

#include <span>
#include <utility>

#include "platform/read_file.h"

namespace platform {
namespace {

bool Fail(const char* operation, const char* name, DWORD error, ReadFailure& failure) {
  failure.Operation = operation;
  failure.FileName = name;
  failure.SystemError = static_cast<int>(error);
  return false;
}

// One request reads at most this much (the system counts a request's bytes in 32 bits).
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;

HANDLE OpenForReading(const char* name, DWORD flags) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool IsDirectory(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens `name` for reading. A directory of that name is refused as a file but opens as a
// directory, and then it is the first read that fails, as on other systems. Only a directory is
// opened that way: a file the caller may not read stays refused.
HANDLE Open(const char* name, DWORD& error) {
  HANDLE file = OpenForReading(name, FILE_FLAG_SEQUENTIAL_SCAN);
  if (file != INVALID_HANDLE_VALUE) return file;
  error = GetLastError();
  if (error != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
  HANDLE directory = OpenForReading(name, FILE_FLAG_BACKUP_SEMANTICS);
  if (directory == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  if (IsDirectory(directory)) return directory;
  CloseHandle(directory);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure) {
  DWORD open_error = 0;
  HANDLE file = Open(name, open_error);
  if (file == INVALID_HANDLE_VALUE) return Fail("open", name, open_error, failure);

  // The size the file reports is a first guess; reading goes on until the end, however far.
  LARGE_INTEGER size{};
  std::size_t guess = 0;
  if (GetFileSizeEx(file, &size) != 0 && size.QuadPart > 0) {
    guess = static_cast<std::size_t>(size.QuadPart);
  }
  FileBytes result;
  result.StartFilling(guess);
  for (;;) {
    const std::span<char> free = result.Free();
    DWORD got = 0;
    if (ReadFile(file, free.data(),
                 static_cast<DWORD>(free.size() < kMostPerRead ? free.size() : kMostPerRead), &got,
                 nullptr) == 0) {
      DWORD error = GetLastError();
      CloseHandle(file);
      return Fail("read", name, error, failure);
    }
    if (got == 0) break;
    result.Took(got);
  }
  CloseHandle(file);
  bytes = std::move(result);
  return true;
}

}  // namespace platform

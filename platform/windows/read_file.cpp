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

}  // namespace

bool ReadWholeFile(const char* name, FileBytes& bytes, ReadFailure& failure) {
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("open", name, GetLastError(), failure);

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

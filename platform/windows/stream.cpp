#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/stream.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// One request writes at most this much (the system counts a request's bytes in 32 bits).
constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
// A console takes wide text in pieces of at most this many characters.
constexpr std::size_t kMostPerConsoleWrite = 16000;

// The system's handle behind a C runtime descriptor (0, 1 and 2 are the standard streams).
HANDLE HandleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Bytes as they are: no text-mode translation, so a line feed never gains a carriage return.
WriteResult WriteBytes(HANDLE handle, std::string_view bytes) {
  WriteResult result;
  while (result.written < bytes.size()) {
    std::size_t left = bytes.size() - result.written;
    DWORD taken = 0;
    if (WriteFile(handle, bytes.data() + result.written,
                  static_cast<DWORD>(left < kMostPerWrite ? left : kMostPerWrite), &taken,
                  nullptr) == 0) {
      result.error = static_cast<int>(GetLastError());
      return result;
    }
    if (taken == 0) {
      result.error = ERROR_WRITE_FAULT;
      return result;
    }
    result.written += taken;
  }
  return result;
}

// UTF-8 bytes shown on a console as the characters they stand for.
WriteResult WriteWide(HANDLE handle, std::string_view bytes) {
  WriteResult result;
  const std::u16string wide = WideFromUtf8(bytes);
  std::u16string_view left = wide;
  while (!left.empty()) {
    std::size_t piece = ConsolePieceLength(left, kMostPerConsoleWrite);
    DWORD taken = 0;
    if (WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(left.data()),
                      static_cast<DWORD>(piece), &taken, nullptr) == 0) {
      result.error = static_cast<int>(GetLastError());
      return result;
    }
    if (taken == 0) {
      result.error = ERROR_WRITE_FAULT;
      return result;
    }
    left.remove_prefix(taken < piece ? taken : piece);
  }
  result.written = bytes.size();
  return result;
}

}  // namespace

// Standard output on a console takes every line as wide characters; standard error only the
// pieces that hold bytes outside ASCII (the rest reads the same either way).
WriteResult Stream::Write(std::string_view bytes) const {
  HANDLE handle = HandleOf(descriptor_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      reinterpret_cast<std::intptr_t>(handle) == -2) {  // -2: no stream was handed over
    return WriteResult{0, static_cast<int>(ERROR_INVALID_HANDLE)};
  }
  if (IsConsole(handle) && (descriptor_ == 1 || HasNonAscii(bytes))) {
    return WriteWide(handle, bytes);
  }
  return WriteBytes(handle, bytes);
}

const Stream& StandardOutput() {
  static const Stream stream(1);
  return stream;
}

const Stream& StandardError() {
  static const Stream stream(2);
  return stream;
}

}  // namespace platform

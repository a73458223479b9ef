/*
 * Turns a Windows error code into UTF-8 text, trying the US English message first, then the
 * system's default language, and last the bare number.
 */
#include <windows.h>

#include <string>

#include "platform/error_text.h"

namespace platform {
namespace {

// The system's message for `error` in `language` (0: the system's default), as UTF-8 without its
// trailing line end; empty when the system has none.
std::string SystemMessage(DWORD error, DWORD language) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the cast
  // below and the LocalFree at the end.
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) {
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    // The first call only measures. Passing the length keeps the terminating NUL out of the count;
    // a length trimmed to 0 makes the call return 0, so the message stays empty and the caller's
    // next fallback applies.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
    if (size > 0) {
      message.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                          nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  return message;
}

}  // namespace

std::string ErrorDescription(int error) {
  const auto code = static_cast<DWORD>(error);
  std::string message = SystemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (message.empty()) message = SystemMessage(code, 0);
  if (message.empty()) message = "winapi error #" + std::to_string(code);
  return message;
}

}  // namespace platform

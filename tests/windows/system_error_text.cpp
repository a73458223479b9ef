// Prints the system's own description of an error code, as the end-to-end cases expect to see it
// in a failure report: the message for the code in US English, else in the system's default
// language, without its line end, as UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Message(DWORD code, DWORD language) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string bytes;
  if (length != 0) {
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r')) --length;
    int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
    bytes.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto code = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  std::string text = Message(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = Message(code, 0);
  if (text.empty()) text = "winapi error #" + std::to_string(code);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

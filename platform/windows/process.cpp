#include <cstdlib>

#include "platform/process.h"

namespace platform {

// A write to a pipe whose reader has gone, or to a full disk, fails with an error code; nothing
// ends the process.
void KeepRunningWhenWritesFail() {}

std::string_view EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void EndProcess(int status) {
  std::_Exit(status);
}

}  // namespace platform

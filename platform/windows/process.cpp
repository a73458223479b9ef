#include <cstdlib>

#include "platform/process.h"

namespace platform {

// A write to a pipe whose reader has gone fails with an error code; nothing ends the process.
void KeepRunningOnBrokenPipe() {}

std::string_view EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void EndProcess(int status) {
  std::_Exit(status);
}

}  // namespace platform

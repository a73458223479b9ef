/*
 * Lets writes fail with an error instead of a fatal signal, reads environment variables, and ends
 * the process without running exit handlers.
 */
#include "platform/process.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace platform {

void KeepRunningWhenWritesFail() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string_view EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void EndProcess(int status) {
  _exit(status);
}

}  // namespace platform

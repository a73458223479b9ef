#pragma once

#include <string_view>

namespace platform {

// Makes a write that the system refuses fail like any other write instead of ending the process:
// to a pipe whose reader has gone, or past the size limit for files that the process was given.
void KeepRunningWhenWritesFail();

// The value of an environment variable, or empty when it is not set.
std::string_view EnvironmentValue(const char* name);

// Ends the process at once with `status`; nothing is flushed (nothing is buffered).
[[noreturn]] void EndProcess(int status);

}  // namespace platform

#pragma once

#include <string_view>

namespace platform {

// Makes a write to a pipe whose reader has gone fail like any other write instead of ending the
// process.
void KeepRunningOnBrokenPipe();

// The value of an environment variable, or empty when it is not set.
std::string_view EnvironmentValue(const char* name);

// Ends the process at once with `status`; nothing is flushed (nothing is buffered).
[[noreturn]] void EndProcess(int status);

}  // namespace platform

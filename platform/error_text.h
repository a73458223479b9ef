#pragma once

#include <string>

namespace platform {

// The system's own description of an error code ("No such file or directory").
std::string ErrorDescription(int error);

}  // namespace platform

#include "platform/error_text.h"

#include <cstring>

namespace platform {

std::string ErrorDescription(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}

}  // namespace platform

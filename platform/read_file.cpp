/*
 * Looks up the system's wording for the error code only when the message is asked for.
 */
#include "platform/read_file.h"

#include "platform/error_text.h"

namespace platform {

std::string ReadFailure::Text() const {
  return Operation + " " + FileName + ": " + ErrorDescription(SystemError);
}

}  // namespace platform

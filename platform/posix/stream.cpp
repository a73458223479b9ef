#include "platform/stream.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

WriteResult Stream::Write(std::string_view bytes) const {
  WriteResult result;
  while (result.written < bytes.size()) {
    ssize_t taken =
        write(descriptor_, bytes.data() + result.written, bytes.size() - result.written);
    if (taken < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    if (taken == 0) {
      result.error = EIO;
      return result;
    }
    result.written += static_cast<std::size_t>(taken);
  }
  return result;
}

const Stream& StandardOutput() {
  static const Stream stream(STDOUT_FILENO);
  return stream;
}

const Stream& StandardError() {
  static const Stream stream(STDERR_FILENO);
  return stream;
}

}  // namespace platform

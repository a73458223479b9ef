#include "platform/stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Waits until `descriptor` takes bytes again: a stream set not to block (a pipe handed over by an
// event loop) refuses a write while it is full, which is not a failure of the write. Returns the
// system's error code when waiting itself fails, else 0; a stream that has failed in the meantime
// reports it on the next write.
int WaitUntilWritable(int descriptor) {
  pollfd watched{descriptor, POLLOUT, 0};
  for (;;) {
    int ready = poll(&watched, 1, -1);
    if (ready > 0) return (watched.revents & POLLNVAL) != 0 ? EBADF : 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

WriteResult Stream::Write(std::string_view bytes) const {
  WriteResult result;
  while (result.written < bytes.size()) {
    ssize_t taken =
        write(descriptor_, bytes.data() + result.written, bytes.size() - result.written);
    if (taken < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        result.error = WaitUntilWritable(descriptor_);
        if (result.error != 0) return result;
        continue;
      }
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

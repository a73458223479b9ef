#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The outcome of handing bytes to a stream: how many it took, and the system's error code when it
// failed (0 when all went out).
struct WriteResult {
  std::size_t written = 0;
  int error = 0;
};

// A stream the process was handed by the system, written without any buffering of ours: each
// Write is one request, continued until every byte is taken or the stream fails.
class Stream {
 public:
  explicit Stream(int descriptor) : descriptor_(descriptor) {}

  WriteResult Write(std::string_view bytes) const;

 private:
  int descriptor_;
};

const Stream& StandardOutput();
const Stream& StandardError();

}  // namespace platform

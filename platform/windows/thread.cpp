#include "platform/thread.h"

namespace platform {

// The Windows build does its work on one thread: the line is built after the load.
bool StartThread(Thread& thread, void (*run)(void*), void* context) {
  (void)thread;
  (void)run;
  (void)context;
  return false;
}

void JoinThread(Thread& thread) {
  thread.running = false;
}

bool AddressSpaceUnlimited() {
  return false;
}

}  // namespace platform

#pragma once

#include <cstdint>

namespace platform {

// A second thread of the process, for work that runs beside the run's own. The object must
// outlive the thread it started.
struct Thread {
  std::uintptr_t id = 0;
  bool running = false;
  void (*run)(void*) = nullptr;
  void* context = nullptr;
};

// Starts `run(context)` on a new thread with a small stack of its own. Returns false when no
// thread can be started (where the system offers none, or is out of them): the caller then does
// the work itself.
bool StartThread(Thread& thread, void (*run)(void*), void* context);
// Waits for a started thread to end.
void JoinThread(Thread& thread);

// Whether the process may take as much address space as it likes: no limit is set on its
// address space or on its data. Work that maps room ahead of need is for such processes only.
bool AddressSpaceUnlimited();

}  // namespace platform

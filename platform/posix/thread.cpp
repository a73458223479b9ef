/*
 * Runs one routine on a POSIX thread with a small stack. The caller's Thread carries the routine,
 * its context and the id from StartThread to JoinThread, so it must stay in place until joined.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstddef>

namespace platform {
namespace {

// The helper's work walks nothing recursively: a small stack leaves the address space to the
// document and the record.
constexpr std::size_t kStackSize = std::size_t{1} << 20;

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

void* RunThread(void* thread) {
  const Thread& started = *static_cast<Thread*>(thread);
  started.run(started.context);
  return nullptr;
}

bool Unlimited(int resource) {
  rlimit limit{};
  // A failed query counts as limited.
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

}  // namespace

bool StartThread(Thread& thread, void (*run)(void*), void* context) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackSize);
  // Filled in before pthread_create, since the new thread may read both at once.
  thread.run = run;
  thread.context = context;
  pthread_t id{};
  const bool started = pthread_create(&id, &attributes, RunThread, &thread) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  thread.id = static_cast<std::uintptr_t>(id);
  thread.running = true;
  return true;
}

void JoinThread(Thread& thread) {
  // Does nothing once joined, so a read loop can call this on every pass.
  if (!thread.running) return;
  pthread_join(static_cast<pthread_t>(thread.id), nullptr);
  thread.running = false;
}

bool AddressSpaceUnlimited() {
  return Unlimited(RLIMIT_AS) && Unlimited(RLIMIT_DATA);
}

}  // namespace platform

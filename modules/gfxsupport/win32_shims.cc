#include "modules/gfxsupport/win32_shims.h"

#include <pthread.h>

#include <memory>

#include "modules/gfxsupport/kevent.h"

namespace vesk {
namespace {

// One handle type for both kinds, so CloseHandle and WaitForSingleObject
// never mistake a thread for an event.
struct HandleObject {
  virtual ~HandleObject() = default;
  virtual KEvent& Signal() = 0;
};

struct EventHandle : HandleObject {
  explicit EventHandle(bool manualReset) : event(manualReset) {}
  KEvent& Signal() override { return event; }
  KEvent event;
};

// Shared by the handle and the running thread, so either may go first.
struct ThreadState {
  ThreadState(THREAD_START_ROUTINE f, void* a) : function(f), argument(a) {}
  THREAD_START_ROUTINE function;
  void* argument;
  KEvent finished{true};
};

struct ThreadHandle : HandleObject {
  ~ThreadHandle() override { pthread_detach(thread); }
  KEvent& Signal() override { return state->finished; }
  pthread_t thread;
  std::shared_ptr<ThreadState> state;
};

void* ThreadEntry(void* raw) {
  std::unique_ptr<std::shared_ptr<ThreadState>> state(static_cast<std::shared_ptr<ThreadState>*>(raw));
  unsigned long result = (*state)->function((*state)->argument);
  (*state)->finished.Set();
  return reinterpret_cast<void*>(result);
}

}  // namespace

HANDLE CreateEvent(void*, bool manualReset, bool, const char*) {
  return static_cast<HandleObject*>(new EventHandle(manualReset));
}

void CloseHandle(HANDLE handle) { delete static_cast<HandleObject*>(handle); }

void SetEvent(HANDLE handle) {
  if (handle) static_cast<HandleObject*>(handle)->Signal().Set();
}

void ResetEvent(HANDLE handle) {
  if (handle) static_cast<HandleObject*>(handle)->Signal().Reset();
}

unsigned long WaitForSingleObject(HANDLE handle, unsigned long ms) {
  if (!handle) return 0;
  const uint32_t wait = ms >= KEvent::kInfinite ? KEvent::kInfinite : static_cast<uint32_t>(ms);
  return static_cast<HandleObject*>(handle)->Signal().Wait(wait) ? 1 : 0;
}

HANDLE CreateThread(void*, unsigned long, THREAD_START_ROUTINE function, void* argument, unsigned long,
                    unsigned long*) {
  if (!function) return nullptr;
  auto state = std::make_shared<ThreadState>(function, argument);
  auto* carried = new std::shared_ptr<ThreadState>(state);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &ThreadEntry, carried) != 0) {
    delete carried;
    return nullptr;
  }
  auto* handle = new ThreadHandle;
  handle->thread = thread;
  handle->state = std::move(state);
  return static_cast<HandleObject*>(handle);
}

void SetThreadName(unsigned long, const char*) {}

}  // namespace vesk

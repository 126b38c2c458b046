// The library's entry points.
#include <atomic>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

#define DOVRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The components report to static shims, so one session object at a time.
std::atomic<bool> g_session_alive{false};

}  // namespace

// The exchange claims the single slot in one step, so of two simultaneous calls one gets null. If
// the worker didn't start, the slot is given back for another try.
DOVRA_EXPORT IDovraNetwork* CreateDovraNetworkObject() {
  if (g_session_alive.exchange(true)) {
    printlogger("CreateDovraNetworkObject: a session object already exists.\n");
    return nullptr;
  }
  DovraNetwork* session = new DovraNetwork;
  if (!session->WorkerStarted()) {
    printlogger("CreateDovraNetworkObject: no worker thread, no session object.\n");
    delete session;
    g_session_alive = false;
    return nullptr;
  }
  return session;
}

// Clears the caller's pointer, so a second call through it does nothing.
DOVRA_EXPORT void ReleaseDovraNetworkObject(IDovraNetwork** object) {
  if (!object || !*object) return;
  delete *object;
  *object = nullptr;
  // Freed after the delete; earlier, a new session could start while the old one still used the
  // static shims.
  g_session_alive = false;
}

DOVRA_EXPORT IDovraUtility* CreateUtilityObject() { return new Utility; }

DOVRA_EXPORT void ReleaseUtilityObject(IDovraUtility** object) {
  if (!object || !*object) return;
  delete *object;
  *object = nullptr;
}

// The result is null, so callers must cope without an object.
DOVRA_EXPORT void* CreateIPCObject() { return nullptr; }

DOVRA_EXPORT void ReleaseIPCObject(void*) {}

DOVRA_EXPORT void QueryDovraVersion(int* major, int* minor) {
  if (major) *major = DOVRA_VERSION;
  if (minor) *minor = DOVRA_SUBVERSION;
}

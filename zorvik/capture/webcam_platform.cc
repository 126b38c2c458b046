/*
 * Keeps the process-wide choice of camera platform and the list of event listeners, and carries
 * posted events to the window thread, where Dispatch hands them on. The first listener added
 * starts the platform's monitor and the last one removed stops it. One lock guards the platform
 * pointers, another the listeners and reported losses; the platform lock is not held while a
 * monitor or listener is called.
 */
#include "zorvik/capture/webcam_platform.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "zorvik/capture/platform/v4l2_webcam.h"
#include "zorvik/platform/kernel_window.h"

namespace zorvik {
namespace {

std::mutex g_platformLock;
IWebcamPlatform* g_override = nullptr;
// The platform whose monitor was started, so that the stop reaches the same one even if the
// override changed in between.
IWebcamPlatform* g_monitoring = nullptr;

// Recursive because Dispatch holds it while listeners run, and a listener may add or remove
// listeners from inside its event.
std::recursive_mutex g_listenersLock;
std::vector<IWebcamEventListener*> g_listeners;
std::set<std::string> g_reportedLost;

void Dispatch(const WebcamEvent& event) {
  std::lock_guard<std::recursive_mutex> l(g_listenersLock);
  if (event.kind == WebcamEvent::kLost) {
    // insert yields false for an id already in the set, so a repeated loss ends here.
    if (!g_reportedLost.insert(event.uniqueId).second) return;
  } else if (event.kind == WebcamEvent::kArrived) {
    g_reportedLost.erase(event.uniqueId);
  }
  const std::vector<IWebcamEventListener*> listeners = g_listeners;
  for (IWebcamEventListener* listener : listeners) {
    // One removed by an earlier listener's event is not called.
    if (std::find(g_listeners.begin(), g_listeners.end(), listener) != g_listeners.end()) {
      listener->OnWebcamEvent(event);
    }
  }
}

}  // namespace

IWebcamPlatform* GetWebcamPlatform() {
  std::lock_guard<std::mutex> l(g_platformLock);
  return g_override ? g_override : V4L2WebcamPlatform();
}

void SetWebcamPlatformOverride(IWebcamPlatform* platform) {
  std::lock_guard<std::mutex> l(g_platformLock);
  g_override = platform;
}

void AddWebcamEventListener(IWebcamEventListener* listener) {
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> l(g_listenersLock);
    first = g_listeners.empty();
    g_listeners.push_back(listener);
  }
  if (first) {
    IWebcamPlatform* platform = GetWebcamPlatform();
    platform->StartMonitor();
    std::lock_guard<std::mutex> l(g_platformLock);
    g_monitoring = platform;
  }
}

void RemoveWebcamEventListener(IWebcamEventListener* listener) {
  bool last = false;
  {
    std::lock_guard<std::recursive_mutex> l(g_listenersLock);
    auto it = std::find(g_listeners.begin(), g_listeners.end(), listener);
    if (it == g_listeners.end()) return;
    g_listeners.erase(it);
    last = g_listeners.empty();
  }
  if (last) {
    IWebcamPlatform* platform = nullptr;
    {
      std::lock_guard<std::mutex> l(g_platformLock);
      platform = g_monitoring;
      g_monitoring = nullptr;
    }
    if (platform) platform->StopMonitor();
  }
}

void PostWebcamEvent(const WebcamEvent& event) {
  PostToWindowThread([event] { Dispatch(event); });
}

}  // namespace zorvik

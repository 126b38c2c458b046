#include "modules/scenegl/platform/vsync.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace scenegl {

using Clock = std::chrono::steady_clock;

double DisplayRefreshRate() {
  constexpr double kDefault = 60.0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return kDefault;
  double rate = 0.0;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  for (int c = 0; resources && c < resources->ncrtc && rate <= 0.0; ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[c]);
    if (!crtc) continue;
    for (int m = 0; crtc->mode != None && m < resources->nmode; ++m) {
      const XRRModeInfo& mode = resources->modes[m];
      if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
        rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
    }
    XRRFreeCrtcInfo(crtc);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return rate > 0.0 ? rate : kDefault;
}

struct vSync::Condition {
  std::mutex mutex;
  std::condition_variable signal;
  uint64_t ticks = 0;
};

// The ticking thread; stopped and joined by Stop or destruction.
class vSync::DisplayLink {
 public:
  explicit DisplayLink(vSync* owner) : m_owner(owner) {}
  ~DisplayLink() { Stop(); }

  // 0, or the error code of a thread that could not start.
  int Start(double rate) {
    Stop();
    m_rate.store(rate);
    m_stop = false;
    try {
      m_thread = std::thread(&DisplayLink::Run, this);
    } catch (const std::system_error& e) {
      m_rate.store(0.0);
      return e.code().value();
    }
    return 0;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  double Rate() const { return m_rate.load(); }
  double LastTick() const { return m_lastTick.load(); }

 private:
  void Run() {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate.load()));
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_until(lock, next, [this] { return m_stop; })) {
      lock.unlock();
      m_lastTick.store(std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
      m_owner->sync();
      lock.lock();
      next += period;
      // A stalled thread catches up with the display, not with lost ticks.
      auto now = Clock::now();
      if (next < now) next = now + period;
    }
  }

  vSync* m_owner;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = true;
  std::atomic<double> m_rate{0.0};
  std::atomic<double> m_lastTick{0.0};
};

vSync::vSync() : m_link(new DisplayLink(this)) {}

vSync::~vSync() {
  if (m_link) m_link->Stop();
  m_link.reset();
  m_condition.reset();
}

void vSync::link(void*) {
  if (!m_link) return;
  // The condition exists before the thread that signals it.
  const bool fresh = !m_condition;
  if (fresh) m_condition.reset(new Condition);
  if (int error = m_link->Start(DisplayRefreshRate())) {
    printf("DisplayLink created with error:%d\n", error);
    fflush(stdout);
    m_link.reset();
    if (fresh) m_condition.reset();
  }
}

void vSync::sync() {
  Condition* condition = m_condition.get();
  if (!condition) return;
  {
    std::lock_guard<std::mutex> lock(condition->mutex);
    ++condition->ticks;
  }
  condition->signal.notify_one();
}

void vSync::waitForVsync(int count) {
  Condition* condition = m_condition.get();
  if (!condition) return;
  std::unique_lock<std::mutex> lock(condition->mutex);
  for (int i = 0; i <= count; ++i) {
    const uint64_t seen = condition->ticks;
    condition->signal.wait_until(lock, Clock::now() + std::chrono::milliseconds(100),
                                 [&] { return condition->ticks != seen; });
  }
}

double vSync::getTime() { return m_link ? m_link->LastTick() : 0.0; }

void vSync::stop() {
  if (m_link) m_link->Stop();
}

double vSync::refreshRate() const { return m_link ? m_link->Rate() : 0.0; }

}  // namespace scenegl

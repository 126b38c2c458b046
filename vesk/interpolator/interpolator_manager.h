// The manager: the set of interpolators waiting for activation, the one lock
// every manager and interpolator shares, and the render wake-up events.
#ifndef VESK_INTERPOLATOR_INTERPOLATOR_MANAGER_H_
#define VESK_INTERPOLATOR_INTERPOLATOR_MANAGER_H_

#include <mutex>
#include <set>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"
#include "vesk/interpolator/export.h"
#include "vesk/interpolator/interpolator.h"

class VESK_INTERPOLATOR_API InterpolatorManager : public IInterpolatorManager {
 public:
  InterpolatorManager();
  // Releases the interpolators still waiting; the events are not touched.
  virtual ~InterpolatorManager();
  InterpolatorManager(const InterpolatorManager&) = delete;
  InterpolatorManager& operator=(const InterpolatorManager&) = delete;

  void Lock() override;
  void Unlock() override;
  void Active(unsigned long ms) override;
  void AddToActiveList(IInterpolator* interpolator) override;
  bool RemoveFromActiveList(IInterpolator* interpolator) override;
  void AddRenderEvent(void* event) override;
  void RemoveRenderEvent(void* event) override;
  void UnlockRenderEvent() override;

  // One recursive lock for the whole process: all managers share it.
  static KCritSec s_csLock;

 private:
  // Each member holds one reference; visited in address order.
  std::set<IInterpolator*> m_setActive;
  std::vector<KEvent*> m_vEvents;
  // Guards only the event list, which renderers change while other threads
  // wake them; never held while anything else is taken.
  std::mutex m_eventsLock;
};

// The library's default manager, alive from load to unload.
extern InterpolatorManager g_InterpolateManager;

#endif  // VESK_INTERPOLATOR_INTERPOLATOR_MANAGER_H_

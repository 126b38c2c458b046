#include "vesk/interpolator/interpolator_manager.h"

#include <algorithm>

// Defined before the default manager so it is built first and gone last.
KCritSec InterpolatorManager::s_csLock;
InterpolatorManager g_InterpolateManager;

InterpolatorManager::InterpolatorManager() = default;

InterpolatorManager::~InterpolatorManager() {
  KAutoLock lock(s_csLock);
  std::set<IInterpolator*> waiting;
  waiting.swap(m_setActive);
  for (IInterpolator* p : waiting) p->Release();
}

void InterpolatorManager::Lock() { s_csLock.Lock(); }

void InterpolatorManager::Unlock() { s_csLock.Unlock(); }

void InterpolatorManager::Active(unsigned long ms) {
  KAutoLock lock(s_csLock);
  // Taken out first: an interpolator that asks again from inside OnActived
  // waits for the next commit.
  std::set<IInterpolator*> waiting;
  waiting.swap(m_setActive);
  for (IInterpolator* p : waiting) {
    p->OnActived(ms);
    p->Release();
  }
}

void InterpolatorManager::AddToActiveList(IInterpolator* interpolator) {
  KAutoLock lock(s_csLock);
  if (!interpolator) return;
  if (m_setActive.insert(interpolator).second) interpolator->AddRef();
}

bool InterpolatorManager::RemoveFromActiveList(IInterpolator* interpolator) {
  KAutoLock lock(s_csLock);
  if (!interpolator || m_setActive.erase(interpolator) == 0) return false;
  interpolator->Release();
  return true;
}

void InterpolatorManager::AddRenderEvent(void* event) {
  std::lock_guard<std::mutex> lock(m_eventsLock);
  KEvent* e = static_cast<KEvent*>(event);
  if (std::find(m_vEvents.begin(), m_vEvents.end(), e) == m_vEvents.end()) m_vEvents.push_back(e);
}

void InterpolatorManager::RemoveRenderEvent(void* event) {
  std::lock_guard<std::mutex> lock(m_eventsLock);
  auto it = std::find(m_vEvents.begin(), m_vEvents.end(), static_cast<KEvent*>(event));
  if (it != m_vEvents.end()) m_vEvents.erase(it);
}

void InterpolatorManager::UnlockRenderEvent() {
  std::lock_guard<std::mutex> lock(m_eventsLock);
  for (KEvent* e : m_vEvents) {
    if (e) e->Set();
  }
}

#include "vesk/interpolator/interpolator_base.h"

#include <cmath>
#include <limits>

#include "vesk/interpolator/interpolator_manager.h"

long Increment(long volatile* counter) { return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST); }

long Decrement(long volatile* counter) { return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST); }

IPAutoLock::IPAutoLock() { g_InterpolateManager.InterpolatorManager::Lock(); }

IPAutoLock::~IPAutoLock() { g_InterpolateManager.InterpolatorManager::Unlock(); }

namespace vesk_interpolator {
namespace {

template <typename T>
uint64_t Truncate(T ms) {
  if (!(ms > 0)) return 0;
  if (ms >= static_cast<T>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ms);
}

}  // namespace

uint64_t MsFromSeconds(float seconds) { return Truncate(seconds * 1000.0f); }

uint64_t MsFromSeconds(double seconds) { return Truncate(seconds * 1000.0); }

}  // namespace vesk_interpolator

namespace {

// An activation before 15 ms starts at 0 instead of wrapping round.
uint64_t ActivationStart(unsigned long ms) { return ms > 15 ? ms - 15 : 0; }

}  // namespace

InterpolatorBase::InterpolatorBase() : m_pManager(&g_InterpolateManager) {}

InterpolatorBase::~InterpolatorBase() = default;

long InterpolatorBase::AddRef() { return Increment(&m_nRef); }

long InterpolatorBase::Release() {
  long n = Decrement(&m_nRef);
  if (n <= 0) delete this;
  return n;
}

bool InterpolatorBase::CalValue(unsigned long, bool) { return false; }

float InterpolatorBase::GetValue() {
  IPAutoLock lock;
  return m_fValue;
}

void InterpolatorBase::OnActived(unsigned long ms) {
  if (!m_bAbsStart) m_tStart = ActivationStart(ms);
  m_tLast = m_tStart;
  m_tPaused = 0;
}

void InterpolatorBase::Ready() {
  IPAutoLock lock;
  m_pManager->AddToActiveList(this);
}

void InterpolatorBase::Reset() { Ready(); }

void InterpolatorBase::Stop() {
  IPAutoLock lock;
  m_bConst = true;
}

void InterpolatorBase::Start() {
  IPAutoLock lock;
  m_bConst = false;
  if (m_tPaused != 0) m_bResume = true;
}

void InterpolatorBase::Pause() {
  IPAutoLock lock;
  m_bConst = true;
  m_tPaused = m_tLast - m_tStart;
}

bool InterpolatorBase::IsStable() { return m_bPending ? false : m_bConst; }

IInterpolatorManager* InterpolatorBase::SetManager(IInterpolatorManager* manager) {
  IPAutoLock lock;
  if (!manager) manager = &g_InterpolateManager;
  IInterpolatorManager* previous = m_pManager;
  if (manager != previous) {
    AddRef();
    if (previous->RemoveFromActiveList(this)) manager->AddToActiveList(this);
    m_pManager = manager;
    Release();
  }
  return previous;
}

IInterpolatorManager* InterpolatorBase::GetManager() {
  IPAutoLock lock;
  return m_pManager;
}

IInterpolatorManager* InterpolatorBase::GetDefaultManager() { return &g_InterpolateManager; }

void InterpolatorBase::SetAbsStartTime(double seconds) {
  m_bAbsStart = true;
  m_tStart = vesk_interpolator::MsFromSeconds(seconds);
}

bool InterpolatorBase::BeginEvaluation(unsigned long t) {
  if (t == m_tLast) return false;
  if (m_bResume) {
    m_tStart = t - m_tPaused;
    m_tPaused = 0;
    m_bResume = false;
  }
  m_tLast = t;
  return true;
}

float InterpolatorBase::Progress(unsigned long t) const {
  if (m_tDuration == 0) return std::numeric_limits<float>::infinity();
  return static_cast<float>(t - m_tStart) / static_cast<float>(m_tDuration);
}

void InterpolatorBase::WakeRenderers() { GetManager()->UnlockRenderEvent(); }

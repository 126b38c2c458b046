/*
 * Blocks threads until another thread signals, in two forms. Event keeps a flag under its mutex,
 * so a Set made before the wait still counts, while LightEvent passes notifications straight to
 * its condition variable and remembers nothing.
 */
#include "vx_utility/event.h"

#include <chrono>

namespace vx_utility {

Event::Event(bool manual_reset, bool initially_signaled)
    : m_manual_reset(manual_reset), m_signaled(initially_signaled) {}

Event::~Event() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signaled = true;
  }
  m_cond.notify_all();
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signaled = true;
  // All waiters wake even on an auto-reset event, but each rechecks the flag under the mutex, so
  // the first one through clears it and the others go on waiting.
  m_cond.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signaled = false;
}

bool Event::Wait(int milliseconds) {
  if (milliseconds != -1) {
    // Other negative values behave like 0: one look at the flag.
    return WaitUntil(std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_signaled; });
  if (!m_manual_reset) m_signaled = false;
  return true;
}

bool Event::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cond.wait_until(lock, deadline, [this] { return m_signaled; }))
    return false;
  // Still under the lock that saw the flag set, so no two waiters can consume the same signal.
  if (!m_manual_reset) m_signaled = false;
  return true;
}

void LightEvent::Wait(int milliseconds, bool& timed_out) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (milliseconds == -1) {
    m_cond.wait(lock);
    return;
  }
  timed_out = m_cond.wait_for(lock, std::chrono::milliseconds(
                                        milliseconds < 0 ? 0 : milliseconds)) ==
              std::cv_status::timeout;
}

void LightEvent::NotifyOne() { m_cond.notify_one(); }

void LightEvent::NotifyAll() { m_cond.notify_all(); }

}  // namespace vx_utility

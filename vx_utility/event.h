#ifndef VX_UTILITY_EVENT_H_
#define VX_UTILITY_EVENT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vx_utility {

class Event {
 public:
  Event(bool manual_reset, bool initially_signaled);
  // Wakes every waiter; the owner makes sure none is still inside Wait.
  ~Event();

  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when signaled, false on timeout; -1 waits without limit. A
  // successful wait on an auto-reset event consumes the signal.
  bool Wait(int milliseconds);
  // The same, up to a point on the monotonic clock.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  const bool m_manual_reset;
  bool m_signaled;
};

// A bare condition variable: notifications sent while nobody waits are lost
// and a wait may return without one, so callers re-check their condition.
class LightEvent {
 public:
  LightEvent() = default;
  LightEvent(const LightEvent&) = delete;
  LightEvent& operator=(const LightEvent&) = delete;

  // -1 waits without limit and leaves timed_out untouched.
  void Wait(int milliseconds, bool& timed_out);
  void NotifyOne();
  void NotifyAll();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_EVENT_H_

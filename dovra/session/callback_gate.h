// One upward callback that may be replaced while other threads call it.
// Replacing returns only after every call into the replaced callback has
// ended, so the caller may free what it pointed to - except from inside a
// call, where waiting would deadlock. Calls that begin meanwhile reach the
// new callback without delaying the replacement.
#ifndef DOVRA_SESSION_CALLBACK_GATE_H_
#define DOVRA_SESSION_CALLBACK_GATE_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dovra {

// How deep this thread is inside calls of any gate.
int& CallbackGateDepth();

// Target is a small value (a function pointer, or a pointer with its
// context) that converts to false when no callback is set.
template <typename Target>
class CallbackGate {
 public:
  // Calls invoke(target) when a target is set; false when none was.
  template <typename Invoke>
  bool Call(Invoke&& invoke) {
    Target target;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!static_cast<bool>(m_target)) return false;
      target = m_target;
      generation = m_generation;
      ++m_current;
    }
    ++CallbackGateDepth();
    invoke(target);
    --CallbackGateDepth();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (generation == m_generation) {
      --m_current;
    } else if (--m_retired == 0) {
      m_drained.notify_all();
    }
    return true;
  }

  void Set(const Target& target) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_target = target;
    ++m_generation;
    m_retired += m_current;
    m_current = 0;
    if (CallbackGateDepth() == 0) m_drained.wait(lock, [this] { return m_retired == 0; });
  }

  Target Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_target;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_drained;
  Target m_target{};
  uint64_t m_generation = 0;
  int m_current = 0;
  int m_retired = 0;
};

}  // namespace dovra

#endif  // DOVRA_SESSION_CALLBACK_GATE_H_

// A recursive lock that Python may also release: releasing it from a thread
// that does not hold it does nothing, instead of corrupting the mutex.
#ifndef MODULES_VXMSHELL_IMAGE_HELD_LOCK_H_
#define MODULES_VXMSHELL_IMAGE_HELD_LOCK_H_

#include <atomic>
#include <mutex>
#include <thread>

class HeldLock {
 public:
  void lock() {
    m_mutex.lock();
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id());
  }
  // False when the calling thread does not hold the lock.
  bool unlock() {
    if (m_owner.load() != std::this_thread::get_id()) return false;
    if (--m_depth == 0) m_owner.store(std::thread::id());
    m_mutex.unlock();
    return true;
  }

 private:
  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // guarded by m_mutex
};

#endif  // MODULES_VXMSHELL_IMAGE_HELD_LOCK_H_

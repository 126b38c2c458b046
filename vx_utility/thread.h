#ifndef VX_UTILITY_THREAD_H_
#define VX_UTILITY_THREAD_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vx_utility {

class Thread;

// Body of a Thread. Stop is called by Thread::Stop with the thread object's
// mutex held, so it must only ask Run to return (set a flag Run polls).
class Runnable {
 public:
  virtual ~Runnable() {}
  virtual void Run(Thread* thread) = 0;
  virtual void Stop() = 0;
};

struct ThreadInit {
  Thread* thread;
  Runnable* runnable;
};

// Owns one operating-system thread at a time. Run must not call Start or
// Stop of its own thread object.
class Thread {
 public:
  Thread();
  ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when already running or when no thread could be created.
  bool Start(Runnable* runnable);
  // Asks the runnable to stop and joins; harmless on an idle object.
  void Stop();
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

  // Also names the operating-system thread at its next Start (first 15
  // characters).
  void SetName(const char* name);
  const std::string& name() const { return m_name; }

  static void Sleep(unsigned int milliseconds);
  static void TryYield();
  // Low 32 bits of the hash of the calling thread's id: stable for the
  // thread's life, not guaranteed unique.
  static uint32_t CurrentThreadId();

 private:
  static void ThreadMain(ThreadInit* init);

  std::string m_name;
  std::unique_ptr<std::thread> m_thread;
  std::unique_ptr<ThreadInit> m_init;
  std::mutex m_mutex;
  std::atomic<bool> m_running{false};
};

}  // namespace vx_utility

#endif  // VX_UTILITY_THREAD_H_

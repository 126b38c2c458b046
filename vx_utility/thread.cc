#include "vx_utility/thread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <functional>
#include <system_error>

#include "vx_utility/library_logging.h"

namespace vx_utility {

Thread::Thread() = default;

Thread::~Thread() {
  Stop();
  // Only left joinable when destroyed from its own body, which is a misuse;
  // detaching at least avoids terminating the process.
  if (m_thread && m_thread->joinable()) m_thread->detach();
}

void Thread::ThreadMain(ThreadInit* init) {
  // The system keeps at most 15 characters; named threads let per-thread
  // CPU be told apart in /proc and in profilers.
  const std::string& name = init->thread->m_name;
  if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  init->runnable->Run(init->thread);
  init->thread->m_running.store(false, std::memory_order_release);
}

bool Thread::Start(Runnable* runnable) {
  if (!runnable) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load(std::memory_order_acquire)) return false;

  // A body that returned by itself leaves a thread that was never joined.
  if (m_thread) {
    if (m_thread->joinable()) m_thread->join();
    m_thread.reset();
  }
  m_init.reset(new ThreadInit{this, runnable});

  // Set before the thread exists so a body that returns at once cannot have
  // its "ended" mark overwritten.
  m_running.store(true, std::memory_order_release);
  try {
    m_thread.reset(new std::thread(&Thread::ThreadMain, m_init.get()));
  } catch (const std::system_error& e) {
    m_running.store(false, std::memory_order_release);
    m_init.reset();
    VX_UTILITY_LOG(LS_ERROR) << "failed in std::thread: " << e.what();
    return false;
  }
  return true;
}

void Thread::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_init) m_init->runnable->Stop();
  if (m_thread) {
    if (m_thread->get_id() == std::this_thread::get_id()) {
      // Joining itself would deadlock; leave the thread to the next Start or
      // to the destructor of its owner.
      VX_UTILITY_LOG(LS_ERROR) << "Stop called from its own thread";
      return;
    }
    if (m_thread->joinable()) m_thread->join();
    m_thread.reset();
  }
  m_init.reset();
  m_running.store(false, std::memory_order_release);
}

void Thread::SetName(const char* name) { m_name = name ? name : ""; }

void Thread::Sleep(unsigned int milliseconds) {
  if (milliseconds == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Thread::TryYield() { sched_yield(); }

uint32_t Thread::CurrentThreadId() {
  return static_cast<uint32_t>(
      std::hash<std::thread::id>()(std::this_thread::get_id()));
}

}  // namespace vx_utility

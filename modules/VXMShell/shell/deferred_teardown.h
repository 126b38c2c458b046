// Teardowns asked for inside the shell's own notices. Run there, they would
// wait for the thread they run on or free the code that called them, so
// they are noted and run on a thread of their own, which the shell owns.
#ifndef MODULES_VXMSHELL_SHELL_DEFERRED_TEARDOWN_H_
#define MODULES_VXMSHELL_SHELL_DEFERRED_TEARDOWN_H_

#include <mutex>
#include <thread>

namespace vxm {

class DeferredTeardown {
 public:
  // The thread's name, as the system lists it.
  static constexpr const char* kThreadName = "vxm-teardown";
  // |run| runs on the thread, as often as requests come; false once it has
  // freed the owner (nothing of it may be touched then) or finds it ending.
  using RunFn = bool (*)(void* owner);
  DeferredTeardown(RunFn run, void* owner) : m_run(run), m_owner(owner) {}
  ~DeferredTeardown() { Stop(); }
  DeferredTeardown(const DeferredTeardown&) = delete;
  DeferredTeardown& operator=(const DeferredTeardown&) = delete;

  // Notes |requests| (bits) and starts the thread unless it runs already.
  // False when no thread could be started: the requests stay noted.
  bool Ask(int requests);
  // The requests of |mask| noted and not yet run, which the caller now
  // runs; cleared.
  int Take(int mask);
  // The requests noted and not yet run.
  int Noted();
  // Waits for the thread to end (interpreter lock released); on the thread
  // itself, lets it go.
  void Stop();

  // For the interpreter's end, before it finalises: waits, with the
  // interpreter lock released, for every teardown thread of the process to
  // finish what it was asked, then starts no more (their threads would
  // take the lock of an interpreter that is going). Open() allows them
  // again, for an interpreter started anew.
  static void FinishAll();
  static void Open();

 private:
  void Loop();

  const RunFn m_run;
  void* const m_owner;
  std::mutex m_lock;
  int m_requests = 0;
  bool m_running = false;
  std::thread m_thread;
};

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_DEFERRED_TEARDOWN_H_

// The door through which Python's calls on a renderer's resources reach the
// renderer. The renderer shuts it before it lets go of its render thread and
// backend: calls already through finish first, later ones are refused.
// Resources share it with their renderer, so it outlives both.
#ifndef MODULES_SCENEGL_CALL_GATE_H_
#define MODULES_SCENEGL_CALL_GATE_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CallGate {
 public:
  // One call through the gate, from Enter until the hold goes. An empty hold
  // is a refused call.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    // A call that needs no gate: nothing to wait for.
    static Hold Unguarded();
    explicit operator bool() const { return m_bEntered; }

   private:
    friend class CallGate;

    std::shared_ptr<CallGate> m_pGate;
    std::thread::id m_thread;
    bool m_bEntered = false;
  };

  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // A hold on |gate|, empty once it is shut unless this thread is inside
  // already; without a gate, Unguarded.
  static Hold Enter(const std::shared_ptr<CallGate>& gate);
  // Refuses new calls and waits, without the interpreter lock, for the calls
  // of other threads still inside (the caller's own cannot end meanwhile).
  void Shut();
  void Open();

 private:
  void Leave(std::thread::id thread);

  std::mutex m_mutex;
  std::condition_variable m_cvLeft;
  bool m_bShut = false;
  std::vector<std::thread::id> m_vInside;
};

#endif  // MODULES_SCENEGL_CALL_GATE_H_

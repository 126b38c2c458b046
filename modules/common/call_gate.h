// Counts the calls inside an object, so that a call which takes the object's
// parts down (or puts them up) can shut the gate and wait until the others
// are out. Waits release the interpreter lock. Shut/Open is a teardown that
// puts the parts back (the closer opens again); Latch/Reopen a close that
// lasts, refused calls and all, until any thread reopens.
#ifndef MODULES_COMMON_CALL_GATE_H_
#define MODULES_COMMON_CALL_GATE_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

class CallGate {
 public:
  // One call through a shared gate, from Enter until the hold goes; an empty
  // hold is a refused call. Made and dropped on the calling thread.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : m_gate(std::move(other.m_gate)), m_entered(other.m_entered) {
      other.m_entered = false;
    }
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      if (m_gate) m_gate->Leave();
    }

    // A call that needs no gate: nothing to wait for.
    static Hold Unguarded() {
      Hold hold;
      hold.m_entered = true;
      return hold;
    }
    explicit operator bool() const { return m_entered; }

   private:
    friend class CallGate;

    std::shared_ptr<CallGate> m_gate;
    bool m_entered = false;
  };

  // A hold on |gate| as TryEnter gives it; without a gate, Unguarded.
  static Hold Enter(const std::shared_ptr<CallGate>& gate);

  CallGate() = default;
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Enters unless the gate is shut by another thread; a thread already
  // inside always enters again, or it would wait for itself.
  bool TryEnter();
  // Waits until the gate is open, then enters.
  void EnterWhenOpen();
  void Leave();

  // Shuts the gate and waits until no other thread is inside. A second
  // thread that wants it shut waits until the first opens it again; the
  // thread that shut it may shut it again (nests).
  void Shut();
  void Open();

  // Refuses every thread not inside already, the latching one included,
  // and waits until no other thread is inside; from any thread, and again
  // while latched. Reopen, from any thread, ends it.
  void Latch();
  void Reopen();

  // Shut for a scope.
  class Closed {
   public:
    explicit Closed(CallGate& gate) : m_gate(gate) { m_gate.Shut(); }
    ~Closed() { m_gate.Open(); }
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;

   private:
    CallGate& m_gate;
  };

 private:
  bool ShutByOther(std::thread::id self) const { return m_shut > 0 && m_closer != self; }
  bool Refuses(std::thread::id self) const { return m_latched || ShutByOther(self); }
  bool OthersInside(std::thread::id self) const;
  // Waits until no other thread holds the gate shut; the caller's own
  // entries do not count meanwhile.
  void WaitOpen(std::unique_lock<std::mutex>& lock, std::thread::id self);

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_shut = 0;
  bool m_latched = false;
  std::thread::id m_closer;
  std::map<std::thread::id, int> m_inside;
  std::set<std::thread::id> m_waiting;
};

#endif  // MODULES_COMMON_CALL_GATE_H_

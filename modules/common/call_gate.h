// Counts the calls inside an object, so that a call which takes the object's
// parts down (or puts them up) can shut the gate and wait until the others
// are out. Waits release the interpreter lock. Shut/Open is a teardown that
// puts the parts back (the closer opens again); Latch/Reopen a close that
// lasts, refused calls and all, until any thread reopens; End the close of
// the owner's destructor, for good.
//
// A thread counts as using the gate from the moment it asks (a call, a shut,
// a latch) until it has left: a thread that waits registers before it lets
// the interpreter lock go, and leaves the gate's memory alone once it has
// been turned away. So End, and the gate's destruction, never free what a
// waiting thread still reads.
#ifndef MODULES_COMMON_CALL_GATE_H_
#define MODULES_COMMON_CALL_GATE_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

class PyAutoUnlock;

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
  // Ends the gate if its owner did not: waits for the threads still using it.
  ~CallGate();
  CallGate(const CallGate&) = delete;
  CallGate& operator=(const CallGate&) = delete;

  // Enters unless the gate is shut by another thread, latched or ended; a
  // thread already inside always enters again, or it would wait for itself.
  bool TryEnter();
  // Waits until the gate is open, then enters; false (not entered) when it
  // is latched or ends meanwhile.
  bool EnterWhenOpen();
  void Leave();
  // Whether the calling thread is inside (a call of its own is under way).
  bool InsideOnThisThread();

  // Shuts the gate and waits until no other thread is inside. A second
  // thread that wants it shut waits until the first opens it again; the
  // thread that shut it may shut it again (nests). False, and nothing shut,
  // once another thread has ended the gate.
  bool Shut();
  void Open();

  // Refuses every thread not inside already, the latching one included,
  // and waits until no other thread is inside; from any thread, and again
  // while latched. Reopen, from any thread, ends it; an ended gate stays
  // ended.
  void Latch();
  void Reopen();

  // Closes the gate for good, for the owner's destructor before its parts
  // go: waits until no other thread holds it shut, none is inside, and
  // every thread waiting in it has been turned away (the interpreter lock
  // released meanwhile, only when there is something to wait for). From
  // then on the gate refuses every other thread, whatever opens or reopens
  // it; the ending thread still enters and shuts it. Again: returns at once.
  void End();

  // Shut for a scope; false when the gate had ended (nothing to open).
  class Closed {
   public:
    explicit Closed(CallGate& gate) : m_gate(gate), m_shut(gate.Shut()) {}
    ~Closed() {
      if (m_shut) m_gate.Open();
    }
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;
    explicit operator bool() const { return m_shut; }

   private:
    CallGate& m_gate;
    const bool m_shut;
  };

 private:
  bool EndedByOther(std::thread::id self) const { return m_ended && m_ender != self; }
  bool ShutByOther(std::thread::id self) const { return (m_shut > 0 && m_closer != self) || EndedByOther(self); }
  bool Refuses(std::thread::id self) const { return m_latched || ShutByOther(self); }
  // Inside, not counting threads that wait for another closer meanwhile.
  bool OthersInside(std::thread::id self) const;
  // What End waits for: any other thread inside, shutting or waiting.
  bool OthersUsing(std::thread::id self) const;
  // Waits on m_changed until |done|, with the interpreter lock released
  // (into |unlocked|, which the caller declares before |lock|, so the lock
  // comes back only once m_lock went) when it must wait; the thread counts
  // as waiting in the gate meanwhile.
  template <typename Done>
  void Await(std::unique_lock<std::mutex>& lock, std::optional<PyAutoUnlock>& unlocked, Done done);
  // Await for another closer: the caller's own entries do not count for
  // closers meanwhile.
  template <typename Done>
  void AwaitAside(std::unique_lock<std::mutex>& lock, std::optional<PyAutoUnlock>& unlocked, std::thread::id self,
                  Done done);

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_shut = 0;
  bool m_latched = false;
  bool m_ended = false;
  std::thread::id m_closer;
  std::thread::id m_ender;
  std::map<std::thread::id, int> m_inside;
  std::set<std::thread::id> m_waiting;
  // Threads inside Await, the ender excluded.
  int m_awaiting = 0;
};

#endif  // MODULES_COMMON_CALL_GATE_H_

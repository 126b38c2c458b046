// Counts the calls inside an object, so that a call which takes the object's
// parts down (or puts them up) can shut the gate and wait until the others
// are out. Waits release the interpreter lock.
#ifndef MODULES_COMMON_CALL_GATE_H_
#define MODULES_COMMON_CALL_GATE_H_

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

class CallGate {
 public:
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
  bool OthersInside(std::thread::id self) const;
  // Waits until no other thread holds the gate shut; the caller's own
  // entries do not count meanwhile.
  void WaitOpen(std::unique_lock<std::mutex>& lock, std::thread::id self);

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_shut = 0;
  std::thread::id m_closer;
  std::map<std::thread::id, int> m_inside;
  std::set<std::thread::id> m_waiting;
};

#endif  // MODULES_COMMON_CALL_GATE_H_

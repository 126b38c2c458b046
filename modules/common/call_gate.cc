#include "modules/common/call_gate.h"

#include <optional>

#include "modules/common/py_callback.h"

CallGate::~CallGate() { End(); }

bool CallGate::TryEnter() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> hold(m_lock);
  auto inside = m_inside.find(self);
  if (inside != m_inside.end()) {
    ++inside->second;
    return true;
  }
  if (Refuses(self)) return false;
  ++m_inside[self];
  return true;
}

CallGate::Hold CallGate::Enter(const std::shared_ptr<CallGate>& gate) {
  if (!gate) return Hold::Unguarded();
  Hold hold;
  if (gate->TryEnter()) {
    hold.m_gate = gate;
    hold.m_entered = true;
  }
  return hold;
}

bool CallGate::EnterWhenOpen() {
  const std::thread::id self = std::this_thread::get_id();
  // Declared first: the interpreter lock comes back only after m_lock went.
  std::optional<PyAutoUnlock> unlocked;
  std::unique_lock<std::mutex> hold(m_lock);
  auto inside = m_inside.find(self);
  if (inside != m_inside.end()) {
    ++inside->second;
    return true;
  }
  // Wakes on an end too, to be turned away.
  Await(hold, unlocked, [&] { return !ShutByOther(self) || EndedByOther(self); });
  if (Refuses(self)) return false;
  ++m_inside[self];
  return true;
}

void CallGate::Leave() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> hold(m_lock);
  auto inside = m_inside.find(self);
  if (inside == m_inside.end()) return;
  if (--inside->second == 0) m_inside.erase(inside);
  m_changed.notify_all();
}

bool CallGate::InsideOnThisThread() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_inside.count(std::this_thread::get_id()) != 0;
}

bool CallGate::OthersInside(std::thread::id self) const {
  for (const auto& entry : m_inside) {
    if (entry.first != self && !m_waiting.count(entry.first)) return true;
  }
  return false;
}

bool CallGate::OthersUsing(std::thread::id self) const {
  if (m_awaiting > 0 || (m_shut > 0 && m_closer != self)) return true;
  for (const auto& entry : m_inside) {
    if (entry.first != self) return true;
  }
  return false;
}

template <typename Done>
void CallGate::Await(std::unique_lock<std::mutex>& lock, std::optional<PyAutoUnlock>& unlocked, Done done) {
  if (done()) return;
  // Counted before the interpreter lock goes: an End that starts meanwhile
  // waits for this thread to be out.
  ++m_awaiting;
  if (!unlocked) {
    lock.unlock();
    unlocked.emplace();
    lock.lock();
  }
  m_changed.wait(lock, done);
  --m_awaiting;
  m_changed.notify_all();
}

template <typename Done>
void CallGate::AwaitAside(std::unique_lock<std::mutex>& lock, std::optional<PyAutoUnlock>& unlocked,
                          std::thread::id self, Done done) {
  if (done()) return;
  // A closer waiting for this thread's entries must not wait for them now.
  m_waiting.insert(self);
  m_changed.notify_all();
  Await(lock, unlocked, done);
  m_waiting.erase(self);
}

bool CallGate::Shut() {
  const std::thread::id self = std::this_thread::get_id();
  std::optional<PyAutoUnlock> unlocked;
  std::unique_lock<std::mutex> hold(m_lock);
  // Wakes on an end too; an ended gate is not shut again by another thread.
  AwaitAside(hold, unlocked, self, [&] { return !ShutByOther(self) || EndedByOther(self); });
  if (EndedByOther(self)) return false;
  ++m_shut;
  m_closer = self;
  Await(hold, unlocked, [&] { return !OthersInside(self); });
  return true;
}

void CallGate::Open() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_shut == 0 || m_closer != std::this_thread::get_id()) return;
  if (--m_shut == 0) m_closer = std::thread::id();
  m_changed.notify_all();
}

void CallGate::Latch() {
  const std::thread::id self = std::this_thread::get_id();
  // A call inside may be waiting for the interpreter lock to finish.
  std::optional<PyAutoUnlock> unlocked;
  std::unique_lock<std::mutex> hold(m_lock);
  m_latched = true;
  m_changed.notify_all();
  Await(hold, unlocked, [&] { return !OthersInside(self); });
}

void CallGate::Reopen() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_latched = false;
  m_changed.notify_all();
}

void CallGate::End() {
  const std::thread::id self = std::this_thread::get_id();
  std::optional<PyAutoUnlock> unlocked;
  std::unique_lock<std::mutex> hold(m_lock);
  if (m_ended) return;
  // Another closer finishes what it shut for first.
  AwaitAside(hold, unlocked, self, [&] { return m_shut == 0 || m_closer == self; });
  m_ended = true;
  m_ender = self;
  // Waiting threads wake and find themselves turned away.
  m_changed.notify_all();
  if (!OthersUsing(self)) return;
  if (!unlocked) {
    hold.unlock();
    unlocked.emplace();
    hold.lock();
  }
  m_changed.wait(hold, [&] { return !OthersUsing(self); });
}

#include "modules/common/call_gate.h"

#include "modules/common/py_callback.h"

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

void CallGate::EnterWhenOpen() {
  const std::thread::id self = std::this_thread::get_id();
  PyAutoUnlock unlock;
  std::unique_lock<std::mutex> hold(m_lock);
  if (!m_inside.count(self)) WaitOpen(hold, self);
  ++m_inside[self];
}

void CallGate::Leave() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> hold(m_lock);
  auto inside = m_inside.find(self);
  if (inside == m_inside.end()) return;
  if (--inside->second == 0) m_inside.erase(inside);
  m_changed.notify_all();
}

bool CallGate::OthersInside(std::thread::id self) const {
  for (const auto& entry : m_inside) {
    if (entry.first != self && !m_waiting.count(entry.first)) return true;
  }
  return false;
}

void CallGate::WaitOpen(std::unique_lock<std::mutex>& lock, std::thread::id self) {
  if (!ShutByOther(self)) return;
  // A closer waiting for this thread's entries must not wait for them now.
  m_waiting.insert(self);
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return !ShutByOther(self); });
  m_waiting.erase(self);
}

void CallGate::Shut() {
  const std::thread::id self = std::this_thread::get_id();
  PyAutoUnlock unlock;
  std::unique_lock<std::mutex> hold(m_lock);
  WaitOpen(hold, self);
  ++m_shut;
  m_closer = self;
  m_changed.wait(hold, [&] { return !OthersInside(self); });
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
  PyAutoUnlock unlock;
  std::unique_lock<std::mutex> hold(m_lock);
  m_latched = true;
  m_changed.wait(hold, [&] { return !OthersInside(self); });
}

void CallGate::Reopen() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_latched = false;
  m_changed.notify_all();
}

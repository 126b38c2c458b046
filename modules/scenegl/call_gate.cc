/*
 * Keeps track of the calls inside a renderer by thread: Enter lists the calling thread, the
 * returned Hold takes it off again when destroyed, and Shut waits until no other thread is listed.
 * One mutex guards the list and the shut flag.
 */
#include "modules/scenegl/call_gate.h"

#include <algorithm>

#include "modules/common/py_callback.h"

CallGate::Hold::Hold(Hold&& other) noexcept
    : m_pGate(std::move(other.m_pGate)), m_thread(other.m_thread), m_bEntered(other.m_bEntered) {
  other.m_bEntered = false;
}

CallGate::Hold::~Hold() {
  if (m_pGate) m_pGate->Leave(m_thread);
}

CallGate::Hold CallGate::Hold::Unguarded() {
  Hold hold;
  hold.m_bEntered = true;
  return hold;
}

CallGate::Hold CallGate::Enter(const std::shared_ptr<CallGate>& gate) {
  if (!gate) return Hold::Unguarded();
  Hold hold;
  std::lock_guard<std::mutex> lock(gate->m_mutex);
  hold.m_thread = std::this_thread::get_id();
  // A call already inside may go on into the renderer.
  if (gate->m_bShut && std::find(gate->m_vInside.begin(), gate->m_vInside.end(), hold.m_thread) ==
                           gate->m_vInside.end())
    return Hold();
  // Listed once per call, so a thread two calls deep stays inside until both holds are gone.
  gate->m_vInside.push_back(hold.m_thread);
  hold.m_pGate = gate;
  hold.m_bEntered = true;
  return hold;
}

void CallGate::Leave(std::thread::id thread) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = std::find(m_vInside.begin(), m_vInside.end(), thread);
  if (it != m_vInside.end()) m_vInside.erase(it);
  m_cvLeft.notify_all();
}

void CallGate::Shut() {
  // A call inside may be waiting for the interpreter lock to finish.
  PyAutoUnlock unlock;
  const std::thread::id self = std::this_thread::get_id();
  // Locked after the interpreter lock is given up and unlocked before it is taken back, so this
  // thread never waits for the interpreter lock while holding the mutex.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_bShut = true;
  m_cvLeft.wait(lock, [&] {
    return std::all_of(m_vInside.begin(), m_vInside.end(), [&](std::thread::id id) { return id == self; });
  });
}

void CallGate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bShut = false;
}

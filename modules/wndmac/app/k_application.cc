/*
 * Runs the native event loop for nested loop ids. Each pass waits for events, drains what is
 * ready, reports the time without input, runs the idle work and then turns a noted Python error
 * into a termination request. A loop ends when its id leaves the map or the shared running flag is
 * cleared, both checked between passes.
 */
#include "modules/wndmac/app/k_application.h"

#include <cstdlib>

#include "modules/common/py_callback.h"
#include "modules/wndmac/app/app_controller.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/main_context.h"

namespace {

timeval Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv;
}

void FlushPythonStream(const char* name) {
  PyObject* stream = PySys_GetObject(name);
  if (!stream || stream == Py_None) return;
  PyObject* r = PyObject_CallMethod(stream, "flush", nullptr);
  if (r) Py_DECREF(r);
  // A failed flush must not leave an exception pending while the process is ending.
  PyErr_Clear();
}

}  // namespace

int64_t MillisecondsBetween(const timeval& last, const timeval& now) {
  // The microsecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200.
  int32_t usec = static_cast<int32_t>(now.tv_usec) - static_cast<int32_t>(last.tv_usec);
  return (static_cast<int64_t>(now.tv_sec) - last.tv_sec) * 1000 + usec / 1000;
}

KApplication* KApplication::Shared() {
  // Never deleted, so it is still usable when the destructor of the global theApp calls Shared()
  // at exit.
  static KApplication* app = new KApplication();
  return app;
}

void KApplication::SetEventExpiration(int ms) {
  m_eventExpiration = static_cast<double>(ms / 1000.0f);
}

bool KApplication::IsLoopActive(int64_t loop_id) const {
  if (!m_veskRunLoops) return false;
  auto it = m_veskRunLoops->find(loop_id);
  return it != m_veskRunLoops->end() && it->second;
}

void KApplication::RunModalForLoop(int64_t loop_id) {
  m_isRunningForLoop = true;
  // Restarts the no-input time, so time before the loop does not count.
  m_lastInputTime = Now();
  if (m_delegate) m_delegate->FinishLaunching();
  if (!m_veskRunLoops) m_veskRunLoops = std::make_unique<std::map<int64_t, bool>>();
  (*m_veskRunLoops)[loop_id] = true;
  while (m_isRunningForLoop && IsLoopActive(loop_id)) {
    PumpMessageAll();
    if (m_delegate) m_delegate->ApplicationIdle();
    // The pass runs without the interpreter lock; it is taken only here, for the error check and a
    // possible Terminate().
    PyAutoLock lock;
    theApp.NoteHandlerError();
    if (theApp.TakeHandlerError()) {
      Terminate();
      // Errors of the termination's own close questions ask for no
      // further termination.
      theApp.TakeHandlerError();
    }
  }
  if (m_veskRunLoops) m_veskRunLoops->erase(loop_id);
}

void KApplication::StopModalForLoop(int64_t loop_id) {
  if (m_veskRunLoops) m_veskRunLoops->erase(loop_id);
}

void KApplication::StopModalForAllLoops() {
  if (m_veskRunLoops) m_veskRunLoops->clear();
}

void KApplication::Stop() { m_isRunningForLoop = false; }

void KApplication::Terminate() {
  // A refusal returns to the caller, and the loop goes on.
  if (m_delegate && !m_delegate->ShouldTerminate()) return;
  if (m_delegate) m_delegate->WillTerminate();
  PyAutoLock lock;
  FlushPythonStream("stdout");
  FlushPythonStream("stderr");
  std::exit(0);
}

void KApplication::NoteInput() { m_lastInputTime = Now(); }

bool KApplication::PumpMessageAll() {
  int first_wait = static_cast<int>(m_eventExpiration * 1000.0 + 0.5);
  wndmac::IterateMainContext(first_wait);
  // Everything that became ready meanwhile, without waiting.
  while (wndmac::IterateMainContext(0)) {
  }
  if (m_delegate) m_delegate->ApplicationNoInput(MillisecondsBetween(m_lastInputTime, Now()));
  return true;
}

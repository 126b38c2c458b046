/*
 * Links the native application with Python. Events come from the controller and go to the dummy
 * window, to the listed windows or to each application window, while Python calls pass through one
 * gate that takes the interpreter lock, makes the call, notes any error and may then run the dummy
 * window's tasks. Noted errors gather in one flag, which the loop reads after each pass. Prepare()
 * sets the delegate and the event wait, so it belongs before PyRun().
 */
#include "modules/wndmac/app/wndmac_app.h"

#include <algorithm>

#include "modules/common/py_callback.h"
#include "modules/wndmac/app/app_controller.h"
#include "modules/wndmac/app/k_application.h"
#include "modules/wndmac/platform/app_windows.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/window/main_wnd.h"

CWndmacApp theApp;

CWndmacApp::CWndmacApp() : controller(new KApplicationController()) {}

CWndmacApp::~CWndmacApp() {
  // The shared application object outlives this one, so its delegate pointer is cleared before the
  // controller is deleted.
  KApplication::Shared()->SetDelegate(nullptr);
  delete controller;
}

void CWndmacApp::Prepare() {
  KApplication* app = KApplication::Shared();
  wndmac::StartToolkit([app] { app->NoteInput(); });
  app->SetDelegate(controller);
  app->SetEventExpiration(100);
}

PyObject* CWndmacApp::PyRun(DWORD loop_id) {
  {
    // Gives up the interpreter lock while the loop runs, so other Python threads can work. The
    // inner scope takes it back before None is returned, which needs the lock.
    PyAutoUnlock unlock;
    KApplication::Shared()->RunModalForLoop(static_cast<int64_t>(loop_id));
  }
  Py_RETURN_NONE;
}

void CWndmacApp::LeaveLoop(DWORD loop_id) {
  PyAutoUnlock unlock;
  KApplication::Shared()->StopModalForLoop(static_cast<int64_t>(loop_id));
}

void CWndmacApp::Exit() {
  PyAutoUnlock unlock;
  KApplication::Shared()->StopModalForAllLoops();
  KApplication::Shared()->Stop();
}

void CWndmacApp::AddWindow(MainWnd* wnd) { windows.push_back(wnd); }

void CWndmacApp::RemoveWindow(MainWnd* wnd) {
  auto it = std::find(windows.begin(), windows.end(), wnd);
  if (it != windows.end()) windows.erase(it);
}

void CWndmacApp::Forget(MainWnd* wnd) {
  if (dummyWindow == wnd) dummyWindow = nullptr;
  // Removes every entry for the window, where RemoveWindow() takes out only the first, so no
  // dangling pointer stays in the list.
  windows.erase(std::remove(windows.begin(), windows.end(), wnd), windows.end());
}

void CWndmacApp::OnIdle() {
  if (dummyWindow) dummyWindow->OnIdle();
}

void CWndmacApp::OnTimeChanged() {
  if (dummyWindow) dummyWindow->OnTimeChanged();
}

void CWndmacApp::OnOpenFiles(const std::vector<std::string>& paths, bool launched) {
  if (dummyWindow) dummyWindow->OnOpenFiles(paths, launched);
}

void CWndmacApp::OnFinishLaunch() {
  if (dummyWindow) dummyWindow->OnFinishLaunch();
}

// Handlers may close or create windows, so the walks go over a snapshot and
// skip windows that left the list meanwhile.
void CWndmacApp::OnNoInput(long ms) {
  std::vector<MainWnd*> snapshot = windows;
  for (MainWnd* wnd : snapshot) {
    if (std::find(windows.begin(), windows.end(), wnd) != windows.end()) wnd->OnNoInput(ms);
  }
}

bool CWndmacApp::OnShouldTerminate() {
  std::vector<MainWnd*> snapshot = windows;
  bool all = true;
  for (MainWnd* wnd : snapshot) {
    // OnShouldClose() stands on the left of &&, so the remaining windows are still asked after one
    // has refused.
    if (std::find(windows.begin(), windows.end(), wnd) != windows.end()) all = wnd->OnShouldClose() && all;
  }
  return all;
}

void CWndmacApp::OnActivateApp(bool active, unsigned long) {
  wndmac::ForEachApplicationWindow([active](MainWnd* wnd) { wnd->OnActivateApp(active, 0); });
}

void CWndmacApp::OnScreenChanged() {
  wndmac::ForEachApplicationWindow([](MainWnd* wnd) { wnd->OnDisplayChange(); });
}

void CWndmacApp::OnURLScheme(const std::string& url) {
  wndmac::ForEachApplicationWindow([&url](MainWnd* wnd) { wnd->OnURLScheme(url); });
}

void CWndmacApp::OnScreenLocked(bool locked) {
  wndmac::ForEachApplicationWindow([locked](MainWnd* wnd) { wnd->OnScreenLocked(locked); });
}

PyObject* CWndmacApp::CallMethodV(PyObject* obj, const char* name, const char* format, va_list args) {
  // An older pending error is printed first, since Python calls must not start with an exception
  // set and it would be mistaken for this call's own.
  NoteHandlerError();
  if (!obj || obj == Py_None) return nullptr;
  PyObject* method = PyObject_GetAttrString(obj, name);
  if (!method) {
    NoteHandlerError();
    return nullptr;
  }
  PyObject* call_args = format ? Py_VaBuildValue(format, args) : PyTuple_New(0);
  PyObject* result = nullptr;
  // The format has to build a tuple: "(i)" works, while "i" builds a bare int and ends in this
  // TypeError.
  if (call_args && !PyTuple_Check(call_args)) {
    PyErr_SetString(PyExc_TypeError, "argument list must be a tuple");
  } else if (call_args) {
    result = PyObject_Call(method, call_args, nullptr);
  }
  Py_XDECREF(call_args);
  Py_DECREF(method);
  if (!result) NoteHandlerError();
  return result;
}

PyObject* CWndmacApp::CallMethodAndProcess(PyObject* obj, const char* name, bool processing, const char* format,
                                            va_list args) {
  PyAutoLock lock;
  PyObject* result = CallMethodV(obj, name, format, args);
  // Tasks run even when the call failed, but not when there was no object to call.
  if (processing && obj && obj != Py_None) ProcessTasks();
  return result;
}

PyObject* CWndmacApp::PyCallMethodV(PyObject* obj, const char* name, bool processing, const char* format,
                                    va_list args) {
  return CallMethodAndProcess(obj, name, processing, format, args);
}

PyObject* CWndmacApp::PyCallMethod(PyObject* obj, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PyObject* result = CallMethodAndProcess(obj, name, true, format, args);
  va_end(args);
  return result;
}

PyObject* CWndmacApp::PyCallMethodNoProcessTasks(PyObject* obj, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PyObject* result = CallMethodAndProcess(obj, name, false, format, args);
  va_end(args);
  return result;
}

int CWndmacApp::FireWindowEventEx(PyObject* core, bool processing, const char* format, va_list args) {
  PyAutoLock lock;
  NoteHandlerError();
  if (!core || core == Py_None) return 0;
  PyObject* method = PyObject_GetAttrString(core, "DefaultWinCallback");
  if (!method) {
    NoteHandlerError();
    return 0;
  }
  if (!PyCallable_Check(method)) {
    Py_DECREF(method);
    return 0;
  }
  PyObject* built = (format && *format) ? Py_VaBuildValue(format, args) : PyTuple_New(0);
  if (!built) {
    Py_DECREF(method);
    NoteHandlerError();
    return 0;
  }
  // Unlike CallMethodV(), a single value is accepted here and wrapped: "i" with 5 becomes (5,).
  // PyTuple_Pack takes its own reference, so the old one is released.
  if (!PyTuple_Check(built)) {
    PyObject* one = PyTuple_Pack(1, built);
    Py_DECREF(built);
    built = one;
  }
  PyObject* result = built ? PyObject_Call(method, built, nullptr) : nullptr;
  Py_XDECREF(built);
  Py_DECREF(method);
  int value = 0;
  if (result) {
    // A result that is not an int, None included, raises a TypeError and yields 0. An int too
    // large for a long yields -1 with an error set. Both errors are noted below.
    if (PyLong_Check(result)) {
      value = static_cast<int>(PyLong_AsLong(result));
    } else {
      PyErr_Format(PyExc_TypeError, "an integer is required (got type %.200s)", Py_TYPE(result)->tp_name);
    }
    Py_DECREF(result);
  }
  NoteHandlerError();
  if (processing) ProcessTasks();
  return value;
}

void CWndmacApp::ProcessTasks() {
  if (!dummyWindow) return;
  PyAutoLock lock;
  NoteHandlerError();
  // Uses the variant without task processing, as PyCallMethod() would come back here and recurse
  // without end. Only the False object itself starts the tasks; a failed call or a 0 does not.
  PyObject* result = PyCallMethodNoProcessTasks(dummyWindow->Core(), "isIdle", nullptr);
  // The core may have deleted the dummy window meanwhile.
  if (result == Py_False && dummyWindow) dummyWindow->ProcessTasks();
  Py_XDECREF(result);
}

void CWndmacApp::NoteHandlerError() {
  if (!PyErr_Occurred()) return;
  // PyErr_Print() also clears the error, so later Python calls start clean and only the flag
  // remembers it.
  PyErr_Print();
  handlerFailed = true;
}

// Reading clears the flag, so several errors in one pass lead to one termination request.
bool CWndmacApp::TakeHandlerError() {
  bool failed = handlerFailed;
  handlerFailed = false;
  return failed;
}

// The module's one application object: live windows, the dummy window for
// application-wide events, the loops Python runs, and the gate for calls
// from native code into Python.
#ifndef MODULES_WNDMAC_APP_WNDMAC_APP_H_
#define MODULES_WNDMAC_APP_WNDMAC_APP_H_

#include <cstdarg>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"

class KApplicationController;
class MainWnd;

typedef unsigned long DWORD;

class CWndmacApp {
 public:
  CWndmacApp();
  virtual ~CWndmacApp();
  CWndmacApp(const CWndmacApp&) = delete;
  CWndmacApp& operator=(const CWndmacApp&) = delete;

  void Prepare();
  PyObject* PyRun(DWORD loop_id);
  void LeaveLoop(DWORD loop_id);
  void Exit();

  void SetDummy(MainWnd* wnd) { dummyWindow = wnd; }
  MainWnd* Dummy() const { return dummyWindow; }
  void AddWindow(MainWnd* wnd);
  void RemoveWindow(MainWnd* wnd);
  // A window object going away is no longer reached through theApp.
  void Forget(MainWnd* wnd);

  void OnIdle();
  void OnTimeChanged();
  void OnOpenFiles(const std::vector<std::string>& paths, bool launched);
  void OnFinishLaunch();
  void OnNoInput(long ms);
  bool OnShouldTerminate();
  // These go to every native window of the application that has a window
  // object, not to |windows|.
  void OnActivateApp(bool active, unsigned long unused);
  void OnScreenChanged();
  void OnURLScheme(const std::string& url);
  void OnScreenLocked(bool locked);

  // A new reference or null; an error stays pending for the end of the pass.
  PyObject* PyCallMethod(PyObject* obj, const char* name, const char* format, ...);
  PyObject* PyCallMethodNoProcessTasks(PyObject* obj, const char* name, const char* format, ...);
  PyObject* PyCallMethodV(PyObject* obj, const char* name, bool processing, const char* format, va_list args);
  // DefaultWinCallback of |core| with the built tuple; its int or 0.
  int FireWindowEventEx(PyObject* core, bool processing, const char* format, va_list args);
  void ProcessTasks();

  // With the interpreter lock held: a pending Python error of a handler is
  // printed and cleared where it was raised, and noted, so the loop pass
  // still asks to terminate.
  void NoteHandlerError();
  // Whether an error was noted since the last call.
  bool TakeHandlerError();

 private:
  PyObject* CallMethodV(PyObject* obj, const char* name, const char* format, va_list args);
  PyObject* CallMethodAndProcess(PyObject* obj, const char* name, bool processing, const char* format,
                                 va_list args);

  KApplicationController* controller;
  MainWnd* dummyWindow = nullptr;
  std::vector<MainWnd*> windows;
  bool handlerFailed = false;
};

extern CWndmacApp theApp;

#endif  // MODULES_WNDMAC_APP_WNDMAC_APP_H_

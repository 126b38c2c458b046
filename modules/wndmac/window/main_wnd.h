// The window object. Only what the application object needs so far: the
// core object, the dummy window role and the application-level handlers.
#ifndef MODULES_WNDMAC_WINDOW_MAIN_WND_H_
#define MODULES_WNDMAC_WINDOW_MAIN_WND_H_

#include <string>
#include <vector>

#include "modules/common/py_compat.h"

class MainWnd {
 public:
  MainWnd() = default;
  virtual ~MainWnd();
  MainWnd(const MainWnd&) = delete;
  MainWnd& operator=(const MainWnd&) = delete;

  virtual int FireWindowEventEx(const char* format, ...);
  virtual int FireWindowEventExNoProcessTasks(const char* format, ...);

  void CreateDummy(PyObject* unused);
  void SetCore(PyObject* core);
  PyObject* Core() const { return m_core; }

  void OnIdle();
  void OnTimeChanged();
  void OnOpenFiles(const std::vector<std::string>& paths, bool launched);
  void OnFinishLaunch();
  void OnNoInput(long ms);
  bool OnShouldClose();
  void OnActivateApp(bool active, long unused);
  void OnDisplayChange();
  void OnURLScheme(const std::string& url);
  void OnScreenLocked(bool locked);
  void ProcessTasks() {}

 private:
  PyObject* m_core = nullptr;
};

// Several paths as each path followed by "*"; one path unchanged. Paths
// holding "*" are left out with a log line.
std::string JoinOpenedPaths(const std::vector<std::string>& paths);

#endif  // MODULES_WNDMAC_WINDOW_MAIN_WND_H_

#include "modules/wndmac/window/main_wnd.h"

#include <cstdarg>

#include "modules/common/platform/system_log.h"
#include "modules/common/py_callback.h"
#include "modules/wndmac/app/wndmac_app.h"

MainWnd::~MainWnd() {
  theApp.Forget(this);
  SetCore(nullptr);
}

int MainWnd::FireWindowEventEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = theApp.FireWindowEventEx(m_core, true, format, args);
  va_end(args);
  return r;
}

int MainWnd::FireWindowEventExNoProcessTasks(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = theApp.FireWindowEventEx(m_core, false, format, args);
  va_end(args);
  return r;
}

void MainWnd::CreateDummy(PyObject*) { theApp.SetDummy(this); }

void MainWnd::SetCore(PyObject* core) {
  PyAutoLock lock;
  Py_XDECREF(m_core);
  m_core = core;
  Py_XINCREF(m_core);
}

void MainWnd::OnIdle() {
  if (!m_core) return;
  PyObject* r = theApp.PyCallMethod(m_core, "onIdle", nullptr);
  PyAutoLock lock;
  Py_XDECREF(r);
}

void MainWnd::OnTimeChanged() { FireWindowEventExNoProcessTasks("(sii)", "TIME CHANGE", 1, 0); }

void MainWnd::OnFinishLaunch() {
  if (!m_core) return;
  PyObject* r = theApp.PyCallMethodNoProcessTasks(m_core, "onFinishLaunch", nullptr);
  PyAutoLock lock;
  Py_XDECREF(r);
}

void MainWnd::OnOpenFiles(const std::vector<std::string>& paths, bool launched) {
  if (!m_core) return;
  std::string text = JoinOpenedPaths(paths);
  PyObject* r = theApp.PyCallMethodNoProcessTasks(m_core, "onOpenFiles", "(si)", text.c_str(), launched ? 1 : 0);
  PyAutoLock lock;
  Py_XDECREF(r);
}

void MainWnd::OnNoInput(long ms) { FireWindowEventExNoProcessTasks("(sii)", "IDLE", static_cast<int>(ms), 0); }

bool MainWnd::OnShouldClose() {
  if (!m_core) return true;
  return FireWindowEventEx("(sii)", "WANT CLOSE", 0, 0) != 0;
}

void MainWnd::OnActivateApp(bool active, long) { FireWindowEventEx("(sii)", "ACTIVATE APP", active ? 1 : 0, 0); }

void MainWnd::OnDisplayChange() { FireWindowEventEx("(sii)", "SCREEN_CHANGE", 0, 0); }

void MainWnd::OnURLScheme(const std::string& url) { FireWindowEventEx("(sss)", "URLSCHEME", url.c_str(), ""); }

void MainWnd::OnScreenLocked(bool locked) {
  FireWindowEventEx("(sii)", locked ? "SESSION LOCK" : "SESSION UNLOCK", 0, 0);
}

std::string JoinOpenedPaths(const std::vector<std::string>& paths) {
  std::vector<const std::string*> kept;
  for (const std::string& p : paths) {
    if (p.find('*') != std::string::npos) {
      PlatformSystemLog("wndmac: left out an opened path holding '*': " + p);
      continue;
    }
    kept.push_back(&p);
  }
  if (paths.size() == 1) return kept.empty() ? std::string() : *kept[0];
  std::string text;
  for (const std::string* p : kept) text += *p + "*";
  return text;
}

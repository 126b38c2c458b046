/*
 * Prepares a process so that benchmarks can open windows that call into Python. The BenchSession
 * constructor settles the display first, then starts the interpreter, builds the core from the
 * base class text plus the caller's, and only then prepares the application and hands the core to
 * the dummy window. NewWindow passes that same core on, so Counter reads totals shared by the
 * windows of one session.
 */
#include "bench/wndmac/bench_session.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "modules/wndmac/module_functions.h"

namespace wndmac_bench {

namespace {

// Starts Xvfb on a display it picks itself; the display's name, or empty
// when the server gave none (it ends then on its own).
std::string StartXvfb(pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  *pid = fork();
  if (*pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1440x900x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops its write end because read returns 0 only once no writer is left; otherwise a
  // server that dies silently would leave the loop below waiting forever.
  close(fds[1]);
  std::string number;
  char c;
  ssize_t n;
  while ((n = read(fds[0], &c, 1)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // Reaps the failed child before a retry. After a failed fork the pid is -1, which waitpid would
  // take as "any child", hence the test.
  if (number.empty() && *pid > 0) waitpid(*pid, nullptr, 0);
  return number.empty() ? "" : ":" + number;
}

}  // namespace

void EnsureDisplay() {
  if (getenv("DISPLAY")) return;
  // A loaded machine sometimes sees the server fail before it names its
  // display: a few fresh tries.
  pid_t pid = -1;
  std::string display;
  for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) display = StartXvfb(&pid);
  if (display.empty()) return;
  setenv("DISPLAY", display.c_str(), 1);
  // Static because a lambda handed to atexit must capture nothing.
  static pid_t server = pid;
  atexit([] {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  });
}

constexpr char kQuietCore[] =
    "class QuietCore:\n"
    "    def isIdle(self):\n"
    "        return True\n"
    "    def onIdle(self):\n"
    "        pass\n"
    "    def onFinishLaunch(self):\n"
    "        pass\n"
    "    def onSize(self, w, h):\n"
    "        pass\n"
    "    def DefaultWinCallback(self, name, a=0, b=0):\n"
    "        return 1\n";

BenchSession::BenchSession(const char* core_source) {
  EnsureDisplay();
  Py_InitializeEx(0);
  // Must run before core_source, whose class statement looks up QuietCore at once.
  PyRun_SimpleString(kQuietCore);
  PyRun_SimpleString(core_source);
  PyRun_SimpleString("core = Core()\n");
  m_core = PyObject_GetAttrString(PyImport_AddModule("__main__"), "core");
  PrepareApp();
  m_dummy.CreateDummy(nullptr);
  m_dummy.SetCore(m_core);
}

long BenchSession::Counter(const char* attribute) {
  PyObject* value = m_core ? PyObject_GetAttrString(m_core, attribute) : nullptr;
  long n = value ? PyLong_AsLong(value) : -1;
  // Clears the AttributeError so that it does not stay pending into the next Python call.
  if (!value) PyErr_Clear();
  Py_XDECREF(value);
  return n;
}

std::unique_ptr<MainWnd> BenchSession::NewWindow(int x, int y, int width, int height) {
  std::unique_ptr<MainWnd> wnd(new MainWnd());
  wnd->SetCore(m_core);
  PyObject* styles = Py_BuildValue("{s:O}", "show", Py_True);
  wnd->Create(nullptr, L"bench", x, y, width, height, styles);
  Py_DECREF(styles);
  return wnd;
}

}  // namespace wndmac_bench

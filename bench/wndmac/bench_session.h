// What the window benchmarks share: an X server (Xvfb on a display it picks
// itself, started only when no display is set, for as long as the process
// runs), an embedded interpreter whose Python core object the dummy window
// and every window made here call, and counters read off that core.
#ifndef BENCH_WNDMAC_BENCH_SESSION_H_
#define BENCH_WNDMAC_BENCH_SESSION_H_

#include <memory>

#include "modules/common/py_callback.h"
#include "modules/wndmac/window/main_wnd.h"

namespace wndmac_bench {

void EnsureDisplay();

class BenchSession {
 public:
  // |core_source| defines a Python class Core, which may derive from
  // QuietCore: an idle application that answers every event with 1.
  explicit BenchSession(const char* core_source);
  // An integer attribute of the core, -1 when it has none.
  long Counter(const char* attribute);
  // A shown window at (x, y), width x height points.
  std::unique_ptr<MainWnd> NewWindow(int x, int y, int width, int height);

 private:
  PyObject* m_core = nullptr;
  MainWnd m_dummy;
};

}  // namespace wndmac_bench

#endif  // BENCH_WNDMAC_BENCH_SESSION_H_

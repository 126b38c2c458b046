// The screen rows of the module: the layout of the desktop's screens as
// Python tuples.
#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/screen_layout.h"

namespace {

PyObject* Tuple(const deskops::AppRect& r) { return Py_BuildValue("(iiii)", r.left, r.top, r.right, r.bottom); }

}  // namespace

PyObject* GetNearestMonitorWorkArea(int left, int top, int right, int bottom) {
  return Tuple(deskops::NearestWorkArea(desktop::SystemScreens(), {left, top, right, bottom}));
}

PyObject* GetFullScreenRect(HWND, bool work_area) {
  return Tuple(deskops::MainScreenRect(desktop::SystemScreens(), work_area));
}

PyObject* GetFullScreenRectFromPoint(int x, int y, bool work_area) {
  return Tuple(deskops::ScreenRectFromPoint(desktop::SystemScreens(), x, y, work_area));
}

PyObject* GetAllDisplaysRect() {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const auto& f : deskops::AllFrames(desktop::SystemScreens())) {
    PyObject* item = Py_BuildValue("(dddd)", f[0], f[1], f[2], f[3]);
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

/*
 * Gets the native-window table from the window module, if that is already loaded, and answers
 * questions about handles through it. The handle functions both rely on NativeWindows, so a
 * missing table and an unknown handle alike end as null.
 */
#include "modules/common/desktop/native_windows.h"

#include "modules/common/debug_print.h"
#include "modules/common/py_compat.h"

namespace desktop {

const wndmac::NativeWindowApi* NativeWindows() {
  // Only a usable table is remembered; after a failure the next call looks again, so a window
  // module loaded later is still found.
  static const wndmac::NativeWindowApi* api = nullptr;
  if (api) return api;
  // Importing the window module here would make windows appear nowhere:
  // when it is not loaded, no handle can be one of its windows.
  PyObject* name = PyUnicode_FromString("_wndmac");
  PyObject* module = name ? PyImport_GetModule(name) : nullptr;
  Py_XDECREF(name);
  if (!module) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* capsule = PyObject_GetAttrString(module, "_native_window_api");
  Py_DECREF(module);
  auto* table = capsule ? static_cast<const wndmac::NativeWindowApi*>(
                              PyCapsule_GetPointer(capsule, WNDMAC_NATIVE_WINDOW_API_CAPSULE))
                        : nullptr;
  Py_XDECREF(capsule);
  if (!table) {
    PyErr_Clear();
    dprintf("[NativeWindows] the window module has no native-window table");
    return nullptr;
  }
  // A shorter table could lack members that callers read; a newer or longer one passes.
  if (table->version < wndmac::kNativeWindowApiVersion || table->size < sizeof(wndmac::NativeWindowApi)) {
    dprintf("[NativeWindows] native-window table version %u is too old", table->version);
    return nullptr;
  }
  api = table;
  return api;
}

void* LiveWindow(const void* hwnd) {
  if (!hwnd) return nullptr;
  const wndmac::NativeWindowApi* api = NativeWindows();
  return api && api->is_window(hwnd) ? const_cast<void*>(hwnd) : nullptr;
}

GtkWindow* GtkWindowOf(const void* hwnd) {
  if (!LiveWindow(hwnd)) return nullptr;
  // The table cannot be null here, because LiveWindow has just found the handle through it.
  void* gtk = NativeWindows()->gtk_window(hwnd);
  return gtk && GTK_IS_WINDOW(gtk) ? GTK_WINDOW(gtk) : nullptr;
}

}  // namespace desktop

// _wndmac_probe: a renderer's view of the window module's windows. Handles
// are checked through the native-window capsule; posting and drawing run on
// a thread of the probe's own, through the glue table at the handle.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <thread>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/window_glue.h"
#include "modules/wndmac/api/native_window.h"

namespace {

// The table is imported once and then kept. A failed import returns null with Python's error set,
// leaves the cache empty and is tried again on the next call. The caller must hold the GIL.
const wndmac::NativeWindowApi* Api() {
  static const wndmac::NativeWindowApi* api = nullptr;
  if (!api) api = static_cast<const wndmac::NativeWindowApi*>(PyCapsule_Import(WNDMAC_NATIVE_WINDOW_API_CAPSULE, 0));
  return api;
}

// The glue of a live window, or null with a Python error.
vesk::WindowGlue* GlueOf(PyObject* handle) {
  void* hwnd = PyLong_AsVoidPtr(handle);
  // A handle of 0 converts to null without an error, so the error state is tested and not the
  // pointer; is_window then judges the value.
  if (PyErr_Occurred()) return nullptr;
  const wndmac::NativeWindowApi* api = Api();
  if (!api) return nullptr;
  // The order matters: the table must be large enough before a function is called through it, and
  // the handle must be a live window before the cast below reads its version and size.
  if (api->size < sizeof(wndmac::NativeWindowApi) || !api->is_window(hwnd)) {
    PyErr_SetString(PyExc_ValueError, "not a window");
    return nullptr;
  }
  auto* glue = static_cast<vesk::WindowGlue*>(hwnd);
  // Both tests are lower bounds, so a later or larger glue table is accepted.
  if (glue->version < vesk::kWindowGlueVersion || glue->size < sizeof(vesk::WindowGlue)) {
    PyErr_SetString(PyExc_ValueError, "unknown glue");
    return nullptr;
  }
  return glue;
}

// Answers for whatever integer it is given, stale or made up. The handle is only passed to
// is_window and is not read as a glue table, so a dead window gives False here where GlueOf
// raises.
PyObject* IsWindow(PyObject*, PyObject* args) {
  PyObject* handle;
  if (!PyArg_ParseTuple(args, "O", &handle)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  if (PyErr_Occurred()) return nullptr;
  const wndmac::NativeWindowApi* api = Api();
  if (!api) return nullptr;
  return PyBool_FromLong(api->is_window(hwnd));
}

// Entries of a later version of the table: None when the table is older.
PyObject* TitleButtonState(PyObject*, PyObject* args) {
  PyObject* handle;
  int button;
  if (!PyArg_ParseTuple(args, "Oi", &handle, &button)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  // Once this call to Api() has succeeded the table is cached, so the calls below cannot return
  // null.
  if (PyErr_Occurred() || !Api()) return nullptr;
  if (Api()->version < 2) Py_RETURN_NONE;
  return PyLong_FromLong(Api()->title_button_state(hwnd, button));
}

PyObject* MenuBarHeight(PyObject*, PyObject* args) {
  PyObject* handle;
  if (!PyArg_ParseTuple(args, "O", &handle)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  if (PyErr_Occurred() || !Api()) return nullptr;
  // The entry must not be read from a version 1 table, which need not reach that far.
  if (Api()->version < 2) Py_RETURN_NONE;
  return PyLong_FromLong(Api()->menu_bar_height(hwnd));
}

PyObject* Frame(PyObject*, PyObject* args) {
  PyObject* handle;
  if (!PyArg_ParseTuple(args, "O", &handle)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  if (PyErr_Occurred() || !Api()) return nullptr;
  int x, y, w, h;
  // The four values have no start value, so a false result has to leave before they are read.
  if (!Api()->frame(hwnd, &x, &y, &w, &h)) Py_RETURN_NONE;
  return Py_BuildValue("(iiii)", x, y, w, h);
}

// Posts the same message count times from a second thread and returns how many posts the glue
// accepted, which can be fewer than count.
PyObject* Post(PyObject*, PyObject* args) {
  PyObject* handle;
  unsigned message;
  unsigned long long wparam;
  long long lparam;
  int count;
  if (!PyArg_ParseTuple(args, "OIKLi", &handle, &message, &wparam, &lparam, &count)) return nullptr;
  vesk::WindowGlue* glue = GlueOf(handle);
  if (!glue) return nullptr;
  int accepted = 0;
  // This thread lets go of the GIL before it waits, so a glue call that needs Python on the other
  // thread cannot deadlock against the join.
  Py_BEGIN_ALLOW_THREADS
  std::thread poster([&] {
    // The message is cut to its low 16 bits, read as signed, and wparam to its low 32. A message
    // of 0x10463 would arrive as 0x463, which is 1123.
    for (int i = 0; i < count; ++i) accepted += glue->postMessage(glue, static_cast<int16_t>(message), static_cast<uint32_t>(wparam), lparam) ? 1 : 0;
  });
  // The join ends the thread before the locals it captured by reference go away, and it makes the
  // final count visible here, so accepted needs no lock.
  poster.join();
  Py_END_ALLOW_THREADS
  return PyLong_FromLong(accepted);
}

// Draws one frame of a single colour from a thread of its own. The result is True only if the
// buffer swap succeeded; a missing context or a failed eglMakeCurrent gives False, not an
// exception.
PyObject* Fill(PyObject*, PyObject* args) {
  PyObject* handle;
  float r, g, b;
  if (!PyArg_ParseTuple(args, "Offf", &handle, &r, &g, &b)) return nullptr;
  vesk::WindowGlue* glue = GlueOf(handle);
  if (!glue) return nullptr;
  bool drawn = false;
  Py_BEGIN_ALLOW_THREADS
  std::thread painter([&] {
    vesk::GlxContextRecord* gl = glue->glContext(glue);
    if (!gl) return;
    // The lock is held for as long as the context is current here, because an EGL context can be
    // current on only one thread at a time.
    gl->lock->Lock();
    if (eglMakeCurrent(gl->display, gl->surface, gl->surface, gl->context)) {
      int w = 0, h = 0;
      // glViewport counts in pixels, so the size comes from the glue's pixelSize and not from the
      // window's frame.
      glue->pixelSize(glue, &w, &h);
      glViewport(0, 0, w, h);
      glClearColor(r, g, b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      drawn = eglSwapBuffers(gl->display, gl->surface) == EGL_TRUE;
      // The context is let go before the lock. Left current on this thread, it could not be made
      // current by the next holder of the lock.
      eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    gl->lock->Unlock();
  });
  painter.join();
  Py_END_ALLOW_THREADS
  return PyBool_FromLong(drawn);
}

PyObject* PixelSize(PyObject*, PyObject* args) {
  PyObject* handle;
  if (!PyArg_ParseTuple(args, "O", &handle)) return nullptr;
  vesk::WindowGlue* glue = GlueOf(handle);
  if (!glue) return nullptr;
  int w = 0, h = 0;
  // Runs on the caller's own thread with the GIL held, unlike the glue calls in Post and Fill.
  glue->pixelSize(glue, &w, &h);
  return Py_BuildValue("(ii)", w, h);
}

// Xvfb cannot change its screens, so the toolkit's own signal stands for a
// change of monitors.
PyObject* EmitScreenChange(PyObject*, PyObject*) {
  GdkScreen* screen = gdk_screen_get_default();
  // Without a display there is no default screen; nothing is emitted then and the caller gets
  // False.
  if (screen) g_signal_emit_by_name(screen, "monitors-changed");
  return PyBool_FromLong(screen != nullptr);
}

// Root coordinates of the centre of a title-bar button (0 close, 1
// minimise, 2 zoom), or None.
PyObject* TitleButtonCentre(PyObject*, PyObject* args) {
  PyObject* handle;
  int index;
  if (!PyArg_ParseTuple(args, "Oi", &handle, &index)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  if (PyErr_Occurred() || !Api()) return nullptr;
  auto* window = static_cast<GtkWidget*>(Api()->gtk_window(hwnd));
  GtkWidget* bar = window ? gtk_window_get_titlebar(GTK_WINDOW(window)) : nullptr;
  if (!bar) Py_RETURN_NONE;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* found = nullptr;
  for (GList* it = children; it; it = it->next) {
    // The tag holds the index plus one. Data that was never set reads as 0, so a child without a
    // tag cannot pass for button 0.
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(it->data), "vx-title-button")) == index + 1) {
      found = GTK_WIDGET(it->data);
    }
  }
  // This frees the list alone; the children still belong to the bar, so found stays usable.
  g_list_free(children);
  if (found && !gtk_widget_get_visible(found)) found = nullptr;
  int x = 0, y = 0, ox = 0, oy = 0;
  if (!found || !gtk_widget_translate_coordinates(found, window, gtk_widget_get_allocated_width(found) / 2,
                                                  gtk_widget_get_allocated_height(found) / 2, &x, &y)) {
    Py_RETURN_NONE;
  }
  // The centre is relative to the window, so the window's origin on the root is added: (20, 15) in
  // a window at (100, 50) gives (120, 65).
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  return Py_BuildValue("(ii)", ox + x, oy + y);
}

// Searches depth first, starting with the widget itself, and stops at the first drawing area. A
// null result means that the tree has none.
GtkWidget* FindDrawingArea(GtkWidget* widget) {
  if (GTK_IS_DRAWING_AREA(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) found = FindDrawingArea(GTK_WIDGET(it->data));
  g_list_free(children);
  return found;
}

// X has no touch-pad gestures to fake: one touch-pad pinch event (phase 0
// begin, 1 update, 2 end, 3 cancel; scale from the start, angle change in
// radians, clockwise positive) put on the toolkit's queue for the content
// view, two fingers at its centre, from the pointer device.
PyObject* Pinch(PyObject*, PyObject* args) {
  PyObject* handle;
  int phase;
  double scale, angle_delta;
  unsigned state = 0;
  if (!PyArg_ParseTuple(args, "Oidd|I", &handle, &phase, &scale, &angle_delta, &state)) return nullptr;
  void* hwnd = PyLong_AsVoidPtr(handle);
  if (PyErr_Occurred() || !Api()) return nullptr;
  auto* window = static_cast<GtkWidget*>(Api()->gtk_window(hwnd));
  GtkWidget* area = window ? FindDrawingArea(window) : nullptr;
  GdkWindow* target = area ? gtk_widget_get_window(area) : nullptr;
  // A view that is not realized has no GdkWindow yet. That case and a phase outside 0 to 3 both
  // give False without an exception.
  if (!target || phase < 0 || phase > 3) return PyBool_FromLong(0);
  GdkDisplay* display = gdk_window_get_display(target);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
  GdkEventTouchpadPinch* pinch = &event->touchpad_pinch;
  // The event owns a reference to its window, which gdk_event_free drops, so an extra one has to
  // be taken here.
  pinch->window = GDK_WINDOW(g_object_ref(target));
  pinch->send_event = TRUE;
  pinch->time = GDK_CURRENT_TIME;
  pinch->phase = static_cast<gint8>(phase);
  pinch->n_fingers = 2;
  pinch->x = gtk_widget_get_allocated_width(area) / 2.0;
  pinch->y = gtk_widget_get_allocated_height(area) / 2.0;
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(target, static_cast<int>(pinch->x), static_cast<int>(pinch->y), &root_x, &root_y);
  pinch->x_root = root_x;
  pinch->y_root = root_y;
  pinch->scale = scale;
  pinch->angle_delta = angle_delta;
  pinch->state = static_cast<GdkModifierType>(state);
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  // The queue gets a copy, so the original is freed below. The view sees the event only when the
  // main loop next runs, not before this function returns.
  gdk_display_put_event(display, event);
  gdk_event_free(event);
  return PyBool_FromLong(1);
}

PyMethodDef kMethods[] = {
    {"pinch", Pinch, METH_VARARGS, nullptr},
    {"title_button_centre", TitleButtonCentre, METH_VARARGS, nullptr},
    {"emit_screen_change", EmitScreenChange, METH_NOARGS, nullptr},
    {"is_window", IsWindow, METH_VARARGS, nullptr},
    {"frame", Frame, METH_VARARGS, nullptr},
    {"title_button_state", TitleButtonState, METH_VARARGS, nullptr},
    {"menu_bar_height", MenuBarHeight, METH_VARARGS, nullptr},
    {"post", Post, METH_VARARGS, nullptr},
    {"fill", Fill, METH_VARARGS, nullptr},
    {"pixel_size", PixelSize, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals, here the table cached by
// Api(), and so does not support several interpreters.
PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "_wndmac_probe", nullptr, -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__wndmac_probe() { return PyModule_Create(&kModule); }

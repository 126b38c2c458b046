// Screen, file dialogs, starting programs and the screen-lock query over
// GTK and GLib.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/desktop_events.h"
#include "modules/wndmac/platform/main_context.h"

namespace {

PyObject* RunFileDialog(GtkFileChooserAction action, const char* title, const char* accept) {
  if (!wndmac::ToolkitStarted()) Py_RETURN_NONE;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gchar* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
  gtk_widget_destroy(dialog);
  if (!path) Py_RETURN_NONE;
  PyObject* result = PyUnicode_DecodeFSDefault(path);
  g_free(path);
  return result;
}

}  // namespace

PyObject* SHGetOpenFileName() { return RunFileDialog(GTK_FILE_CHOOSER_ACTION_OPEN, "Open", "_Open"); }

PyObject* SHGetSaveFileName() { return RunFileDialog(GTK_FILE_CHOOSER_ACTION_SAVE, "Save", "_Save"); }

// In bottom-left based coordinates of the primary screen.
PyObject* GetFullScreenRect(HWND, bool visible) {
  GdkDisplay* display = wndmac::ToolkitStarted() ? gdk_display_get_default() : nullptr;
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return Py_BuildValue("(iiii)", 0, 0, 0, 0);
  GdkRectangle whole;
  gdk_monitor_get_geometry(monitor, &whole);
  GdkRectangle r = whole;
  if (visible) gdk_monitor_get_workarea(monitor, &r);
  int screen_height = whole.y + whole.height;
  return Py_BuildValue("(iiii)", r.x, screen_height - (r.y + r.height), r.width, r.height);
}

bool OpenProcess(const WCHAR* path, PyObject* args) {
  if (!args || !PyList_CheckExact(args)) return false;
  std::vector<std::string> argv_text;
  argv_text.push_back(convertWideCharStringToCppStdString(path));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args); ++i) {
    PyObject* item = PyList_GET_ITEM(args, i);
    const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : nullptr;
    if (!text) {
      PyErr_Clear();
      PlatformSystemLog("OpenProcess: argument " + std::to_string(i) + " is no text");
      return false;
    }
    argv_text.emplace_back(text);
  }
  if (argv_text[0].empty()) return false;
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without a pid asked for, GLib starts the program through an intermediate
  // child it reaps at once, so no zombie is left behind.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    PlatformSystemLog(std::string("OpenProcess: ") + (error ? error->message : "cannot start"));
    g_clear_error(&error);
    return false;
  }
  return true;
}

bool IsScreenLocked() { return wndmac::QueryScreenLocked(); }

// File and folder dialogs: modal file choosers, not attached to a window.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/file_filters.h"
#include "modules/DeskOps/toolkit.h"
#include "modules/common/debug_print.h"
#include "modules/common/py_callback.h"
#include "modules/gfxsupport/mac_util.h"

namespace {

constexpr DWORD kMultiSelect = 0x200;
constexpr DWORD kSaveRequest = 0x80000000UL;
constexpr char kFolderMarker[] = "folder";
constexpr char kUnpaired[] = "filter list must be paired!";

std::string TextOf(const WCHAR* text) {
  if (!text) return std::string();
  MacUtil::Utf8 utf8(text);
  return utf8 ? std::string(static_cast<char*>(utf8)) : std::string();
}

// File names are bytes in the file-system encoding; Python's own decoding
// keeps any name round-tripping through os.fsencode.
PyObject* PathObject(const char* path) { return PyUnicode_DecodeFSDefault(path); }

GtkWidget* NewChooser(const std::string& title, GtkFileChooserAction action, const std::string& accept) {
  const char* label = accept.empty() ? (action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open") : accept.c_str();
  return gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, label,
                                     GTK_RESPONSE_ACCEPT, nullptr);
}

void RestrictTo(GtkWidget* dialog, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  for (const std::string& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
}

// Runs |dialog| modally and destroys it; the chosen file names, empty when
// cancelled.
std::vector<std::string> RunChooser(GtkWidget* dialog, bool release_lock) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gint response;
  if (release_lock) {
    PyAutoUnlock unlock;
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  } else {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  std::vector<std::string> names;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      names.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return names;
}

PyObject* OpenSaveAsSingleFileDialog(HWND, PyObject* filters, const WCHAR* message, const WCHAR* directory,
                                     const WCHAR* file_name) {
  bool odd = false;
  bool empty = false;
  std::vector<deskops::FilterPair> pairs = deskops::ReadFilterPairs(filters, &odd, &empty);
  if (odd) return PyUnicode_FromString(kUnpaired);
  if (!deskops::EnsureToolkit()) Py_RETURN_NONE;
  bool restrict_types = true;
  std::vector<std::string> extensions;
  for (const deskops::FilterPair& pair : pairs) {
    if (pair.description == kFolderMarker) {
      restrict_types = false;
      break;
    }
    for (std::string& ext : deskops::SplitPatterns(pair.patterns)) extensions.push_back(std::move(ext));
  }
  GtkWidget* dialog = NewChooser(TextOf(message), GTK_FILE_CHOOSER_ACTION_SAVE, std::string());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), TextOf(file_name).c_str());
  if (restrict_types) RestrictTo(dialog, extensions);
  if (directory) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), TextOf(directory).c_str());
  std::vector<std::string> names = RunChooser(dialog, false);
  if (names.empty()) Py_RETURN_NONE;
  return PathObject(names[0].c_str());
}

}  // namespace

PyObject* OpenFileDialog(HWND owner, PyObject* filters, WCHAR* directory, WCHAR* file_name, WCHAR* message,
                         DWORD flags, BOOL, WCHAR* prompt) {
  bool odd = false;
  bool empty = false;
  std::vector<deskops::FilterPair> pairs = deskops::ReadFilterPairs(filters, &odd, &empty);
  if (odd) return PyUnicode_FromString(kUnpaired);
  std::vector<std::string> extensions;
  for (const deskops::FilterPair& pair : pairs) {
    if (pair.description == kFolderMarker || (flags & kSaveRequest)) {
      return OpenSaveAsSingleFileDialog(owner, filters, message, directory, file_name);
    }
    for (std::string& ext : deskops::SplitPatterns(pair.patterns)) extensions.push_back(std::move(ext));
  }
  if (!deskops::EnsureToolkit()) Py_RETURN_NONE;
  bool multiple = (flags & kMultiSelect) != 0;
  GtkWidget* dialog = NewChooser(TextOf(message), GTK_FILE_CHOOSER_ACTION_OPEN, TextOf(prompt));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  if (!empty) RestrictTo(dialog, extensions);
  std::vector<std::string> names = RunChooser(dialog, true);
  if (names.empty()) Py_RETURN_NONE;
  if (!multiple) return PathObject(names[0].c_str());
  PyObject* list = PyList_New(0);
  for (size_t i = 0; list && i < names.size(); ++i) {
    PyObject* path = PathObject(names[i].c_str());
    if (!path || PyList_Append(list, path) != 0) Py_CLEAR(list);
    Py_XDECREF(path);
  }
  return list;
}

PyObject* BrowseForFolder(HWND, WCHAR* title, DWORD, WCHAR*, PyObject*, PyObject*) {
  if (!deskops::EnsureToolkit()) Py_RETURN_NONE;
  GtkWidget* dialog = NewChooser(TextOf(title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::string());
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  std::vector<std::string> names = RunChooser(dialog, false);
  if (names.empty()) Py_RETURN_NONE;
  return PathObject(names[0].c_str());
}

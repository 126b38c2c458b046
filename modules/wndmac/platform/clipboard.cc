// The general clipboard over GTK's CLIPBOARD selection.
#include <gtk/gtk.h>

#include "modules/wndmac/clipboard_access.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/main_context.h"

namespace {

GtkClipboard* Clipboard() {
  return wndmac::ToolkitStarted() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr;
}

}  // namespace

PyObject* GetClipBoardUTF8String() { return clipboard_access::ReadText(Clipboard()); }

int SetClipBoardUTF8String(char* text) { return clipboard_access::WriteText(Clipboard(), text); }

PyObject* GetClipBoardImageBuffer(HWND) { return clipboard_access::ReadImage(Clipboard()); }

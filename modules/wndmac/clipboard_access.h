// Reading and writing the desktop clipboard (GTK's CLIPBOARD selection), for
// every module that offers clipboard functions.
#ifndef MODULES_WNDMAC_CLIPBOARD_ACCESS_H_
#define MODULES_WNDMAC_CLIPBOARD_ACCESS_H_

#include <gtk/gtk.h>

#include "modules/common/py_compat.h"

namespace clipboard_access {

// The clipboard's text as unicode, or None (also for a null clipboard).
PyObject* ReadText(GtkClipboard* cb);
// 1 when |text| (UTF-8) now owns the clipboard; 0 for a null clipboard or
// text, or text that is not valid UTF-8, which leave the clipboard as it was.
int WriteText(GtkClipboard* cb, const char* text);
// (bytes, width, height, stride) of four-byte pixels with an opaque fourth
// byte, or None; text on the clipboard wins over an image.
PyObject* ReadImage(GtkClipboard* cb);
// Puts |image| on the clipboard; false for a null clipboard or image.
bool WriteImage(GtkClipboard* cb, GdkPixbuf* image);

}  // namespace clipboard_access

#endif  // MODULES_WNDMAC_CLIPBOARD_ACCESS_H_

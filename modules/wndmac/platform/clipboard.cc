// The general clipboard over GTK's CLIPBOARD selection.
#include <gtk/gtk.h>

#include "modules/wndmac/clipboard_image.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/main_context.h"

namespace {

GtkClipboard* Clipboard() {
  return wndmac::ToolkitStarted() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr;
}

}  // namespace

PyObject* GetClipBoardUTF8String() {
  GtkClipboard* cb = Clipboard();
  gchar* text = cb ? gtk_clipboard_wait_for_text(cb) : nullptr;
  if (!text) Py_RETURN_NONE;
  PyObject* result = PyUnicode_FromString(text);
  g_free(text);
  return result;
}

// Invalid UTF-8 leaves the clipboard as it was and gives 0.
int SetClipBoardUTF8String(char* text) {
  GtkClipboard* cb = Clipboard();
  if (!text || !cb || !g_utf8_validate(text, -1, nullptr)) return 0;
  gtk_clipboard_set_text(cb, text, -1);
  gtk_clipboard_store(cb);
  return 1;
}

PyObject* GetClipBoardImageBuffer(HWND) {
  GtkClipboard* cb = Clipboard();
  if (!cb || gtk_clipboard_wait_is_text_available(cb)) Py_RETURN_NONE;
  GdkPixbuf* image = gtk_clipboard_wait_for_image(cb);
  if (!image) Py_RETURN_NONE;
  int w = gdk_pixbuf_get_width(image);
  int h = gdk_pixbuf_get_height(image);
  size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(image));
  size_t pixel = static_cast<size_t>(gdk_pixbuf_get_n_channels(image) * gdk_pixbuf_get_bits_per_sample(image) / 8);
  std::vector<uint8_t> pixels = CopyClipboardPixels(gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image),
                                                    w, h, stride, pixel);
  g_object_unref(image);
  if (pixels.empty()) Py_RETURN_NONE;
  return Py_BuildValue("(y#iii)", reinterpret_cast<const char*>(pixels.data()),
                       static_cast<Py_ssize_t>(pixels.size()), w, h, w * 4);
}

#include "modules/wndmac/clipboard_access.h"

#include <cstdint>
#include <vector>

#include "modules/wndmac/clipboard_image.h"

namespace clipboard_access {

PyObject* ReadText(GtkClipboard* cb) {
  gchar* text = cb ? gtk_clipboard_wait_for_text(cb) : nullptr;
  if (!text) Py_RETURN_NONE;
  PyObject* result = PyUnicode_FromString(text);
  g_free(text);
  return result;
}

int WriteText(GtkClipboard* cb, const char* text) {
  if (!text || !cb || !g_utf8_validate(text, -1, nullptr)) return 0;
  gtk_clipboard_set_text(cb, text, -1);
  gtk_clipboard_store(cb);
  return 1;
}

PyObject* ReadImage(GtkClipboard* cb) {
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

bool WriteImage(GtkClipboard* cb, GdkPixbuf* image) {
  if (!cb || !image) return false;
  gtk_clipboard_set_image(cb, image);
  gtk_clipboard_store(cb);
  return true;
}

}  // namespace clipboard_access

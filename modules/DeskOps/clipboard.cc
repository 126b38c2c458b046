// The general clipboard and the QR picture on it.
#include <gtk/gtk.h>

#include <vector>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/qr_picture.h"
#include "modules/DeskOps/toolkit.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/wndmac/clipboard_access.h"

namespace {

GtkClipboard* Clipboard() { return deskops::EnsureToolkit() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr; }

}  // namespace

int SetClipBoardUTF8String(HWND, char* text) { return clipboard_access::WriteText(Clipboard(), text); }

int SetClipBoardString(HWND, WCHAR* text) {
  if (!text) return 0;
  MacUtil::Utf8 utf8(text);
  return utf8 ? clipboard_access::WriteText(Clipboard(), utf8) : 0;
}

PyObject* GetClipBoardString(HWND) { return clipboard_access::ReadText(Clipboard()); }

PyObject* GetClipBoardBMP(HWND) { return clipboard_access::ReadImage(Clipboard()); }

int CopyQRCode2ClipBoard(HWND, PyObject* rows, int count, int scale) {
  int side = 0;
  std::vector<uint8_t> pixels = deskops::DrawQRPicture(rows, count, scale, &side);
  if (pixels.empty()) return 0;
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkPixbuf* image = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
  g_bytes_unref(bytes);
  if (!clipboard_access::WriteImage(Clipboard(), image)) dprintf("[QRCode] the clipboard refused the picture");
  if (image) g_object_unref(image);
  return 1;
}

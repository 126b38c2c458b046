// The window object's named cursors, the system cursor's visibility and the
// questions Python asks to decide it.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "modules/common/binding/pointer_object.h"
#include "modules/common/py_callback.h"
#include "modules/common/string_convert.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/cursors.h"
#include "modules/wndmac/platform/k_view.h"
#include "modules/wndmac/window/main_wnd.h"

using wndmac::Cursor;

// Starts again from an empty map, so cursors loaded earlier under custom names are gone
// afterwards. Load those after this call.
void MainWnd::initCursors() {
  releaseCursors();
  m_cursors.reset(new std::map<std::wstring, std::shared_ptr<Cursor>>());
  for (const wndmac::CursorName& c : wndmac::BuiltinCursors()) {
    // The name is widened byte by byte below, which gives the right text for ASCII names only.
    std::string name = c.name;
    (*m_cursors)[std::wstring(name.begin(), name.end())] = Cursor::Named(c.css);
  }
}

// Leaves the map pointer null, not just the map empty. The load functions then store nothing, and
// cursorFromName has only the accessor names left. The cursor in use is not affected.
void MainWnd::releaseCursors() {
  if (m_cursors) m_cursors->clear();
  m_cursors.reset();
}

// The map is searched first, so a cursor loaded under a built-in name replaces the built-in one.
// Accessor names come second, and a name found in neither gives null.
std::shared_ptr<Cursor> MainWnd::cursorFromName(const wchar_t* name) {
  if (!name) return nullptr;
  if (m_cursors) {
    auto it = m_cursors->find(name);
    if (it != m_cursors->end()) return it->second;
  }
  const char* css = wndmac::AccessorCursor(convertWideCharStringToCppStdString(name));
  return css ? Cursor::Named(css) : nullptr;
}

void MainWnd::parseCurFileForHotSpot(const char* path, int& x, int& y) {
  // Set first, so a null path or a file that cannot be opened gives the hot spot (0, 0).
  x = y = 0;
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return;
  uint8_t header[14];
  // A file can be shorter than the buffer, so the number of bytes really read goes along with the
  // header.
  size_t got = std::fread(header, 1, sizeof(header), f);
  std::fclose(f);
  wndmac::HotSpotFromHeader(header, got, &x, &y);
}

// Zero for both sides means the image's own size.
bool MainWnd::LoadCursor(const wchar_t* name, const wchar_t* path) { return LoadCursorEx(name, path, 0, 0); }

bool MainWnd::LoadCursorEx(const wchar_t* name, const wchar_t* path, int width, int height) {
  if (!name || !path) return false;
  MacUtil::Utf8 file(path);
  if (!static_cast<char*>(file)) return false;
  CGImage* image = wndmac::LoadCursorImage(static_cast<char*>(file));
  if (!image) return false;
  std::string companion = wndmac::CompanionPath(static_cast<char*>(file));
  // The companion is optional: without one, or when it does not load, the cursor is made from the
  // main image alone.
  CGImage* hires = companion.empty() ? nullptr : wndmac::LoadCursorImage(companion);
  double w = image->Width(), h = image->Height();
  // A requested size counts only when both sides are positive; 32 by 0 keeps the image's own size.
  if (width > 0 && height > 0) {
    w = width;
    h = height;
  }
  int hot_x = 0, hot_y = 0;
  parseCurFileForHotSpot(file, hot_x, hot_y);
  std::shared_ptr<Cursor> cursor = Cursor::FromImage(image, hires, w, h, hot_x, hot_y);
  if (m_cursors) (*m_cursors)[name] = cursor;
  return true;
}

bool MainWnd::LoadCursorFromMemory(const wchar_t* name, char* data, int width, int height, int hot_x, int hot_y,
                                   unsigned long length) {
  if (!name || !data || width <= 0 || height <= 0) return false;
  // The limit on the sides also bounds width * 4, which is computed as an int for the row length
  // below.
  if (width > MacUtil::kMaxImageSide || height > MacUtil::kMaxImageSide) return false;
  // Four bytes a pixel: 32 by 32 needs at least 4096 bytes. The product is taken in 64 bits so
  // that it cannot wrap around to a small number and pass.
  if (length < static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4) return false;
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(data, width, height, width * 4, 8, image);
  if (!image) return false;
  // Sizes and hot spot arrive in pixels and are divided by the screen scale. At a scale of 2, a 64
  // by 64 image with its hot spot at (10, 10) becomes a 32 by 32 cursor with (5, 5).
  const double scale = wndmac::ScreenScale();
  std::shared_ptr<Cursor> cursor =
      Cursor::FromImage(image, nullptr, width / scale, height / scale, hot_x / scale, hot_y / scale);
  if (m_cursors) (*m_cursors)[name] = cursor;
  return true;
}

bool MainWnd::LoadCursorFromMemory(const wchar_t* name, char* data, unsigned long available, int width, int height,
                                   int hot_x, int hot_y, unsigned long length) {
  // The smaller count wins, so a claimed length of 4096 with 1000 bytes present fails the size
  // check for a 32 by 32 image.
  return LoadCursorFromMemory(name, data, width, height, hot_x, hot_y, std::min(available, length));
}

// An unknown name returns false and leaves the current cursor as it was. While the system cursor
// is hidden, a known one is remembered but not yet seen.
bool MainWnd::SetCursor(const wchar_t* name) {
  std::shared_ptr<Cursor> cursor = cursorFromName(name);
  if (!cursor) return false;
  m_currentCursor = cursor;
  ApplyCursor();
  return true;
}

void MainWnd::ApplyCursor() {
  wndmac::KView* view = m_window ? m_window->View() : nullptr;
  auto* window = static_cast<GdkWindow*>(view ? view->ToolkitWindow() : nullptr);
  // Without a toolkit window nothing is shown, but the caller has already stored its choice, so a
  // later call applies it.
  if (!window) return;
  if (!m_showSystemCursor) {
    GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_BLANK_CURSOR);
    gdk_window_set_cursor(window, blank);
    // GDK keeps its own reference to the cursor it was given, so the one from creation is dropped
    // here.
    if (blank) g_object_unref(blank);
  } else {
    // A null cursor makes the window use its parent's.
    gdk_window_set_cursor(window, m_currentCursor ? m_currentCursor->ForWindow(window) : nullptr);
  }
  // Sends the request to the display now instead of whenever the event loop next flushes.
  gdk_display_flush(gdk_window_get_display(window));
}

PyObject* MainWnd::GetCursorBitmap(const wchar_t* name) {
  std::shared_ptr<Cursor> cursor = cursorFromName(name);
  CGImage* image = cursor ? cursor->Bitmap() : nullptr;
  if (!image) Py_RETURN_NONE;
  vxwrap::TypeRecord* type = vxwrap::TypeQuery("_p_CGImage");
  // On success the Python object takes over the image and releases it through this deleter, so it
  // must not be released here as well.
  PyObject* object =
      type ? vxwrap::NewValueHandle(image, type, [](void* p) { static_cast<CGImage*>(p)->Release(); }) : nullptr;
  // No handle took over the image, so it is released here. With a Python error set, null is
  // returned to raise it; an unknown type without an error gives None.
  if (!object) {
    image->Release();
    if (!PyErr_Occurred()) Py_RETURN_NONE;
  }
  return object;
}

// Fractions are cut off, so 5.5 becomes 5. An unknown name gives (0, 0), the same as a real hot
// spot in the corner.
PyObject* MainWnd::GetCursorHotspot(const wchar_t* name) {
  std::shared_ptr<Cursor> cursor = cursorFromName(name);
  int x = cursor ? static_cast<int>(std::trunc(cursor->HotX())) : 0;
  int y = cursor ? static_cast<int>(std::trunc(cursor->HotY())) : 0;
  return Py_BuildValue("(ii)", x, y);
}

void MainWnd::ShowSystemCursor(bool show) {
  m_showSystemCursor = show;
  ApplyCursor();
}

void MainWnd::ShowCursor(bool show, bool force) { CallCore("showCursor", true, "(ii)", show ? 1 : 0, force ? 1 : 0); }

// Asks the core object, and answers yes whenever there is no usable answer: no core, a failed call
// or a result that is no integer.
bool MainWnd::IsWantShowCursor() {
  if (!m_core || m_core == Py_None) return true;
  PyAutoLock lock;
  PyObject* r = theApp.PyCallMethod(m_core, "isWantShowCursor", nullptr);
  if (!r) return true;
  long value = PyLong_AsLong(r);
  Py_DECREF(r);
  // -1 is both a possible answer and PyLong_AsLong's error mark, so only a pending Python error
  // tells them apart.
  if (value == -1 && PyErr_Occurred()) {
    theApp.NoteHandlerError();
    return true;
  }
  return value != 0;
}

bool MainWnd::IsMustShowCursor() {
  // Without the test of m_window, a hover result of 0 would equal the handle of a window that does
  // not exist.
  if (m_window && GetHoverWnd() == Hwnd2Int(m_window)) return false;
  return !m_capture;
}

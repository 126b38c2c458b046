// Drag and drop of the window object: drop target answers through the core
// object, and file drags with an image of raw pixels or an image file.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cwchar>

#include "modules/common/platform/system_log.h"
#include "modules/common/py_callback.h"
#include "modules/common/string_convert.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/cursors.h"
#include "modules/wndmac/platform/drag_drop.h"
#include "modules/wndmac/window/main_wnd.h"

using wndmac::DraggingInfo;

namespace {

// An int answer of the core object; 0 when there is none or it is no int.
int IntAnswer(PyObject* result) {
  // Takes over the reference to |result| and drops it, so callers can pass a call's result
  // straight in. They must hold the interpreter lock.
  int value = 0;
  if (!result) return 0;
  if (!PyArg_Parse(result, "i", &value)) {
    value = 0;
    theApp.NoteHandlerError();
  }
  Py_DECREF(result);
  return value;
}

// The raw drag image (R, G, B, ignored byte; rows from the top) as an opaque
// surface; null for sizes that make no image.
cairo_surface_t* RawImage(const byte* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Multiplied in 64 bits, since two large ints could overflow and slip under the limit.
  if (static_cast<int64_t>(width) * height > MacUtil::kMaxImagePixels) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* out = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Input rows are packed at width * 4 bytes, while cairo chooses its own stride, so the two
    // offsets are computed separately.
    const byte* in = pixels + static_cast<size_t>(y) * width * 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x, in += 4) {
      // The bytes 0x10, 0x20, 0x30 become 0xff102030. Writing whole 32-bit values gives the layout
      // cairo expects on either byte order.
      row[x] = 0xff000000u | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    }
  }
  // Cairo has to be told that the pixels were written behind its back, just as it was flushed
  // before the direct access.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// |source| drawn into a new image of the drag size; null for an empty size.
cairo_surface_t* Scaled(cairo_surface_t* source, double src_w, double src_h, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  // Without a source the new image stays fully transparent, but it still has the requested size.
  if (source && src_w > 0 && src_h > 0) {
    cairo_t* cr = cairo_create(out);
    // Each axis has its own factor, so proportions can change: 200 by 100 drawn into 100 by 100
    // uses 0.5 and 1. The scale must be set before the source, which is placed in the coordinates
    // valid at that moment.
    cairo_scale(cr, width / src_w, height / src_h);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(out);
  return out;
}

}  // namespace

void MainWnd::OnRegisterDragDrop() {
  // Before the native window exists nothing can be registered; Create does
  // it then.
  if (m_dragRegistered || !m_window) return;
  wndmac::RegisterForDraggedTypes(m_window);
  // Set only after a real registration, so a call made too early does not block the later one.
  m_dragRegistered = true;
}

void MainWnd::EnableDragDrop(bool on) {
  // Registers even when |on| is false. Refusing drops is then up to m_accept, which each drag
  // handler tests.
  OnRegisterDragDrop();
  m_accept = on;
}

unsigned long long MainWnd::dropEffectToDragOperation(unsigned long long code) {
  // Only the low 32 bits count. Codes outside the listed ones, such as 3 (1 and 2 together), end
  // up as the generic operation.
  switch (static_cast<uint32_t>(code)) {
    case 0:
      return wndmac::kDragOperationNone;
    case 1:
      return wndmac::kDragOperationCopy;
    case 2:
      return wndmac::kDragOperationMove;
    case 4:
      return wndmac::kDragOperationLink;
    default:
      return wndmac::kDragOperationGeneric;
  }
}

// Drag locations count y from the bottom and Python expects it from the top: with a content height
// of 600, a y of 150 becomes 450. Fractions are cut off.
void MainWnd::DropPoint(const DraggingInfo& info, int* x, int* y) const {
  double lx = 0, ly = 0;
  info.Location(&lx, &ly);
  wndmac::Rect content;
  if (m_window) content = m_window->ContentRectForFrameRect(m_window->Frame());
  *x = static_cast<int>(lx);
  *y = static_cast<int>(content.height - ly);
}

unsigned long long MainWnd::DragEnter(const DraggingInfo& info) {
  if (!m_accept) return wndmac::kDragOperationNone;
  int verdict = 0;
  int count = 0;
  // Python is asked only when the drag has a valid item count; otherwise the verdict stays 0 and
  // the drag is refused.
  if (info.NumberOfValidItems(&count) && m_core && m_core != Py_None) {
    PyAutoLock lock;
    verdict = IntAnswer(theApp.PyCallMethodNoProcessTasks(m_core, "oleDragEnterEx", "(iii)", count, 0, 0));
  }
  // A yes from the core object only opens the second question, which operation applies at this
  // point. A failed call counts as no.
  return verdict ? QueryDropEffect(info) : wndmac::kDragOperationNone;
}

unsigned long long MainWnd::QueryDropEffect(const DraggingInfo& info) {
  int x = 0, y = 0;
  DropPoint(info, &x, &y);
  int code = 0;
  if (m_core && m_core != Py_None) {
    PyAutoLock lock;
    code = IntAnswer(theApp.PyCallMethodNoProcessTasks(m_core, "queryDropEffect", "(ii)", x, y));
  }
  unsigned long long op = dropEffectToDragOperation(static_cast<uint32_t>(code));
  // Every bit of the chosen operation must be among those the source allows, otherwise the answer
  // is none.
  return (op & info.SourceOperationMask()) == op ? op : wndmac::kDragOperationNone;
}

unsigned long long MainWnd::DragOver(const DraggingInfo& info) {
  // Python is asked again on each call, so the answer can change with the position inside the
  // window.
  return m_accept ? QueryDropEffect(info) : wndmac::kDragOperationNone;
}

bool MainWnd::Drop(const DraggingInfo& info) {
  if (!m_accept) return false;
  switch (info.AvailableTypeWithData()) {
    case wndmac::kDragTypeTIFF:
      // Image data is accepted without a call to the core object; only file names are passed on
      // below.
      return true;
    case wndmac::kDragTypeFilenames:
      break;
    default:
      return false;
  }
  std::string text = JoinDroppedPaths(info.Filenames());
  int x = 0, y = 0;
  DropPoint(info, &x, &y);
  if (m_core && m_core != Py_None) {
    PyAutoLock lock;
    // File names are bytes: they reach Python as the file system's own
    // decoding gives them, so every name opens again.
    PyObject* names = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!names) {
      theApp.NoteHandlerError();
    } else {
      // "N" hands the reference to |names| over to the argument tuple, so it is not released here.
      // The null string for "s" arrives as None, and the cast gives the varargs call the pointer
      // type that letter expects.
      PyObject* r = theApp.PyCallMethodNoProcessTasks(m_core, "onOleDropFiles", "(iiNs)", x, y, names,
                                                      static_cast<const char*>(nullptr));
      Py_XDECREF(r);
    }
  }
  // The drop counts as taken whatever the handler returned, even if it failed.
  return true;
}

// Works in three steps: the paths go to the drag pasteboard, an icon is made from raw pixels or an
// image file, and the drag starts if there were paths and a window. The unnamed parameters have no
// effect.
void MainWnd::DoDragDrop(const wchar_t* paths, int count, const char*, int, bool first, bool second,
                         const wchar_t* image_path, byte* raw, int drag_width, int drag_height, int raw_width,
                         int raw_height, int, int, unsigned long, bool) {
  m_dragFlags[0] = first;
  m_dragFlags[1] = second;
  bool filled = false;
  if (count > 0 && paths) {
    std::string text = convertWideCharStringToCppStdString(paths);
    std::vector<std::string> pieces;
    size_t start = 0;
    // Splits at each colon, so "a:b" gives "a" and "b", and "a:" gives "a" and an empty piece.
    // |count| is only tested for being positive; the number of pieces comes from the text.
    for (;;) {
      size_t colon = text.find(':', start);
      pieces.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    wndmac::SetDragPasteboard(pieces);
    filled = true;
  } else if (count > 0) {
    PlatformSystemLog("wndmac: DoDragDrop with a path count and no paths");
  }
  // The text "None" counts as no image path, the same as null.
  bool has_file = image_path && std::wcscmp(image_path, L"None") != 0;
  // Without an image no drag starts, though the pasteboard is already filled. |raw| is null here,
  // so there is nothing to free.
  if (!raw && !has_file) return;

  cairo_surface_t* source = nullptr;
  double src_w = 0, src_h = 0;
  if (raw) {
    source = RawImage(raw, raw_width, raw_height);
    if (!source) {
      PlatformSystemLogf("wndmac: a raw drag image of %d x %d pixels makes no image", raw_width, raw_height);
    } else {
      src_w = raw_width;
      src_h = raw_height;
    }
    // Freed whether or not an image came of it. RawImage copies the pixels, so the surface does
    // not depend on this buffer.
    delete[] raw;
  } else {
    CGImage* image = wndmac::LoadCursorImage(convertWideCharStringToCppStdString(image_path));
    if (image) {
      // Takes a reference of its own, so that the surface outlives the release of the image below.
      source = cairo_surface_reference(image->Surface());
      src_w = image->Width();
      src_h = image->Height();
      image->Release();
    }
  }
  cairo_surface_t* icon = nullptr;
  // A missing source also goes this way and gives a transparent icon of the drag size, so a broken
  // image does not stop the drag.
  if (src_w != drag_width || src_h != drag_height || !source) {
    icon = Scaled(source, src_w, src_h, drag_width, drag_height);
    if (source) cairo_surface_destroy(source);
  } else {
    // The one reference moves from |source| to |icon|, while the other branch drops it after
    // scaling. Either way a single destroy at the end is enough.
    icon = source;
  }
  if (filled && m_window) wndmac::BeginFileDrag(m_window, icon);
  if (icon) cairo_surface_destroy(icon);
}

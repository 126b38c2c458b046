#include "modules/wndmac/platform/cursors.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "modules/gfxsupport/platform/cg_image.h"
#include "modules/gfxsupport/platform/image_codecs.h"
#include "modules/wndmac/platform/main_context.h"
#include "zorvik/foundation/platform/cur_decoder.h"

namespace wndmac {
namespace {

// Image files larger than this are no cursors.
constexpr long kMaxCursorFileBytes = 16l << 20;

bool ReadSmallFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxCursorFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  return ok;
}

// |source| drawn over a new surface of width x height pixels.
cairo_surface_t* Scaled(CGImage* source, int width, int height) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, static_cast<double>(width) / source->Width(), static_cast<double>(height) / source->Height());
  cairo_set_source_surface(cr, source->Surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

}  // namespace

CGImage* LoadCursorImage(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadSmallFile(path, &bytes)) return nullptr;
  zorvik::SCurDirectory dir;
  if (zorvik::ReadCurDirectory(bytes.data(), bytes.size(), &dir) && bytes[0] == 0 && bytes[1] == 0 &&
      (dir.type == zorvik::kCurTypeCursor || dir.type == zorvik::kCurTypeIcon)) {
    return zorvik::DecodeCurImage(bytes.data(), bytes.size());
  }
  return MacUtil::DecodeImage(bytes.data(), bytes.size());
}

int ScreenScale() {
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

std::shared_ptr<Cursor> Cursor::Named(const char* css_name) {
  std::shared_ptr<Cursor> c(new Cursor());
  c->m_name = css_name;
  return c;
}

std::shared_ptr<Cursor> Cursor::FromImage(CGImage* image, CGImage* hires, double width, double height, double hot_x,
                                          double hot_y) {
  std::shared_ptr<Cursor> c(new Cursor());
  c->m_image = image;
  c->m_hires = hires;
  c->m_width = width;
  c->m_height = height;
  c->m_hotX = hot_x;
  c->m_hotY = hot_y;
  return c;
}

Cursor::~Cursor() {
  for (auto& made : m_made) g_object_unref(made.second);
  if (m_image) m_image->Release();
  if (m_hires) m_hires->Release();
}

GdkCursor* Cursor::ForWindow(GdkWindow* window) {
  GdkDisplay* display = window ? gdk_window_get_display(window)
                               : (ToolkitStarted() ? gdk_display_get_default() : nullptr);
  if (!display) return nullptr;
  const int scale = window ? std::max(1, gdk_window_get_scale_factor(window)) : ScreenScale();
  for (auto& made : m_made) {
    if (made.first == scale) return made.second;
  }
  GdkCursor* cursor = nullptr;
  if (!m_name.empty()) {
    cursor = gdk_cursor_new_from_name(display, m_name.c_str());
    if (!cursor) cursor = gdk_cursor_new_for_display(display, GDK_LEFT_PTR);
  } else if (m_image) {
    CGImage* source = scale >= 2 && m_hires ? m_hires : m_image;
    const int w = std::max(1, static_cast<int>(std::lround(m_width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(m_height * scale)));
    cairo_surface_t* surface = Scaled(source, w, h);
    if (surface) {
      cairo_surface_set_device_scale(surface, scale, scale);
      cursor = gdk_cursor_new_from_surface(display, surface, m_hotX, m_hotY);
      cairo_surface_destroy(surface);
    }
  }
  if (cursor) m_made.emplace_back(scale, cursor);
  return cursor;
}

void Cursor::ReadNamedImage() const {
  if (m_namedRead || m_name.empty()) return;
  m_namedRead = true;
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (!display) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(display, m_name.c_str());
  if (!cursor) return;
  double x = 0, y = 0;
  cairo_surface_t* surface = gdk_cursor_get_surface(cursor, &x, &y);
  auto* self = const_cast<Cursor*>(this);
  if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    self->m_image = CGImage::Adopt(cairo_surface_reference(surface));
    if (self->m_image) {
      self->m_width = self->m_image->Width() / sx;
      self->m_height = self->m_image->Height() / sy;
      self->m_hotX = x;
      self->m_hotY = y;
    }
  }
  if (surface) cairo_surface_destroy(surface);
  g_object_unref(cursor);
}

double Cursor::HotX() const {
  ReadNamedImage();
  return m_hotX;
}

double Cursor::HotY() const {
  ReadNamedImage();
  return m_hotY;
}

CGImage* Cursor::Bitmap() const {
  ReadNamedImage();
  const int w = static_cast<int>(m_width), h = static_cast<int>(m_height);
  if (!m_image || w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* surface = Scaled(m_image, w, h);
  return surface ? CGImage::Adopt(surface) : nullptr;
}

}  // namespace wndmac

// Cursors of the window layer: a toolkit named cursor, or an image (with an
// optional double-resolution companion) and a hot spot in points.
#ifndef MODULES_WNDMAC_PLATFORM_CURSORS_H_
#define MODULES_WNDMAC_PLATFORM_CURSORS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/wndmac/platform/cursor_names.h"

class CGImage;
typedef struct _GdkCursor GdkCursor;
typedef struct _GdkWindow GdkWindow;

namespace wndmac {

class Cursor {
 public:
  // A cursor of the toolkit's theme by its CSS name.
  static std::shared_ptr<Cursor> Named(const char* css_name);
  // Takes one reference of each image (|hires| may be null): |image| shown
  // at width x height points, |hires| on screens of scale 2 and more.
  static std::shared_ptr<Cursor> FromImage(CGImage* image, CGImage* hires, double width, double height, double hot_x,
                                           double hot_y);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The toolkit cursor for a window (for its scale); null when none can be
  // made. Owned by the cursor.
  GdkCursor* ForWindow(GdkWindow* window);
  double HotX() const;
  double HotY() const;
  // A new image of the cursor at its size in points, or null.
  CGImage* Bitmap() const;

 private:
  Cursor() = default;
  // The theme's image of a named cursor, read once.
  void ReadNamedImage() const;

  std::string m_name;
  CGImage* m_image = nullptr;
  CGImage* m_hires = nullptr;
  double m_width = 0, m_height = 0;
  double m_hotX = 0, m_hotY = 0;
  mutable bool m_namedRead = false;
  std::vector<std::pair<int, GdkCursor*>> m_made;  // by scale
};

// The first image of an image file (cursor or icon file, PNG, JPEG, ...),
// or null.
CGImage* LoadCursorImage(const std::string& path);
// The main screen's scale factor (1 without a display).
int ScreenScale();

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_CURSORS_H_

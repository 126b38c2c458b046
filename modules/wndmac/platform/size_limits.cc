#include "modules/wndmac/platform/size_limits.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/platform/main_context.h"

namespace wndmac {

namespace {

// A window may reach past its screen (placed partly off it, or spanning
// screens added later), but never by more than this.
constexpr int kScreenFactor = 2;

}  // namespace

SizeLimit DisplaySizeLimit(int gl_max) {
  SizeLimit limit;
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    int screen = DefaultScreen(x);
    limit.width = std::min(limit.width, static_cast<double>(DisplayWidth(x, screen)) * kScreenFactor);
    limit.height = std::min(limit.height, static_cast<double>(DisplayHeight(x, screen)) * kScreenFactor);
  }
  if (gl_max > 0) {
    limit.width = std::min(limit.width, static_cast<double>(gl_max));
    limit.height = std::min(limit.height, static_cast<double>(gl_max));
  }
  limit.width = std::max(limit.width, 1.0);
  limit.height = std::max(limit.height, 1.0);
  return limit;
}

bool FitSize(double& w, double& h, const SizeLimit& limit, const char* what, bool keep_ratio) {
  double fw = std::isnan(w) ? 0 : std::min(w, limit.width);
  double fh = std::isnan(h) ? 0 : std::min(h, limit.height);
  if (keep_ratio && fw > 0 && fh > 0) {
    double scale = std::min(fw / w, fh / h);
    fw = w * scale;
    fh = h * scale;
  }
  if (fw == w && fh == h) return false;
  PlatformSystemLogf("wndmac: %s of %.0f x %.0f is more than the display takes; cut to %.0f x %.0f", what, w, h,
                     fw, fh);
  w = fw;
  h = fh;
  return true;
}

int SaturatedInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

int ClampedInt(int64_t v, int lo, int hi) { return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, lo), hi)); }

}  // namespace wndmac

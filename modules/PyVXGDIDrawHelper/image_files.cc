#include "modules/PyVXGDIDrawHelper/image_files.h"

#include <cstdlib>
#include <string>

#include "modules/PyVXGDIDrawHelper/image_fit.h"
#include "modules/PyVXGDIDrawHelper/platform/cg_draw.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/image_codecs.h"

namespace {

constexpr size_t kMaxPath = 1024;

}  // namespace

bool SavePNGReporting(const CGImage& image, const char* path) {
  if (!path) return false;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    const char* home = std::getenv("HOME");
    full = std::string(home ? home : "(null)") + "/" + path;
  }
  if (full.size() >= kMaxPath || !MacUtil::WritePNG(image, full)) {
    dprintf("[PyVXGDIDrawHelper] cannot write PNG %s", full.c_str());
    return false;
  }
  return true;
}

bool ComposeThumbnail(const char* out, const char* background, const char* overlay, int width, int height) {
  CGImage* loaded = nullptr;
  MacUtil::LoadImage(background, loaded);
  ImageHolder back(loaded);
  loaded = nullptr;
  MacUtil::LoadImage(overlay, loaded);
  ImageHolder over(loaded);
  if (!back || !over) {
    dprintf("[PyVXGDIDrawHelper] GenerateThumbnail cannot load its pictures");
    return false;
  }
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
  ImageHolder canvas(CGContext::Create(width, height));
  if (!canvas) return false;
  DrawStretched(canvas.get(), *back);
  DrawStretched(canvas.get(), *over);
  return SavePNGReporting(*canvas, out);
}

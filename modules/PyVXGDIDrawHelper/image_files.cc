#include "modules/PyVXGDIDrawHelper/image_files.h"

#include "modules/PyVXGDIDrawHelper/image_fit.h"
#include "modules/PyVXGDIDrawHelper/platform/cg_draw.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"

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
  return MacUtil::SavePNGReporting(*canvas, out, "PyVXGDIDrawHelper");
}

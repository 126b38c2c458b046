// libveskfont: measures text and renders it into images, over Pango.
#ifndef VESK_FONT_VESKFONT_H_
#define VESK_FONT_VESKFONT_H_

#include <cstdint>

#include "modules/common/py_compat.h"
#include "modules/gfxsupport/platform/cg_image.h"
#include "vesk/font/font_types.h"

#define VESK_FONT_API __attribute__((visibility("default")))

extern "C" {
// One line: a new image the caller releases, or null.
VESK_FONT_API CGImage* CreateFontImageEx(const wchar_t* face, const wchar_t* text, FontHint hint, FontRect* rect,
                                         ClearType* clearType, bool* plain, float size, float boxWidth,
                                         float tabStop, float unused);
// A box of wrapped lines; alignment 'R' right, 'C' centred, else left.
VESK_FONT_API CGImage* CreateFontImageMLEx(const wchar_t* face, int alignment, const wchar_t* text, FontHint hint,
                                           FontRect* rect, ClearType* clearType, float size, float boxWidth,
                                           float boxHeight, float tabStop, float unused, bool* plain);
VESK_FONT_API extern int32_t s_maxFontWidth;
VESK_FONT_API extern int32_t s_maxFontHeight;
}

// (width, height, (x offset, first baseline, last line end, line span))
// and, when options["needRanges"] is True, the glyph rectangles.
VESK_FONT_API PyObject* GetFontImageSize(const wchar_t* face, float size, float boxWidth, float tabStop, float unused,
                                         const wchar_t* text, FontHint hint, ClearType clearType, PyObject* options = nullptr);
VESK_FONT_API PyObject* GetFontImageSizeML(const wchar_t* face, float size, float boxWidth, float boxHeight,
                                           int alignment, float tabStop, float unused, const wchar_t* text,
                                           FontHint hint, ClearType clearType, PyObject* options = nullptr);
VESK_FONT_API void SetMaximumFontImageSize(int width, int height);
VESK_FONT_API void InitialFontSystem(bool);

#endif  // VESK_FONT_VESKFONT_H_

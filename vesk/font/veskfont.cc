/*
 * Provides the public calls that draw text into an image or measure it for Python. Single-line and
 * multi-line variants funnel into RenderText or Measure, and both of these run VeskFont::font_size
 * on fresh FontInfo and TextInfo objects, so no layout outlives a call. Drawing continues with
 * font_image, while measuring turns the numbers into a tuple. The size limits are globals shared
 * by all calls.
 */
#include "vesk/font/veskfont.h"

#include "modules/common/py_callback.h"
#include "vesk/font/font_layout.h"

int32_t s_maxFontWidth = 2048;
int32_t s_maxFontHeight = 2048;

namespace {

CGImage* RenderText(bool multiLine, const wchar_t* face, int alignment, const wchar_t* text, FontHint hint,
                    FontRect* rect, ClearType* clearType, float size, float boxWidth, float boxHeight,
                    float tabStop, bool* plain) {
  VeskFont::FontInfo font;
  VeskFont::TextInfo info;
  // A null pointer counts as NoClearType on input, and the settled mode is then not reported.
  ClearType mode = clearType ? *clearType : NoClearType;
  bool isPlain = false;
  float x = 0, y = 0;
  FontRect local{};
  // font_image needs the measured size, so a local rectangle stands in when the caller passes
  // none.
  FontRect* out = rect ? rect : &local;
  bool ok = VeskFont::font_size(multiLine, face, size, boxWidth, boxHeight, alignment, tabStop, text, hint, out,
                                mode, isPlain, font, info, x, y);
  // Mode and plain are written back even when measuring fails and null is returned.
  if (clearType) *clearType = mode;
  if (plain) *plain = isPlain;
  return ok ? VeskFont::font_image(font, info, x, y, out) : nullptr;
}

PyObject* Measure(bool multiLine, const wchar_t* face, float size, float boxWidth, float boxHeight, int alignment,
                  float tabStop, const wchar_t* text, FontHint hint, ClearType clearType, PyObject* options) {
  bool needRanges = false;
  // Only the True object itself switches ranges on; a value such as 1 does not.
  if (options && PyDict_Check(options)) needRanges = PyDict_GetItemString(options, "needRanges") == Py_True;
  VeskFont::FontInfo font;
  VeskFont::TextInfo info;
  info.needRanges = needRanges;
  FontRect rect{};
  float x = 0, y = 0;
  bool plain = false, ok;
  {
    // No Python object is touched inside this block; the tuples are built after it ends.
    PyAutoUnlock unlock;
    ok = VeskFont::font_size(multiLine, face, size, boxWidth, boxHeight, alignment, tabStop, text, hint, &rect,
                             clearType, plain, font, info, x, y);
  }
  if (!ok) {
    // Failure gives zeros in the same shape as success, so callers can unpack both alike. "N"
    // hands the list's reference to the tuple.
    if (needRanges) return Py_BuildValue("ii(dddd)N", 0, 0, 0.0, 0.0, 0.0, 0.0, PyList_New(0));
    return Py_BuildValue("ii(dddd)", 0, 0, 0.0, 0.0, 0.0, 0.0);
  }
  // Baseline of the first line: a top of 0 and an ascent of 18 give 18, or 20 with an outline of
  // depth 2.
  double first = static_cast<double>(y) + font.ascent;
  if (!needRanges)
    return Py_BuildValue("ii(dddd)", rect.width, rect.height, static_cast<double>(x), first,
                         static_cast<double>(info.lastLineEnd), static_cast<double>(info.lineSpan));
  PyObject* list = PyList_New(0);
  for (const auto& r : info.ranges) {
    PyObject* item = Py_BuildValue("ffff", r[0], r[1], r[2], r[3]);
    if (!item || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_Append takes its own reference, so the one from Py_BuildValue has to be dropped here.
    Py_DECREF(item);
  }
  return Py_BuildValue("ii(dddd)N", rect.width, rect.height, static_cast<double>(x), first,
                       static_cast<double>(info.lastLineEnd), static_cast<double>(info.lineSpan), list);
}

}  // namespace

CGImage* CreateFontImageEx(const wchar_t* face, const wchar_t* text, FontHint hint, FontRect* rect,
                           ClearType* clearType, bool* plain, float size, float boxWidth, float tabStop, float) {
  // The box height of 0 makes font_size choose its default, which multi-line calls don't get.
  return RenderText(false, face, 0, text, hint, rect, clearType, size, boxWidth, 0.0f, tabStop, plain);
}

CGImage* CreateFontImageMLEx(const wchar_t* face, int alignment, const wchar_t* text, FontHint hint, FontRect* rect,
                             ClearType* clearType, float size, float boxWidth, float boxHeight, float tabStop, float,
                             bool* plain) {
  return RenderText(true, face, alignment, text, hint, rect, clearType, size, boxWidth, boxHeight, tabStop, plain);
}

PyObject* GetFontImageSize(const wchar_t* face, float size, float boxWidth, float tabStop, float,
                           const wchar_t* text, FontHint hint, ClearType clearType, PyObject* options) {
  return Measure(false, face, size, boxWidth, 0.0f, 0, tabStop, text, hint, clearType, options);
}

PyObject* GetFontImageSizeML(const wchar_t* face, float size, float boxWidth, float boxHeight, int alignment,
                             float tabStop, float, const wchar_t* text, FontHint hint, ClearType clearType,
                             PyObject* options) {
  return Measure(true, face, size, boxWidth, boxHeight, alignment, tabStop, text, hint, clearType, options);
}

// Values that are zero or negative leave both limits as they were. New limits affect later calls
// only, since font_size reads them each time.
void SetMaximumFontImageSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  s_maxFontWidth = width;
  s_maxFontHeight = height;
}

void InitialFontSystem(bool) {}

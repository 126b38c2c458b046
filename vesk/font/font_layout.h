// One call's layout: the face, the laid-out text, its measurements and the
// drawing of the measured area.
#ifndef VESK_FONT_FONT_LAYOUT_H_
#define VESK_FONT_FONT_LAYOUT_H_

#include <pango/pangocairo.h>

#include <array>
#include <vector>

#include "modules/gfxsupport/platform/cg_image.h"
#include "vesk/font/face_string.h"
#include "vesk/font/font_types.h"

struct VeskFont {
  // Owns the descriptor and frees it on destruction, so copying is deleted to prevent a double
  // free.
  struct FontInfo {
    vesk_font::FaceOptions face;
    PangoFontDescription* descriptor = nullptr;
    // In pixels; font_size adds the outline depth to ascent.
    float ascent = 0, descent = 0;
    FontInfo() = default;
    ~FontInfo();
    FontInfo(const FontInfo&) = delete;
    FontInfo& operator=(const FontInfo&) = delete;
  };

  // Owns one reference each to context and layout, released on destruction.
  struct TextInfo {
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    // Right end of the last line, measured from the first line's left edge.
    float lastLineEnd = 0;
    // Distance from the first line's top to the last line's top, 0 for one line.
    float lineSpan = 0;
    float frameWidth = 1.0f, frameHeight = 1.0f;
    // Must be set before font_size, which fills ranges only then.
    bool needRanges = false;
    // One x, y, width, height entry per glyph cluster, in layout pixels.
    std::vector<std::array<double, 4>> ranges;
    TextInfo() = default;
    ~TextInfo();
    TextInfo(const TextInfo&) = delete;
    TextInfo& operator=(const TextInfo&) = delete;
  };

  static bool CreateFontInfo(const wchar_t* face, float size, FontInfo& font, ClearType& clearType);
  static bool CreateTextInfo(const wchar_t* text, bool multiLine, int alignment, float tabStop, FontHint hint,
                             FontInfo& font, TextInfo& info, float boxWidth);
  static bool font_size(bool multiLine, const wchar_t* face, float size, float boxWidth, float boxHeight,
                        int alignment, float tabStop, const wchar_t* text, FontHint hint, FontRect* rect,
                        ClearType& clearType, bool& plain, FontInfo& font, TextInfo& info, float& xOffset,
                        float& yOffset);
  // Returns null when the surface can't be created.
  static CGImage* font_image(FontInfo& font, TextInfo& info, float xOffset, float yOffset, const FontRect* rect);
};

#endif  // VESK_FONT_FONT_LAYOUT_H_

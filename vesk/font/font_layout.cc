/*
 * Lays out text with Pango, measures it and draws it with Cairo. font_size must run first: it
 * parses the face, builds the descriptor and layout, and derives the image size and the offsets of
 * the text inside it. font_image then draws from those same FontInfo and TextInfo objects into a
 * surface of the measured size. Outline depth and shadow offsets are added while measuring and
 * used again to place the text, so the two methods have to agree on them.
 */
#include "vesk/font/font_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "modules/gfxsupport/mac_util.h"
#include "vesk/font/veskfont.h"

namespace {

constexpr float kDefaultBoxWidth = 7680.0f;
constexpr float kDefaultBoxHeight = 1080.0f;

// The text as UTF-8; text that holds no valid characters keeps the low 16
// bits of each, read as UTF-16.
std::string TextUtf8(const wchar_t* text) {
  // The fallback lets surrogate pairs held in separate wide characters survive: 0xD83D followed by
  // 0xDE00 is read as the single character U+1F600. If that conversion fails too, the result is an
  // empty string.
  MacUtil::Utf8 utf8(text);
  if (utf8) return static_cast<char*>(utf8);
  std::u16string units;
  for (const wchar_t* p = text; *p; ++p) units.push_back(static_cast<char16_t>(*p & 0xffff));
  gchar* converted = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()),
                                     static_cast<glong>(units.size()), nullptr, nullptr, nullptr);
  std::string out = converted ? converted : "";
  g_free(converted);
  return out;
}

double Px(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

}  // namespace

VeskFont::FontInfo::~FontInfo() {
  if (descriptor) pango_font_description_free(descriptor);
}

// The pointers stay null when font_size fails before CreateTextInfo, and g_object_unref must not
// be given null.
VeskFont::TextInfo::~TextInfo() {
  if (layout) g_object_unref(layout);
  if (context) g_object_unref(context);
}

bool VeskFont::CreateFontInfo(const wchar_t* face, float size, FontInfo& font, ClearType& clearType) {
  // The descriptor is allocated only after parsing succeeds, so a false return leaves nothing to
  // free.
  if (!vesk_font::ParseFace(face, size, &font.face, &clearType)) return false;
  font.descriptor = pango_font_description_new();
  if (!font.face.family.empty()) pango_font_description_set_family(font.descriptor, font.face.family.c_str());
  pango_font_description_set_weight(font.descriptor, font.face.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font.descriptor, font.face.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Sizes that are zero, negative, NaN or 10000 and above fall back to one pixel, which keeps the
  // scaled value in range.
  double pixels = size > 0 && size < 10000 ? size : 1.0;
  pango_font_description_set_absolute_size(font.descriptor, pixels * PANGO_SCALE);
  return true;
}

bool VeskFont::CreateTextInfo(const wchar_t* text, bool multiLine, int alignment, float tabStop, FontHint hint,
                              FontInfo& font, TextInfo& info, float boxWidth) {
  info.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Hinted metrics would round the advances to whole pixels, so hinting is turned off for them as
  // well.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(info.context, options);
  cairo_font_options_destroy(options);
  // Whole-pixel glyph positions drift from the font's advances by up to
  // half a pixel a glyph; widths must follow the advances.
  pango_context_set_round_glyph_positions(info.context, FALSE);
  // Together with the disabled automatic direction below, this makes the RTL option alone decide
  // the base direction, whatever script the text starts with.
  pango_context_set_base_dir(info.context, font.face.rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);

  // These metrics come from the font and not from the text, so ascent and descent are the same for
  // every string in that face and size.
  PangoFontMetrics* metrics = pango_context_get_metrics(info.context, font.descriptor, nullptr);
  font.ascent = static_cast<float>(Px(pango_font_metrics_get_ascent(metrics)));
  font.descent = static_cast<float>(Px(pango_font_metrics_get_descent(metrics)));
  pango_font_metrics_unref(metrics);

  info.layout = pango_layout_new(info.context);
  pango_layout_set_auto_dir(info.layout, FALSE);
  pango_layout_set_font_description(info.layout, font.descriptor);
  // Any value other than 'R' or 'C' means left, including the 0 that single-line callers pass.
  pango_layout_set_alignment(info.layout, alignment == 'R'   ? PANGO_ALIGN_RIGHT
                                          : alignment == 'C' ? PANGO_ALIGN_CENTER
                                                             : PANGO_ALIGN_LEFT);
  // Without a width Pango never wraps, so single-line text breaks only at its own line ends. The
  // cap of 1e6 pixels keeps the product at 1,024,000,000 units, which fits an int.
  if (multiLine) {
    pango_layout_set_width(info.layout, static_cast<int>(std::min(boxWidth, 1e6f) * PANGO_SCALE));
    pango_layout_set_wrap(info.layout, (hint & LineBreakByCharWrapping) ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD);
  }
  if (tabStop > 0 && tabStop < 1e6f) {
    // TRUE says the tab position is in pixels, so it is not multiplied by PANGO_SCALE like the
    // width above.
    PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT, static_cast<int>(tabStop));
    pango_layout_set_tabs(info.layout, tabs);
    pango_tab_array_free(tabs);
  }
  // The list is attached even when empty: font_image copies it to add the strikeout.
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.face.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  pango_layout_set_attributes(info.layout, attrs);
  pango_attr_list_unref(attrs);
  std::string utf8 = TextUtf8(text);
  pango_layout_set_text(info.layout, utf8.c_str(), static_cast<int>(utf8.size()));
  return true;
}

// Fills font, info, rect and both offsets for font_image. On a false return some of them may
// already be written, so callers must go by the result.
bool VeskFont::font_size(bool multiLine, const wchar_t* face, float size, float boxWidth, float boxHeight,
                         int alignment, float tabStop, const wchar_t* text, FontHint hint, FontRect* rect,
                         ClearType& clearType, bool& plain, FontInfo& font, TextInfo& info, float& xOffset,
                         float& yOffset) {
  if (!text || !*text) return false;
  if (!CreateFontInfo(face, size, font, clearType)) return false;
  const vesk_font::FaceOptions& f = font.face;
  int offX = std::abs(f.shadowOffsetX), offY = std::abs(f.shadowOffsetY);
  if (!multiLine) {
    if (boxWidth <= 0) boxWidth = kDefaultBoxWidth;
    if (boxHeight <= 0) boxHeight = kDefaultBoxHeight + 2.0f * static_cast<float>(f.depth + offY);
  }
  // Written as negated comparisons so that NaN is refused too. Multi-line callers get no default
  // box, so a zero width or height fails here.
  if (!(boxWidth > 0) || !(boxHeight > 0)) return false;
  if (!CreateTextInfo(text, multiLine, alignment, tabStop, hint, font, info, boxWidth)) return false;
  info.frameWidth = boxWidth;
  // One extra line height is allowed beyond the box: a box of 40 with ascent 18 and descent 6
  // keeps lines that end at or above 64.
  info.frameHeight = boxHeight + font.ascent + font.descent;

  struct Line {
    double x, top, width, height;
  };
  std::vector<Line> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(info.layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    double top = Px(logical.y), height = Px(logical.height);
    // Lines below the frame are not laid out.
    if (multiLine && !lines.empty() && top + height > info.frameHeight) break;
    double width = std::min(Px(logical.width), static_cast<double>(boxWidth));
    // Shadow offsets widen each line whether or not the shadow effect is set.
    lines.push_back({Px(logical.x), top, width + offX, height + offY});
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  if (lines.empty()) return false;

  if (info.needRanges) {
    PangoLayoutIter* glyphs = pango_layout_get_iter(info.layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_cluster_extents(glyphs, nullptr, &logical);
      if (Px(logical.y) >= lines.back().top + lines.back().height) break;
      // In a do-while loop, continue jumps to the condition, so the iterator still moves on past
      // an empty cluster.
      if (logical.width == 0 && logical.height == 0) continue;
      info.ranges.push_back({Px(logical.x), Px(logical.y), Px(logical.width) + offX, Px(logical.height) + offY});
    } while (pango_layout_iter_next_cluster(glyphs));
    pango_layout_iter_free(glyphs);
  }

  double unionX = lines[0].x, unionTop = lines[0].top, width = 0;
  for (const Line& line : lines) {
    unionX = std::min(unionX, line.x);
    unionTop = std::min(unionTop, line.top);
    width = std::max(width, line.width);
  }
  // Only the last line's height counts in full; earlier lines contribute the distance between
  // their tops, which includes any spacing.
  double height = lines.back().top - lines[0].top + lines.back().height;
  yOffset = static_cast<float>(unionTop);
  // Centred lines start well inside the box. Text 100 wide in a box of 300 has x = 100, and
  // drawing it at -100 brings it back to the image's left edge.
  xOffset = alignment == 'C' ? static_cast<float>(unionX) : 0.0f;
  info.lastLineEnd = static_cast<float>(lines.back().x - lines[0].x + lines.back().width);
  info.lineSpan = static_cast<float>(lines.back().top - lines[0].top);
  plain = clearType == NoClearType;
  if (f.effects & vesk_font::kEffectOutline) {
    // The outline needs room on both sides, so a depth of 2 adds 4 to width and height. The ascent
    // grows by one depth only, since just the top margin moves the baseline.
    width += 2.0 * f.depth;
    height += 2.0 * f.depth;
    info.lastLineEnd += 2.0f * static_cast<float>(f.depth);
    font.ascent += static_cast<float>(f.depth);
    plain = false;
  }
  if (f.effects & vesk_font::kEffectShadow) plain = false;
  // The limits apply after effects are added, so anything beyond them is cut off and not scaled
  // down.
  width = std::min(width, static_cast<double>(s_maxFontWidth));
  height = std::min(height, static_cast<double>(s_maxFontHeight));
  if (!(width > 0) || !(height > 0)) return false;
  rect->width = static_cast<int32_t>(std::ceil(width));
  rect->height = static_cast<int32_t>(std::ceil(height)) + (yOffset != std::floor(yOffset) ? 1 : 0);
  rect->left = 0.0;
  rect->scale = 1.0;
  return true;
}

namespace {

// A blur of radius 1 over the shadow layer's premultiplied bytes.
void BlurRadiusOne(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  // Reads come from a copy, because averaging in place would mix already blurred neighbours into
  // later pixels.
  std::vector<uint8_t> src(data, data + static_cast<size_t>(stride) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            int sx = x + dx, sy = y + dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            sum += src[static_cast<size_t>(sy) * stride + sx * 4 + c];
            ++count;
          }
        }
        // Pixels outside the image are left out of the count, so a corner averages 4 values, an
        // edge 6 and the inside 9, and borders don't darken. All four channels share one divisor,
        // so no colour exceeds its alpha.
        data[static_cast<size_t>(y) * stride + x * 4 + c] = static_cast<uint8_t>(sum / count);
      }
    }
  }
  cairo_surface_mark_dirty(surface);
}

void SetColor(cairo_t* cr, const float* argb) { cairo_set_source_rgba(cr, argb[1], argb[2], argb[3], argb[0]); }

// Draws at the current point, so the caller must call cairo_move_to first. An outline of depth 0
// takes the plain branch.
void DrawText(cairo_t* cr, PangoLayout* layout, const vesk_font::FaceOptions& f, float size, const float* color,
              bool outline) {
  if (outline && f.depth > 0) {
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_width(cr, 2.0 * f.depth * size / 100.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColor(cr, f.outlineColor);
    // The stroke is centred on the glyph edge and the path is kept, so the fill then covers its
    // inner half. With depth 2 and size 20 the line is 0.8 pixels wide.
    cairo_stroke_preserve(cr);
    SetColor(cr, color);
    cairo_fill(cr);
  } else {
    SetColor(cr, color);
    pango_cairo_show_layout(cr, layout);
  }
}

}  // namespace

CGImage* VeskFont::font_image(FontInfo& font, TextInfo& info, float xOffset, float yOffset, const FontRect* rect) {
  const vesk_font::FaceOptions& f = font.face;
  // Only the measured area is drawn: the frame itself may be any size.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect->width, rect->height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  if (f.strikeout) {
    // The layout's own list is only borrowed, so a copy is changed and set back. CreateTextInfo
    // has to have attached a list before this.
    PangoAttrList* attrs = pango_attr_list_copy(pango_layout_get_attributes(info.layout));
    pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(info.layout, attrs);
    pango_attr_list_unref(attrs);
  }
  bool outline = f.effects & vesk_font::kEffectOutline;
  double inset = outline ? f.depth : 0;
  // The text moves away from the shadow's side so that both fit. With a stored x offset of -3 the
  // text starts 3 pixels further right and the shadow lands at the inset.
  double textX = -xOffset + inset + (f.shadowOffsetX < 0 ? -f.shadowOffsetX : 0);
  double textY = -yOffset + inset + (f.shadowOffsetY > 0 ? f.shadowOffsetY : 0);
  float size = static_cast<float>(pango_font_description_get_size(font.descriptor)) / PANGO_SCALE;
  // The shadow gets its own surface so the blur doesn't touch the text, and it is painted first so
  // the text lies on top.
  if (f.effects & vesk_font::kEffectShadow) {
    cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rect->width, rect->height);
    cairo_t* sc = cairo_create(shadow);
    cairo_move_to(sc, textX + f.shadowOffsetX, textY - f.shadowOffsetY);
    DrawText(sc, info.layout, f, size, f.shadowColor, false);
    cairo_destroy(sc);
    BlurRadiusOne(shadow);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_surface(cr, shadow, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(shadow);
  }
  cairo_t* cr = cairo_create(surface);
  cairo_move_to(cr, textX, textY);
  DrawText(cr, info.layout, f, size, f.textColor, outline);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // The surface is handed to the image here and not destroyed, unlike on the failure path above.
  return CGImage::Adopt(surface);
}

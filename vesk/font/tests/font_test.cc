// The face string and the rendered images.
#include <gtest/gtest.h>

#include <string>

#include "vesk/font/face_string.h"
#include "vesk/font/veskfont.h"

namespace {

using vesk_font::FaceOptions;
using vesk_font::ParseFace;

// Covers style words in any letter case, skipped empty parts and option values. The word "sparkly"
// is unknown and must be ignored without failing the parse.
TEST(FaceStringTest, StyleWordsAndOptions) {
  FaceOptions f;
  ClearType mode = ForceClearType;
  ASSERT_TRUE(ParseFace(L"DejaVu Sans*BOLD*Underline*sparkly", 20, &f, &mode));
  EXPECT_EQ(f.family, "DejaVu Sans");
  EXPECT_TRUE(f.bold);
  EXPECT_TRUE(f.underline);
  EXPECT_FALSE(f.italic);
  EXPECT_EQ(mode, ForceClearType);

  // The leading "&&" must not count as an empty first part, so "Sans" is still the family.
  // Separate italic and bold words add up.
  ASSERT_TRUE(ParseFace(L"&&Sans*italic*bold&fgcolor = 255, 255, 0, 0&&offset = 3, 4&RTL&", 12, &f, &mode));
  EXPECT_TRUE(f.bold && f.italic && f.rightToLeft);
  EXPECT_FLOAT_EQ(f.textColor[0], 1.0f);
  EXPECT_FLOAT_EQ(f.textColor[1], 1.0f);
  EXPECT_FLOAT_EQ(f.textColor[2], 0.0f);
  EXPECT_EQ(f.shadowOffsetX, 3);
  EXPECT_EQ(f.shadowOffsetY, -4);

  // Without the blanks the key is not found; with a blank in front the
  // values are not read.
  for (const wchar_t* face : {L"Sans&fgcolor=255,255,0,0", L"Sans& fgcolor = 255, 255, 0, 0"}) {
    ASSERT_TRUE(ParseFace(face, 12, &f, &mode));
    // Green and blue stay at the default 1.0, which shows that the requested zeros were not taken
    // over.
    EXPECT_FLOAT_EQ(f.textColor[2], 1.0f);
    EXPECT_FLOAT_EQ(f.textColor[3], 1.0f);
  }
  EXPECT_FALSE(ParseFace(nullptr, 12, &f, &mode));
  EXPECT_FALSE(ParseFace(L"&&&", 12, &f, &mode));
}

// The mode variable carries over between calls, because ParseFace only ever changes it to
// NoClearType. The order of the calls therefore matters.
TEST(FaceStringTest, ClearTypeDecision) {
  FaceOptions f;
  ClearType mode = AutoClearType;
  // Exactly 24 is not above the limit, so the automatic mode survives; 24.5 ends it.
  ParseFace(L"Sans", 24.0f, &f, &mode);
  EXPECT_EQ(mode, AutoClearType);
  ParseFace(L"Sans", 24.5f, &f, &mode);
  EXPECT_EQ(mode, NoClearType);
  // Reset so that the next check shows the effect option at work and not the earlier size rule.
  mode = ForceClearType;
  ParseFace(L"Sans&effect = whatever", 12, &f, &mode);
  EXPECT_EQ(mode, NoClearType);
  EXPECT_EQ(f.effects, 0);
  ParseFace(L"Sans&effect = Broad&depth = 2", 12, &f, &mode);
  EXPECT_EQ(f.effects, vesk_font::kEffectOutline);
  EXPECT_EQ(f.depth, 2);
  // A word far beyond the buffer is cut, not overrun.
  std::wstring longWord = L"Sans&effect = " + std::wstring(10000, L'x');
  EXPECT_TRUE(ParseFace(longWord.c_str(), 12, &f, &mode));
  EXPECT_EQ(f.effects, 0);
}

// Releases its image on destruction, so each instance should be rendered into once.
struct Rendered {
  CGImage* image = nullptr;
  FontRect rect{};
  ClearType mode = NoClearType;
  bool plain = false;
  ~Rendered() {
    if (image) image->Release();
  }
};

void Render(const wchar_t* face, const wchar_t* text, Rendered* out, float size = 20) {
  // Zero for the box width selects the default box, and the zero tab stop sets no tabs.
  out->image = CreateFontImageEx(face, text, Default, &out->rect, &out->mode, &out->plain, size, 0, 0, 0);
}

TEST(FontImageTest, SizesColoursAndEffects) {
  Rendered plain, broad, red, empty;
  Render(L"DejaVu Sans", L"Hello", &plain);
  ASSERT_NE(plain.image, nullptr);
  EXPECT_EQ(plain.image->Width(), plain.rect.width);
  EXPECT_EQ(plain.image->Height(), plain.rect.height);
  EXPECT_TRUE(plain.plain);
  EXPECT_DOUBLE_EQ(plain.rect.scale, 1.0);
  Render(L"DejaVu Sans&effect = broad&depth = 2", L"Hello", &broad);
  ASSERT_NE(broad.image, nullptr);
  // A depth of 2 adds 2 pixels on each side, hence 4 in each direction.
  EXPECT_EQ(broad.rect.width, plain.rect.width + 4);
  EXPECT_EQ(broad.rect.height, plain.rect.height + 4);
  EXPECT_FALSE(broad.plain);
  EXPECT_EQ(broad.mode, NoClearType);
  Render(L"DejaVu Sans", L"", &empty);
  EXPECT_EQ(empty.image, nullptr);
  // Null text is refused like empty text, and the mode and plain pointers may be null.
  EXPECT_EQ(CreateFontImageEx(L"DejaVu Sans", nullptr, Default, &empty.rect, nullptr, nullptr, 20, 0, 0, 0), nullptr);

  // The most opaque pixel of red text is red.
  Render(L"DejaVu Sans&fgcolor = 255, 255, 0, 0", L"Hello", &red);
  ASSERT_NE(red.image, nullptr);
  // Edge pixels are antialiased and premultiplied, so only a fully opaque one shows the exact text
  // colour. The pointer stays null if nothing was drawn, and the assertion on best stops the test
  // before it is read.
  int best = 0;
  const uint8_t* pixel = nullptr;
  for (int y = 0; y < red.image->Height(); ++y)
    for (int x = 0; x < red.image->Width(); ++x) {
      const uint8_t* p = red.image->Data() + y * red.image->BytesPerRow() + x * 4;  // B, G, R, A
      if (p[3] > best) best = p[3], pixel = p;
    }
  ASSERT_EQ(best, 255);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(pixel[1], 0);
  EXPECT_EQ(pixel[0], 0);
}

TEST(FontImageTest, LimitsBoundTheImage) {
  // A line of 400 glyphs passes 2048 pixels once they average more than 5.12 pixels each.
  std::wstring line(400, L'W');  // far wider than 2048 px at 20 px
  Rendered wide;
  Render(L"DejaVu Sans", line.c_str(), &wide);
  ASSERT_NE(wide.image, nullptr);
  EXPECT_EQ(wide.rect.width, 2048);
  // One bad value rejects the pair, so the valid height of 100 isn't taken either.
  SetMaximumFontImageSize(0, 100);  // ignored
  EXPECT_EQ(s_maxFontWidth, 2048);
  SetMaximumFontImageSize(16384, 4096);
  Rendered whole;
  Render(L"DejaVu Sans", line.c_str(), &whole);
  ASSERT_NE(whole.image, nullptr);
  EXPECT_GT(whole.rect.width, 2048);
  // The limits are global, so they are put back for whatever runs next in this process.
  SetMaximumFontImageSize(2048, 2048);
  // A huge box draws only the text's area.
  FontRect rect{};
  // Centring in so wide a box puts the line far from the left edge; the measured width must still
  // be that of the text.
  CGImage* boxed = CreateFontImageMLEx(L"DejaVu Sans", 'C', L"Hello world", Default, &rect, nullptr, 20, 100000,
                                       100000, 0, 0, nullptr);
  ASSERT_NE(boxed, nullptr);
  EXPECT_LE(rect.width, 2048);
  EXPECT_LT(rect.height, 100);
  boxed->Release();
}

}  // namespace

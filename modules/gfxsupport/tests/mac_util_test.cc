#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/pixel_order.h"

namespace {

// A private directory removed with its files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/gfx_macutil_XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

CGImage* Wrap(const std::vector<uint8_t>& pixels, int w, int h, unsigned int info) {
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(pixels.data()), w, h, w * 4, 8, image, info);
  return image;
}

TEST(PixelOrderTest, RawOrdersBecomeCairoBytesAndComeBackUnchanged) {
  // One premultiplied pixel (B 0x10, G 0x20, R 0x30, A 0x80) in each order.
  const struct {
    unsigned int info;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0x2002, {0x10, 0x20, 0x30, 0x80}},  // cairo's own, 'BGRA' buffers
      {0x4002, {0x80, 0x30, 0x20, 0x10}},  // A, R, G, B
      {0x0002, {0x80, 0x30, 0x20, 0x10}},  // default order is big-endian
      {0x0001, {0x30, 0x20, 0x10, 0x80}},  // R, G, B, A
      {0x4001, {0x30, 0x20, 0x10, 0x80}},
      {0x2001, {0x80, 0x10, 0x20, 0x30}},  // A, B, G, R
  };
  const uint8_t cairo[4] = {0x10, 0x20, 0x30, 0x80};
  for (const auto& c : cases) {
    MacUtil::PixelLayout layout;
    ASSERT_TRUE(MacUtil::PixelLayoutFromBitmapInfo(c.info, &layout)) << std::hex << c.info;
    uint8_t out[4], back[4];
    MacUtil::ConvertToCairo(c.bytes.data(), 4, layout, out, 4, 1, 1);
    EXPECT_EQ(0, std::memcmp(cairo, out, 4)) << std::hex << c.info;
    MacUtil::ConvertFromCairo(out, 4, back, 4, layout, 1, 1);
    EXPECT_EQ(0, std::memcmp(c.bytes.data(), back, 4)) << std::hex << c.info;
  }
  MacUtil::PixelLayout layout;
  EXPECT_FALSE(MacUtil::PixelLayoutFromBitmapInfo(0x100 | 2, &layout));  // float components
  EXPECT_FALSE(MacUtil::PixelLayoutFromBitmapInfo(0x1000 | 2, &layout));  // 16-bit order
  EXPECT_FALSE(MacUtil::PixelLayoutFromBitmapInfo(0, &layout));           // no alpha: 3 components
}

TEST(PixelOrderTest, StraightAlphaIsPremultipliedOnTheWayIn) {
  MacUtil::PixelLayout layout;
  ASSERT_TRUE(MacUtil::PixelLayoutFromBitmapInfo(0x4004, &layout));  // straight A, R, G, B
  const uint8_t argb[4] = {0x80, 0xFF, 0x80, 0x00};
  uint8_t out[4], back[4];
  MacUtil::ConvertToCairo(argb, 4, layout, out, 4, 1, 1);
  EXPECT_EQ(0x80, out[2]);  // R 255 at alpha 128
  EXPECT_EQ(0x40, out[1]);
  MacUtil::ConvertFromCairo(out, 4, back, 4, layout, 1, 1);
  EXPECT_EQ(0xFF, back[1]);
  EXPECT_EQ(0x80, back[2]);
}

TEST(MacUtilTest, RawDataWithoutBitmapInfoReadsBGRAAndRowsKeepTheirPitch) {
  // Two rows of one pixel with a padded pitch of 8 bytes.
  const uint8_t raw[16] = {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8, 99, 99, 99, 99};
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(raw), 1, 2, 8, 8, image);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(0x2002u, image->BitmapInfo());
  EXPECT_EQ(0, std::memcmp(raw, image->Data(), 4));
  EXPECT_EQ(0, std::memcmp(raw + 8, image->Data() + image->BytesPerRow(), 4));
  image->Release();

  const struct {
    int w, h, pitch, bpc;
    unsigned int info;
  } refused[] = {{0, 1, 4, 8, 0x2002}, {2, 1, 4, 8, 0x2002}, {1, 1, 4, 8, 0x100}, {1, 1, 4, 12, 0x2002},
                 {1, 1, 4, 16, 1}};
  for (const auto& r : refused) {
    CGImage* out = reinterpret_cast<CGImage*>(&image);
    unsigned int info = r.info;
    MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(raw), r.w, r.h, r.pitch, r.bpc, out, info);
    EXPECT_EQ(nullptr, out) << r.w << " " << r.pitch << " " << r.bpc;
  }
}

TEST(MacUtilTest, PngPathsAreAbsoluteOrBelowHome) {
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  std::vector<uint8_t> pixel = {0x10, 0x20, 0x30, 0xFF};
  CGImage* image = Wrap(pixel, 1, 1, 0x2002);
  ASSERT_NE(nullptr, image);
  std::string relative = "out.png";
  EXPECT_TRUE(MacUtil::SaveImageAsPNG(image, &relative[0]));
  EXPECT_TRUE(Exists(home.path() + "/out.png"));

  TempDir other;
  std::string absolute = other.path() + "/abs.png";
  MacUtil::SaveImageAsPNG(image, &absolute[0]);
  EXPECT_TRUE(Exists(absolute));

  // 1024 bytes or more for the full path: nothing is written.
  std::string name(1024 - home.path().size() - 1, 'a');
  EXPECT_FALSE(MacUtil::SaveImageAsPNG(image, &name[0]));
  EXPECT_FALSE(Exists(home.path() + "/" + name.substr(0, 200)));
  EXPECT_EQ(0, access(home.path().c_str(), F_OK));
  // 1023 bytes in all still fits (file names stay below the system's 255).
  std::string fits;
  while (home.path().size() + 1 + fits.size() + 200 < 1023) {
    fits += std::string(199, 'd') + "/";
    ASSERT_EQ(0, mkdir((home.path() + "/" + fits).c_str(), 0700));
  }
  fits += std::string(1023 - home.path().size() - 1 - fits.size(), 'b');
  ASSERT_EQ(1023u, home.path().size() + 1 + fits.size());
  EXPECT_TRUE(MacUtil::SaveImageAsPNG(image, &fits[0]));
  std::string missing = other.path() + "/no/such/folder.png";
  EXPECT_FALSE(MacUtil::SaveImageAsPNG(image, &missing[0]));
  EXPECT_TRUE(Exists(home.path() + "/" + fits));

  CGImage* loaded = nullptr;
  MacUtil::LoadImage(absolute.c_str(), loaded);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, std::memcmp(pixel.data(), loaded->Data(), 4));
  loaded->Release();
  image->Release();
}

TEST(MacUtilTest, LoadersLeaveNullForMissingOrUnreadableFiles) {
  TempDir dir;
  std::string junk = dir.path() + "/junk.png";
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("\x89PNG\r\n\x1a\n truncated", f);
  std::fclose(f);
  // A header that claims 100000 x 100000 pixels.
  std::string huge = dir.path() + "/huge.png";
  f = std::fopen(huge.c_str(), "wb");
  const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  std::fwrite(header, 1, sizeof(header), f);
  std::fclose(f);
  for (const std::string& path : {dir.path() + "/missing.png", junk, dir.path(), huge}) {
    CGImage* image = reinterpret_cast<CGImage*>(&f);
    MacUtil::LoadImage(path.c_str(), image);
    EXPECT_EQ(nullptr, image) << path;
    CGContext* context = reinterpret_cast<CGContext*>(&f);
    MacUtil::LoadImage(path.c_str(), context, true);
    EXPECT_EQ(nullptr, context) << path;
  }
}

TEST(MacUtilTest, WideContextOfAnEightBitImageHasSixteenBitsAndTheSameSize) {
  TempDir dir;
  std::vector<uint8_t> pixels = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x40, 0x20, 0xFF};  // red, then a mix
  CGImage* image = Wrap(pixels, 2, 1, 0x2002);
  std::string path = dir.path() + "/two.png";
  MacUtil::SaveImageAsPNG(image, &path[0]);
  image->Release();

  CGContext* narrow = nullptr;
  MacUtil::LoadImage(path.c_str(), narrow, false);
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ(8, narrow->BitsPerComponent());
  EXPECT_EQ(0, std::memcmp(pixels.data(), narrow->Data(), 8));
  narrow->Release();

  CGContext* wide = nullptr;
  MacUtil::LoadImage(path.c_str(), wide, true);
  ASSERT_NE(nullptr, wide);
  EXPECT_EQ(2, wide->Width());
  EXPECT_EQ(1, wide->Height());
  EXPECT_EQ(16, wide->BitsPerComponent());
  EXPECT_EQ(1u, wide->BitmapInfo());
  const uint16_t* words = reinterpret_cast<const uint16_t*>(wide->Data());
  const uint16_t expected[8] = {0xFFFF, 0, 0, 0xFFFF, 0x2020, 0x4040, 0x8080, 0xFFFF};
  EXPECT_EQ(0, std::memcmp(expected, words, sizeof(expected)));
  std::string widePath = dir.path() + "/wide.png";
  MacUtil::SaveContextAsPNG(wide, &widePath[0]);
  EXPECT_TRUE(Exists(widePath));
  wide->Release();
}

TEST(MacUtilTest, Utf8HoldsTheUtf8FormOrNullForInvalidText) {
  const struct {
    std::wstring text;
    const char* expected;
  } cases[] = {
      {L"", ""},
      {L"/tmp/plain", "/tmp/plain"},
      {L"caf\u00e9", "caf\xc3\xa9"},  // composed form kept, not decomposed
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xf0\x9f\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), nullptr},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), nullptr},
  };
  for (const auto& c : cases) {
    MacUtil::Utf8 u(c.text.c_str());
    const char* held = u;
    if (c.expected) {
      ASSERT_NE(nullptr, held);
      EXPECT_STREQ(c.expected, held);
    } else {
      EXPECT_EQ(nullptr, held);
    }
  }
  MacUtil::Utf8 none(nullptr);
  EXPECT_EQ(nullptr, static_cast<char*>(none));
}

}  // namespace

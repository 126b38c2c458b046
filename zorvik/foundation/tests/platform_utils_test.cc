// Picture geometry, cursor files and the skin cursor set.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/file_open.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/picture_geometry.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/foundation/tests/skin_fixture.h"

namespace {

struct FitCase {
  int srcW, srcH, dstW, dstH;
  int x, y, w, h;
};

TEST(PictureGeometry, FitsIntoTargetsAsTheRuleSays) {
  const FitCase cases[] = {
      {1920, 1080, 1280, 960, 0, 120, 1280, 720},
      {1280, 720, 1000, 1000, 0, 218, 1000, 564},  // 562.5 -> 562 -> 564
      {480, 640, 1280, 720, 370, 0, 540, 720},
      {400, 200, 300, 300, 0, 74, 300, 152},
      {640, 480, 640, 480, 0, 0, 640, 480},
      {1000, 10, 30, 30, 0, 15, 30, 0},  // 0.3 truncates to 0, already a multiple of 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " in " + std::to_string(c.dstW) + "x" +
                 std::to_string(c.dstH));
    int x = -1, y = -1, w = -1, h = -1;
    GetVideoRegion(c.srcW, c.srcH, c.dstW, c.dstH, x, y, w, h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    unsigned l = 0, t = 0, uw = 0, uh = 0;
    CalcDispRect(c.srcW, c.srcH, c.dstW, c.dstH, l, t, uw, uh);
    EXPECT_EQ(static_cast<int>(l), c.x);
    EXPECT_EQ(static_cast<int>(t), c.y);
    EXPECT_EQ(static_cast<int>(uw), c.w);
    EXPECT_EQ(static_cast<int>(uh), c.h);
  }
  unsigned l = 9, t = 9, w = 9, h = 9;
  CalcDispRect(0, 720, 1280, 960, l, t, w, h);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 960u);
  EXPECT_EQ(gcd(1920, 1080), 120);
  EXPECT_EQ(gcd(0, 7), 7);
  EXPECT_EQ(gcd(7, 0), 7);
  EXPECT_EQ(gcd(17, 5), 1);
}

class CursorFiles : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((skin_.media() + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  zorvik_test::SkinFolder skin_;
};

TEST_F(CursorFiles, HotSpotComesFromTheFirstEntry) {
  Write("hot.cur", zorvik_test::MakeCursorFile(4, 3, 5));
  int x = -1, y = -1;
  EXPECT_EQ(parseCurFileForHotSpot((skin_.media() + "hot.cur").c_str(), x, y), 0);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 5);
  CursorInfo* cursor = LoadCursorFromFile((skin_.media() + "hot.cur").c_str());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->x, 3);
  EXPECT_EQ(cursor->y, 5);
  EXPECT_EQ(cursor->width, 4);
  EXPECT_EQ(cursor->image->format(), vxrtc::kPixelFormat32ARGB);
  // Opaque grey, bytes A, R, G, B.
  const uint8_t* p = cursor->image->PlaneData(0);
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1], 0x80);
  zorvik::FreeCursorInfo(cursor);

  auto icon = zorvik_test::MakeCursorFile(4, 3, 5);
  icon[2] = 1;
  Write("icon.ico", icon);
  EXPECT_EQ(parseCurFileForHotSpot((skin_.media() + "icon.ico").c_str(), x, y), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  EXPECT_NE(parseCurFileForHotSpot((skin_.media() + "none.cur").c_str(), x, y), 0);
  EXPECT_EQ(LoadCursorFromFile((skin_.media() + "none.cur").c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFile(nullptr), nullptr);
}

TEST_F(CursorFiles, DamagedFilesGiveNoCursor) {
  auto good = zorvik_test::MakeCursorFile(4, 1, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"offset past end", good},
      {"huge dib", good},
      {"bit count 16", good},
  };
  cases[2].bytes[18] = 0xFF;
  cases[3].bytes[26] = 0xFF;  // width 0x0000FF04, low bytes first
  cases[3].bytes[27] = 0xFF;
  cases[4].bytes[22 + 14] = 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("bad.cur", c.bytes);
    EXPECT_EQ(LoadCursorFromFile((skin_.media() + "bad.cur").c_str()), nullptr);
  }
}

TEST(CursorSet, MissingColourCursorHoldsTheLaserCursor) {
  zorvik_test::SkinFolder skin({"cursor32bits/green_4.cur"});
  zorvik::InitCursorsIn(skin.dir());
  zorvik::InitCursorsIn(skin.dir());
  ASSERT_NE(g_CursorNormalDT, nullptr);
  ASSERT_NE(g_CursorLaserDT, nullptr);
  EXPECT_NE(g_CursorNormalDT, g_CursorArrowDT);
  EXPECT_EQ(g_CursorLaserDT->width, 8);
  ASSERT_NE(g_CursorColorDT[3][3], nullptr);
  EXPECT_EQ(g_CursorColorDT[3][3]->width, 8);
  EXPECT_EQ(g_CursorColorDT[3][2]->width, 4);
  EXPECT_EQ(g_CursorNormalRT, nullptr);
  ReleaseCursors();
  EXPECT_NE(g_CursorHandDT, nullptr);
  ReleaseCursors();
  for (CursorInfo* entry : zorvik_test::AllCursorEntries()) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(g_uCursorReferenceCount, 0u);
}

TEST(SkinPath, TooLongDirectoryFailsWithoutOverrun) {
  char buffer[1024 + 8];
  memset(buffer, 'z', sizeof(buffer));
  const std::string dir(1000, 'd');
  EXPECT_FALSE(zorvik::BuildSkinPath(dir.c_str(), "Cursor_laser.cur", buffer, 1024));
  EXPECT_EQ(buffer[0], '\0');
  for (size_t i = 1024; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 'z');
  EXPECT_TRUE(zorvik::BuildSkinPath("/k", "a.cur", buffer, 1024));
  EXPECT_STREQ(buffer, "/k/Custom/Skin/Standard/media/a.cur");
}

TEST(Fopent, OpensOrGivesUpAfterTheTimeout) {
  char name[] = "/tmp/zorvik_fopent_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::wstring path(name, name + strlen(name));
  wchar_t mode[] = L"rb";
  FILE* f = fopent(path.data(), mode, 0);
  ASSERT_NE(f, nullptr);
  fclose(f);
  unlink(name);
  EXPECT_EQ(fopent(path.data(), mode, 0), nullptr);
  EXPECT_EQ(fopent(path.data(), mode, 5), nullptr);
  EXPECT_EQ(fopent(nullptr, mode, 0), nullptr);
}

}  // namespace

namespace {

TEST(PixelBufferPictures, ClearAndRefusals) {
  auto* argb = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormat32ARGB, 6, 3);
  auto* i420 = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 6, 4);
  ASSERT_NE(argb, nullptr);
  memset(argb->PlaneData(0), 0xAB, static_cast<size_t>(argb->PlaneStride(0)) * 3);
  EXPECT_TRUE(ClearCVPixelBuffer(argb));
  for (int row = 0; row < 3; ++row) {
    const uint8_t* p = argb->PlaneData(0) + row * argb->PlaneStride(0);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], 0) << row << " " << i;
  }
  EXPECT_FALSE(ClearCVPixelBuffer(nullptr));
  EXPECT_FALSE(ClearCVPixelBuffer(i420));
  wchar_t missing[] = L"/nonexistent/picture.png";
  unsigned w = 9, h = 9;
  CGImage* image = nullptr;
  EXPECT_FALSE(LoadPictureToPB(missing, nullptr, &image, 6, 3, &w, &h, true));
  EXPECT_FALSE(LoadPictureToPB(missing, argb, &image, 6, 3, &w, &h, true));
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  // The cleared buffer's picture is handed out all the same.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 6);
  image->Release();
  argb->Release();
  i420->Release();
}

}  // namespace

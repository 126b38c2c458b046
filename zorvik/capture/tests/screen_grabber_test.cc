// The X11 screen grabber on a private Xvfb display: colours set with
// xsetroot come through as opaque BGRA, only the newest picture is kept, and
// a picture someone holds is never grabbed into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/platform/x11_screen_grabber.h"
#include "zorvik/capture/tests/x_session.h"

namespace {

testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession(false));
testing::Environment* const g_connection = testing::AddGlobalTestEnvironment(new zorvik_test::HeldConnection);

using zorvik::X11ScreenGrabber;
using zorvik_test::RunProgram;
using zorvik_test::WaitUntil;

struct Bgra {
  uint8_t b, g, r, a;
};

Bgra Centre(vxrtc::PlatformPixelBuffer* buffer) {
  const uint8_t* p = buffer->PlaneData(0) + static_cast<size_t>(buffer->height() / 2) * buffer->PlaneStride(0) +
                     static_cast<size_t>(buffer->width() / 2) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool IsColour(vxrtc::PlatformPixelBuffer* buffer, uint8_t r, uint8_t g, uint8_t b) {
  const Bgra c = Centre(buffer);
  return c.r == r && c.g == g && c.b == b && c.a == 255;
}

void SetRoot(const char* colour) { ASSERT_EQ(RunProgram({"xsetroot", "-solid", colour}).status, 0); }

// Waits until the newest picture has the colour.
bool NewestBecomes(X11ScreenGrabber* grabber, uint8_t r, uint8_t g, uint8_t b) {
  Bgra last{0, 0, 0, 0};
  const bool ok = WaitUntil([&] {
    vxrtc::PlatformPixelBuffer* latest = grabber->Latest();
    const bool match = latest && IsColour(latest, r, g, b);
    if (latest) last = Centre(latest);
    if (latest) latest->Release();
    return match;
  });
  if (!ok) {
    ADD_FAILURE() << "newest centre b,g,r,a " << int(last.b) << "," << int(last.g) << "," << int(last.r) << ","
                  << int(last.a) << " after " << grabber->grabs() << " grabs";
  }
  return ok;
}

class ScreenGrabberTest : public ::testing::TestWithParam<bool> {};

TEST_P(ScreenGrabberTest, RootColoursArriveAsOpaqueBgra) {
  X11ScreenGrabber grabber;
  ASSERT_TRUE(grabber.Open(GetParam()));
  EXPECT_EQ(grabber.UsesShm(), GetParam());
  EXPECT_EQ(grabber.width(), 1280);
  EXPECT_EQ(grabber.height(), 720);
  SetRoot("#ff0000");
  ASSERT_TRUE(grabber.Start());
  ASSERT_TRUE(NewestBecomes(&grabber, 255, 0, 0));
  vxrtc::PlatformPixelBuffer* red = grabber.Latest();
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->format(), vxrtc::kPixelFormatBGRA);
  // Every pixel is opaque red.
  size_t wrong = 0;
  for (int y = 0; y < red->height(); ++y) {
    const uint8_t* p = red->PlaneData(0) + static_cast<size_t>(y) * red->PlaneStride(0);
    for (int x = 0; x < red->width(); ++x, p += 4) wrong += !(p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255);
  }
  EXPECT_EQ(wrong, 0u);
  SetRoot("#0000ff");
  ASSERT_TRUE(NewestBecomes(&grabber, 0, 0, 255));
  // The held red picture was not grabbed into.
  EXPECT_TRUE(IsColour(red, 255, 0, 0));
  red->Release();
  grabber.Stop();
  std::printf("grabs %llu, skips %llu\n", static_cast<unsigned long long>(grabber.grabs()),
              static_cast<unsigned long long>(grabber.skips()));
}

INSTANTIATE_TEST_SUITE_P(ShmAndGetImage, ScreenGrabberTest, ::testing::Values(true, false));

TEST(ScreenGrabberPoolTest, HeldPicturesAreNeverGrabbedInto) {
  X11ScreenGrabber grabber;
  ASSERT_TRUE(grabber.Open());
  SetRoot("#00ff00");
  ASSERT_TRUE(grabber.Start());
  ASSERT_TRUE(NewestBecomes(&grabber, 0, 255, 0));
  // Hold distinct pictures until the whole pool is held.
  std::vector<vxrtc::PlatformPixelBuffer*> held;
  ASSERT_TRUE(WaitUntil([&] {
    vxrtc::PlatformPixelBuffer* latest = grabber.Latest();
    for (auto* h : held) {
      if (h->PlaneData(0) == latest->PlaneData(0)) {
        latest->Release();
        return false;
      }
    }
    held.push_back(latest);
    return held.size() == static_cast<size_t>(X11ScreenGrabber::kPoolSize);
  }));
  SetRoot("#ffffff");
  const uint64_t skips = grabber.skips();
  ASSERT_TRUE(WaitUntil([&] { return grabber.skips() > skips + 2; }));
  for (auto* h : held) EXPECT_TRUE(IsColour(h, 0, 255, 0));
  // The oldest let go (the grabber keeps the newest): the next grab goes
  // into it and shows the new colour.
  held.front()->Release();
  held.erase(held.begin());
  ASSERT_TRUE(NewestBecomes(&grabber, 255, 255, 255));
  for (auto* h : held) EXPECT_TRUE(IsColour(h, 0, 255, 0));
  grabber.Stop();
  for (auto* h : held) h->Release();
}

TEST(ScreenGrabberPoolTest, PicturesOutliveTheGrabber) {
  vxrtc::PlatformPixelBuffer* kept = nullptr;
  {
    X11ScreenGrabber grabber;
    ASSERT_TRUE(grabber.Open());
    SetRoot("#804020");
    ASSERT_TRUE(grabber.Start());
    ASSERT_TRUE(NewestBecomes(&grabber, 0x80, 0x40, 0x20));
    kept = grabber.Latest();
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(IsColour(kept, 0x80, 0x40, 0x20));
  kept->Release();
}

TEST(ScreenGrabberPoolTest, NoDisplayFailsToOpen) {
  const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":bad", 1);
  X11ScreenGrabber grabber;
  EXPECT_FALSE(grabber.Open());
  EXPECT_FALSE(grabber.Start());
  EXPECT_EQ(grabber.Latest(), nullptr);
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace

// The plane compositor, its preview window and the still-image source on a
// private display (x_session.h), with pictures made and checked by
// ImageMagick, pointer input from xdotool and recordings decoded by ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/blender.h"
#include "zorvik/capture/dc_render.h"
#include "zorvik/capture/iplayer.h"
#include "zorvik/capture/tests/iplayer_test_support.h"
#include "zorvik/capture/tests/toolkit_leaks.h"
#include "zorvik/capture/tests/toolkit_races.h"
#include "zorvik/capture/tests/wcam_test_support.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/foundation/tests/skin_fixture.h"
#include "zorvik/platform/kernel_window.h"


namespace {

using iplayer_test::ManualClock;
using iplayer_test::PaintingWcam;
using iplayer_test::PixelAt;
using iplayer_test::Psnr;
using iplayer_test::RecordingHub;
using iplayer_test::Shell;
using iplayer_test::ShellOut;
using iplayer_test::SolidBuffer;
using zorvik::CBlender;
using zorvik::CDCRender;
using zorvik::CIPlayer;
using zorvik::tagRECT;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;

// Checks composition, preview, notifications and recording by making a change and reading back
// pixels, counters or files. Apart from the vtable test, the bodies run inside RunWithMainLoop on
// a fixture that supplies skin cursors and a scratch folder. Input, painting and frame pushes
// happen while the test goes on, so results are polled with WaitUntil and window calls go through
// OnWindowThread. Frames handed out through a pointer carry a reference the test releases, and
// webcams on the stack are detached before they go out of scope. This environment is registered
// during static initialisation, so gtest sets it up before the first test.
testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession);

// Written as 0x00RRGGBB: red 255, green 128, blue 0. PixelAt reports it with opaque alpha on top,
// as 0xFFFF8000.
constexpr uint32_t kOrange = 0xFF8000;

// Fixes the sub-region fills to green and blue, so a pixel shows which region it came from. Fields
// not set here are zero, which leaves pwOutputFile null and so starts no recording.
SLayoutParameters Layout(tagRECT main, tagRECT sub1, tagRECT sub2, uint32_t background) {
  SLayoutParameters layout{};
  layout.rcMain = main;
  layout.rcSub1 = sub1;
  layout.rcSub2 = sub2;
  layout.clrBackground = background;
  layout.clrSub1 = 0x00FF00;
  layout.clrSub2 = 0x0000FF;
  return layout;
}

// Skin cursors from a folder of the test's own (4x4 grey, hot spot 1, 2),
// taken before anything of the kernel takes them.
class StillImageSource : public testing::Test {
 protected:
  void SetUp() override { zorvik::InitCursorsIn(m_skin.dir()); }
  // Runs before the fixture's members are destroyed, so the skin folder still exists while the
  // cursors are released.
  void TearDown() override { ReleaseCursors(); }

  zorvik_test::SkinFolder m_skin;
  // gtest builds a new fixture object for each test, so files with the same name, such as a.png or
  // reference.png, never meet between tests.
  std::string m_dir = zorvik::testing_support::MakeScratchDir();
  // A destructor body runs before the members are destroyed, so m_dir still holds its path here.
  // The folder goes even when a failed ASSERT has ended the test early.
  ~StillImageSource() override { Shell("rm -rf '" + m_dir + "'"); }
};

// Matches any part of a line, so callers need not know what the logger puts before or after the
// message.
bool Logged(zorvik::testing_support::LineSink& sink, const std::string& text) {
  for (const std::string& line : sink.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Callers capture locals by reference and read results such as xid right afterwards, so fn has to
// be finished when this returns. A failed ASSERT leaves only this helper; the calling test carries
// on.
void OnWindowThread(const std::function<void()>& fn) { ASSERT_TRUE(zorvik::CallOnWindowThread(fn, -1)); }

// A caller built against these interfaces picks a method by its position in the table, counted
// from zero. A method inserted ahead of StopPlay would move it from 6 to 7 and Snapshot from 8 to
// 9, so new methods must not shift the slots checked here.
TEST(StillImageInterfaces, SlotsStayInPlace) {
  EXPECT_EQ(0, VtableSlot(&IIPlayer::SetCallback));
  EXPECT_EQ(1, VtableSlot(&IIPlayer::SwitchImage));
  EXPECT_EQ(6, VtableSlot(&IIPlayer::StopPlay));
  EXPECT_EQ(8, VtableSlot(&IIPlayer::Snapshot));
  EXPECT_EQ(10, VtableSlot(&IIPlayer::ReleaseIPlayer));
  EXPECT_EQ(12, VtableSlot(&IIPlayer::SetCaptureRate));
  EXPECT_EQ(20, VtableSlot(&IIPlayer::SetColorCursor));
  EXPECT_EQ(24, VtableSlot(&IIPlayer::GetDx9CapsType));
  EXPECT_EQ(0, VtableSlot(&IDCRender::SetCallback));
  EXPECT_EQ(1, VtableSlot(&IDCRender::DrawPB));
  EXPECT_EQ(5, VtableSlot(&IDCRender::SetCursorPos));
  EXPECT_EQ(9, VtableSlot(&IDCRender::ReleaseDCRender));
  EXPECT_EQ(10, VtableSlot(&IDCRender::GetDx9CapsType));
}

TEST_F(StillImageSource, CompositorGeometryColoursAndLayoutRules) {
  RunWithMainLoop([&] {
    CBlender blender(nullptr, nullptr, 1280, 720);
    // Webcam output through SetWcamOutput: frame size, region, expected
    // output size and draw position.
    struct Case {
      int w, h;
      tagRECT region;
      int outW, outH;
      int64_t x, y;
    } cases[] = {
        {640, 480, {100, 50, 420, 370}, 320, 240, 100, 90},
        {480, 640, {100, 50, 420, 370}, 240, 320, 140, 50},
        {1280, 720, {0, 0, 320, 320}, 320, 180, 0, 70},
        {640, 480, {10, 10, 331, 251}, 321, 240, 10, 10},
    };
    // The smaller of the two scales is used and sizes and offsets are cut to whole pixels. In the
    // 321x241 region 640x480 scales by 321/640, giving 321x240.75, hence 240, and the one spare
    // row halves to 0, so y stays 10. In the first case 320x240 leaves 80 rows, so y is 50 + 40 =
    // 90.
    for (const Case& c : cases) {
      PaintingWcam wcam(c.w, c.h, 0xFF0000);
      SLayoutParameters layout = Layout({0, 0, 1280, 720}, c.region, {}, 0);
      // The layout is set while no webcam is attached, so the mode and size checked below can only
      // have been set by the SetWcam call that follows it.
      blender.SetWcam(nullptr);
      blender.SetLayout(&layout);
      blender.SetWcam(&wcam);
      EXPECT_EQ(WCAM_OUTPUT_DC, wcam.mode) << c.w << "x" << c.h;
      EXPECT_EQ(c.outW, wcam.outW) << c.w << "x" << c.h;
      EXPECT_EQ(c.outH, wcam.outH) << c.w << "x" << c.h;
      int64_t x = 0, y = 0;
      blender.GetWcamDrawPos(0, &x, &y);
      EXPECT_EQ(c.x, x) << c.w << "x" << c.h;
      EXPECT_EQ(c.y, y) << c.w << "x" << c.h;
      // wcam lives for one round of the loop, so the blender must drop its pointer before the
      // round ends.
      blender.SetWcam(nullptr);
    }
    // Webcams are numbered 0 and 1. An index beyond them fails, while a valid index with no webcam
    // attached counts as success.
    EXPECT_FALSE(blender.SetWcamOutput(2));
    EXPECT_TRUE(blender.SetWcamOutput(1)) << "no source there";

    // 0x00RRGGBB layout colours.
    SLayoutParameters coloured = Layout({0, 0, 1280, 720}, {}, {}, kOrange);
    blender.SetLayout(&coloured);
    const zorvik::PlaneColour background = blender.Colour(0);
    EXPECT_DOUBLE_EQ(1.0, background.red);
    // 0x80 is 128 of 255, about 0.502, so green is compared with a tolerance while the full and
    // zero channels must match exactly.
    EXPECT_NEAR(0.5, background.green, 0.01);
    EXPECT_DOUBLE_EQ(0.0, background.blue);
    EXPECT_DOUBLE_EQ(1.0, background.alpha);

    // Every non-zero layout marks all planes dirty, also when repeated; an
    // all-zero layout changes nothing.
    vxrtc::PlatformPixelBuffer* out = nullptr;
    // With no webcams attached, one composition clears all the dirty bits, which gives the
    // following checks a known start.
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    out->Release();
    EXPECT_EQ(0u, blender.DirtyFlags());
    SLayoutParameters zero{};
    blender.SetLayout(&zero);
    EXPECT_EQ(0u, blender.DirtyFlags());
    blender.SetLayout(&coloured);
    // 15 is all four plane bits, 1 + 2 + 4 + 8.
    EXPECT_EQ(15u, blender.DirtyFlags());
    // A null output pointer composes without handing out a frame. The pass is needed to clear the
    // bits again; without it the 15 expected below could be left over from the previous SetLayout.
    blender.BlendMainToPB(nullptr, nullptr, false, nullptr);
    blender.SetLayout(&coloured);
    EXPECT_EQ(15u, blender.DirtyFlags());
  });
}

TEST_F(StillImageSource, CompositorStacksBackgroundMainAndWebcams) {
  RunWithMainLoop([&] {
    ManualClock clock;
    CBlender blender(nullptr, nullptr, 1280, 720, &clock);
    PaintingWcam red(640, 480, 0xFF0000);
    // Darker than the 0x0000FF fill of sub-region 2, so webcam 2 and the fill around it can be
    // told apart.
    PaintingWcam blue(640, 480, 0x000080);
    vxrtc::PlatformPixelBuffer* picture = SolidBuffer(400, 400, 0xFF00FF);
    // Sub-region 1 is exactly the webcam's shape; sub-region 2 is square,
    // so its fill shows above and below the fitted webcam.
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {960, 0, 1280, 240}, {0, 400, 320, 720}, kOrange);
    // Both webcams are attached before the layout arrives with the composition, the opposite order
    // to the geometry test, and must still be fitted into their sub-regions.
    blender.SetWcam2(&red, &blue, false);
    vxrtc::PlatformPixelBuffer* out = nullptr;
    ASSERT_TRUE(blender.BlendMainToPB(picture, &layout, true, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0xFFFF8000u, PixelAt(out, 100, 100)) << "background";
    // The 400x400 picture scales by 1.8 to 720x720 and is centred at (1280 - 720) / 2 = 280, so x
    // 270 on the next line falls just outside it.
    EXPECT_EQ(0xFFFF00FFu, PixelAt(out, 640, 360)) << "main picture, 720x720 at 280";
    EXPECT_EQ(0xFFFF8000u, PixelAt(out, 270, 360)) << "left of the fitted main picture";
    EXPECT_EQ(0xFFFF0000u, PixelAt(out, 1100, 100)) << "webcam 1";
    // Webcam 2 is fitted to 320x240 in a 320x320 region, so it starts 40 rows down, at 440. Row
    // 420 is fill and row 560 is webcam.
    EXPECT_EQ(0xFF0000FFu, PixelAt(out, 10, 400 + 20)) << "sub-region 2 fill above its webcam";
    EXPECT_EQ(0xFF000080u, PixelAt(out, 10, 400 + 160)) << "webcam 2";
    // The planes that only change on request are settled after one pass. The webcam bit remains
    // set, since a live source may have a new picture for the next pass.
    EXPECT_EQ(8u, blender.DirtyFlags()) << "webcams stay dirty";
    EXPECT_TRUE(blender.CursorHidden()) << "the first composition hides the cursor";

    // A webcams-only pass repaints just the webcams, into the output plane.
    red.colour.store(0x00FFFF);
    out->Release();
    out = nullptr;
    blender.BlendMainToPB(picture, nullptr, false, &out);
    EXPECT_EQ(0xFF00FFFFu, PixelAt(out, 1100, 100));
    EXPECT_EQ(0xFFFF00FFu, PixelAt(out, 640, 360));
    out->Release();

    // A main region equal to sub-region 1 with a webcam set leaves the main
    // picture out; without webcams it is drawn.
    SLayoutParameters shared = Layout({0, 0, 640, 720}, {0, 0, 640, 720}, {}, kOrange);
    blender.SetWcam2(&red, nullptr, false);
    blender.BlendMainToPB(picture, &shared, true, &out);
    EXPECT_EQ(0xFF00FF00u, PixelAt(out, 320, 60)) << "sub-region fill, no main picture";
    EXPECT_EQ(0xFF00FFFFu, PixelAt(out, 320, 360)) << "webcam";
    out->Release();
    // This also lets go of red and blue, which are declared after the blender and so are destroyed
    // before it.
    blender.SetWcam2(nullptr, nullptr, false);
    blender.BlendMainToPB(picture, &shared, true, &out);
    EXPECT_EQ(0xFFFF00FFu, PixelAt(out, 320, 60)) << "main picture, 640x640 at 40";
    out->Release();
    picture->Release();
  });
}

// Real webcam sources without a camera (blank, transparent frames) drawn
// fitted into their sub-regions: 1280x720 in 320x320 is 320x180 at y + 70.
TEST_F(StillImageSource, NullCamerasDrawIntoTheirSubRegions) {
  wcam_test::FakePlatform platform;
  wcam_test::PlatformScope scope(&platform);
  RunWithMainLoop([&] {
    bool ok = false;
    // Creation reports success without a camera, so a missing device gives a blank source rather
    // than an error.
    IWcam* first = CreateWCam(nullptr, nullptr, nullptr, 1280, 720, 1280, 720, &ok);
    ASSERT_TRUE(ok);
    IWcam* second = CreateWCam(nullptr, nullptr, nullptr, 1280, 720, 1280, 720, &ok);
    ASSERT_TRUE(ok);
    CBlender blender(nullptr, nullptr, 1280, 720);
    blender.SetWcam2(first, second, false);
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {0, 0, 320, 320}, {960, 400, 1280, 720}, kOrange);
    vxrtc::PlatformPixelBuffer* out = nullptr;
    blender.BlendMainToPB(nullptr, &layout, false, &out);
    out->Release();
    int64_t x = 0, y = 0;
    // Index 1 is the second webcam: 320x180 in its 320x320 region leaves 140 rows, so y is 400 +
    // 70 = 470.
    blender.GetWcamDrawPos(1, &x, &y);
    EXPECT_EQ(960, x);
    EXPECT_EQ(470, y);
    uint32_t inside1 = 0, inside2 = 0, letterbox1 = 0, letterbox2 = 0;
    // Webcam frames come in their own time, so composing is repeated until both show. A
    // transparent frame replaces the fill below it, alpha included, so the pixel turns from opaque
    // green or blue to 0.
    EXPECT_TRUE(WaitUntil([&] {
      blender.BlendMainToPB(nullptr, nullptr, false, &out);
      inside1 = PixelAt(out, 160, 160);
      inside2 = PixelAt(out, 1120, 560);
      // Rows 30 and 710 lie outside the webcams, which cover rows 70 to 249 and 470 to 649, so the
      // fill must remain there even while the webcam area is transparent.
      letterbox1 = PixelAt(out, 160, 30);
      letterbox2 = PixelAt(out, 1120, 710);
      out->Release();
      return inside1 == 0 && inside2 == 0;
    })) << std::hex << inside1 << " " << inside2;
    EXPECT_EQ(0xFF00FF00u, letterbox1) << "sub-region 1 fill";
    EXPECT_EQ(0xFF0000FFu, letterbox2) << "sub-region 2 fill";
    EXPECT_EQ(0xFFFF8000u, PixelAt(blender.GetRTPB(), 640, 360)) << "background";
    // The blender must let go of the webcams before they are released, or it would be left
    // pointing at them.
    blender.SetWcam2(nullptr, nullptr, false);
    first->ReleaseWcam();
    second->ReleaseWcam();
  });
}

TEST_F(StillImageSource, CursorFollowsMovesLeavesNoTraceAndGoesWhenIdle) {
  RunWithMainLoop([&] {
    ManualClock clock;
    CBlender blender(nullptr, nullptr, 1280, 720, &clock);
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {}, {}, 0xFFFFFF);
    vxrtc::PlatformPixelBuffer* out = nullptr;
    blender.BlendMainToPB(nullptr, &layout, false, &out);
    out->Release();
    // Window coordinates count from the bottom-left; the 4x4 cursor's hot
    // spot is (1, 2) from its top-left corner.
    OnWindowThread([&] { blender.OnWmMouseMove(200, 300); });
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    // 300 from the bottom is row 420 from the top. The hot spot puts the cursor's top-left corner
    // at (199, 418), so it covers columns 199 to 202 and rows 418 to 421. Row 418 is grey only if
    // both the flip and the hot spot are applied.
    EXPECT_EQ(0xFF808080u, PixelAt(out, 200, 720 - 300 - 2)) << "the cursor";
    EXPECT_EQ(0xFFFFFFFFu, PixelAt(out, 210, 720 - 300 - 2));
    out->Release();
    OnWindowThread([&] { blender.OnWmMouseMove(600, 100); });
    // The idle time runs from the composition that takes up the move, not from the move itself.
    // The cursor is still shown below at 20,000 ms after the move, which is 10,000 ms after this
    // pass, and goes one millisecond later.
    clock.AdvanceMs(10000);
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    EXPECT_EQ(0xFFFFFFFFu, PixelAt(out, 200, 720 - 300 - 2)) << "no trace of the old place";
    EXPECT_EQ(0xFF808080u, PixelAt(out, 600, 720 - 100 - 2));
    out->Release();
    clock.AdvanceMs(10000);
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    EXPECT_EQ(0xFF808080u, PixelAt(out, 600, 720 - 100 - 2)) << "10,000 ms: still shown";
    out->Release();
    clock.AdvanceMs(1);
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    EXPECT_EQ(0xFFFFFFFFu, PixelAt(out, 600, 720 - 100 - 2)) << "10,001 ms: gone";
    EXPECT_TRUE(blender.CursorHidden());
    int x = 0, y = 0;
    blender.GetCursorPos(&x, &y);
    // A hidden cursor reports x as -1, so a caller can tell it from one at the left edge.
    EXPECT_EQ(-1, x);
    out->Release();
  });
}

// Waits until the preview has taken the pointer to plane point (x, y).
bool CursorReaches(CBlender& blender, int x, int y) {
  return WaitUntil([&] {
    int cx = 0, cy = 0;
    blender.GetCursorPos(&cx, &cy);
    return cx == x && cy == y;
  });
}

// The text goes to the shell as it is, so one call can chain several xdotool commands, such as a
// move followed by a press.
void Xdotool(const std::string& args) { EXPECT_EQ(0, Shell("xdotool " + args)) << args; }

TEST_F(StillImageSource, PointerAndStrokesInThePreviewReachTheFrames) {
  RunWithMainLoop([&] {
    CBlender blender(nullptr, nullptr, 1280, 720);
    NSWindow* window = blender.GetWindowHandle();
    ASSERT_NE(nullptr, window);
    // The window sits at the screen's origin in the same size as the plane, so a screen column is
    // a plane column and only the row needs flipping.
    OnWindowThread([&] { zorvik::ShowKernelWindow(window, 0, 0, 1280, 720, false); });
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {}, {}, 0xFFFFFF);
    blender.BlendMainToPB(nullptr, &layout, false, nullptr);

    Xdotool("mousemove 300 200");
    ASSERT_TRUE(CursorReaches(blender, 300, 720 - 200));
    vxrtc::PlatformPixelBuffer* out = nullptr;
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    EXPECT_EQ(0xFF808080u, PixelAt(out, 300, 200 - 2)) << "the cursor under the pointer";
    out->Release();

    // A red pen (0x00BBGGRR) 6 wide from (400, 200) to (500, 300).
    blender.StartAnnotation();
    blender.SetPen(0x0000FF, 6);
    Xdotool("mousemove 400 200");
    // Each move is awaited before the next step. Otherwise the press could be handled before the
    // pointer had arrived, or two moves could be merged, and the stroke would not be the one
    // checked below.
    ASSERT_TRUE(CursorReaches(blender, 400, 720 - 200));
    Xdotool("mousedown 1");
    // The annotation exists from the press on, before the pointer has moved.
    ASSERT_TRUE(WaitUntil([&] { return blender.HasAnnotation(); }));
    Xdotool("mousemove 450 250");
    ASSERT_TRUE(CursorReaches(blender, 450, 720 - 250));
    Xdotool("mousemove 500 300");
    ASSERT_TRUE(CursorReaches(blender, 500, 720 - 300));
    Xdotool("mouseup 1");
    // Takes the cursor away from the sampled points so that it cannot cover the stroke. The button
    // is up by then, so this move does not extend the line.
    Xdotool("mousemove 900 600");
    ASSERT_TRUE(CursorReaches(blender, 900, 720 - 600));
    blender.BlendMainToPB(nullptr, nullptr, false, &out);
    // The stroke follows x - y = 200, and this point and the next lie halfway along its two parts.
    // (475, 225) is about 35 pixels off the line, far outside a pen 6 wide.
    EXPECT_EQ(0xFFFF0000u, PixelAt(out, 425, 225)) << "on the stroke";
    EXPECT_EQ(0xFFFF0000u, PixelAt(out, 475, 275)) << "on the stroke";
    EXPECT_EQ(0xFFFFFFFFu, PixelAt(out, 475, 225)) << "beside it";
    out->Release();
    blender.StopAnnotation();
  });
}

// Counts the input that a preview passes to its owner. The counters are atomic so that the test
// can read them while another thread delivers events.
class RecordingHandler : public IWndMsg {
 public:
  void OnWmLButtonDown(NSWindow*, int, int) override { downs.fetch_add(1); }
  void OnWmMouseMove(int, int) override { moves.fetch_add(1); }
  std::atomic<int> downs{0};
  std::atomic<int> moves{0};
};

TEST_F(StillImageSource, PreviewCachesShowsFittedAndLetsGo) {
  zorvik::testing_support::LineSink sink;
  // The sink is a local of this test, so the log must be switched back to null before the test
  // returns.
  SetLogSink(&sink);
  RunWithMainLoop([&] {
    RecordingHandler handler;
    IDCRender* preview = CreateDCRender(static_cast<IWndMsg*>(&handler), nullptr);
    ASSERT_NE(nullptr, preview);
    // The cache count, the current buffer and the pen state are read from the class, as the test
    // goes beyond the interface here.
    auto* render = static_cast<CDCRender*>(preview);
    vxrtc::PlatformPixelBuffer* a = SolidBuffer(64, 48, 0xFF0000);
    vxrtc::PlatformPixelBuffer* b = SolidBuffer(64, 48, 0x00FF00);
    preview->DrawPB(a, 0, 720);
    EXPECT_EQ(0u, render->CachedImageCount()) << "width 0 does nothing";
    EXPECT_EQ(nullptr, render->CurrentBuffer());
    // Six draws of two buffers leave two entries, so an image is found again by its buffer instead
    // of being added for each draw.
    for (int i = 0; i < 6; ++i) preview->DrawPB(i % 2 ? a : b, 1280, 720);
    EXPECT_EQ(2u, render->CachedImageCount()) << "two buffers alternating";
    std::vector<vxrtc::PlatformPixelBuffer*> many;
    for (int i = 0; i < 12; ++i) {
      // The buffers are kept until the loop is over, so the twelve are alive together and none can
      // take over the address of an earlier one.
      many.push_back(SolidBuffer(8, 8, 0));
      preview->DrawPB(many.back(), 1280, 720);
    }
    EXPECT_EQ(CDCRender::kMaxCachedImages, render->CachedImageCount()) << "bounded";
    for (auto* buffer : many) buffer->Release();
    // The draws so far that did something all passed 1280x720, whatever the size of their buffers.
    EXPECT_FALSE(Logged(sink, "source size change"));
    // The sizes in the message are those passed to DrawPB; the buffer itself is still 64x48.
    preview->DrawPB(a, 1920, 1080);
    EXPECT_TRUE(Logged(sink, "source size change in DrawDC, 1280x720 -> 1920x1080"));

    // The window shows the latest buffer fitted into it: a 640x480 gradient
    // in 1280x720 is 960x720 at x 160, on black.
    const std::string picture = m_dir + "/gradient.png";
    ASSERT_EQ(0, Shell("convert -size 640x480 gradient:yellow-blue '" + picture + "'"));
    vxrtc::PlatformPixelBuffer* gradient = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 640, 480);
    // Widens byte by byte, which is right for plain ASCII paths only. The wide copy supplies the
    // writable wchar_t pointer the call takes.
    std::wstring widePicture(picture.begin(), picture.end());
    ASSERT_TRUE(LoadPictureToPB(&widePicture[0], gradient, nullptr, 640, 480, nullptr, nullptr, true));
    const std::string reference = m_dir + "/reference.png";
    // The exclamation mark makes ImageMagick use the exact size. 640x480 scaled by 1.5 is 960x720,
    // and (1280 - 960) / 2 puts it at x 160.
    ASSERT_EQ(0, Shell("convert -size 1280x720 xc:black \\( '" + picture + "' -resize 960x720! \\) -geometry +160+0 "
                       "-composite '" + reference + "'"));
    NSWindow* window = preview->GetWindowHandle();
    unsigned long xid = 0;
    OnWindowThread([&] {
      zorvik::ShowKernelWindow(window, 0, 0, 1280, 720, false);
      xid = zorvik::KernelWindowXid(window);
    });
    preview->DrawPB(gradient, 640, 480);
    const std::string shot = m_dir + "/shot.png";
    double psnr = 0;
    // The window paints some time after DrawPB returns, so a new screenshot is taken on each try.
    // 30 dB leaves room for two different scalers but not for a wrong position or size.
    EXPECT_TRUE(WaitUntil([&] {
      Shell("import -window " + std::to_string(xid) + " '" + shot + "'");
      psnr = Psnr(shot, reference);
      return psnr >= 30;
    })) << psnr << " dB";

    // Pen state follows the annotation mode.
    preview->SetAnnotation(true);
    Xdotool("mousemove 640 360 mousedown 1");
    ASSERT_TRUE(WaitUntil([&] { return render->PenDown(); }));
    // One press must reach the owner exactly once, also while annotation is on.
    EXPECT_EQ(1, handler.downs.load());
    preview->SetAnnotation(false);
    // The button is still held at this point, so the pen can only have been lifted by the mode
    // change.
    EXPECT_FALSE(render->PenDown()) << "switching annotation off lifts the pen";
    // The display is shared by all tests, so the button must not stay pressed for the next one.
    Xdotool("mouseup 1");

    // After the release nothing reaches the owner any more.
    const int moves = handler.moves.load();
    preview->ReleaseDCRender();
    // xdotool search fails when nothing matches, so a non-zero result means that no visible window
    // of this class is left.
    EXPECT_NE(0, Shell("xdotool search --onlyvisible --classname ClsDCRender"));
    // The point lies where the window used to be, so a window that still took input would raise
    // the counters.
    Xdotool("mousemove 10 10 click 1");
    Shell("xdotool sync");
    EXPECT_EQ(1, handler.downs.load());
    EXPECT_EQ(moves, handler.moves.load());
    a->Release();
    b->Release();
    gradient->Release();
  });
  SetLogSink(nullptr);
}

// The source's preview shows its composed frame fitted into the window: a
// 640x480 composition in the 1280x720 window is 960x720 at x 160.
TEST_F(StillImageSource, PreviewShowsTheComposedFrameFitted) {
  RunWithMainLoop([&] {
    const std::string picture = m_dir + "/gradient.png";
    // Narrower than the 640x480 frame, so the composition has 120 columns of background on either
    // side. A preview that showed the bare picture instead of the composed frame would not match.
    ASSERT_EQ(0, Shell("convert -size 400x480 gradient:yellow-blue '" + picture + "'"));
    std::wstring widePicture(picture.begin(), picture.end());
    RecordingHub hub(true, true);
    IIPlayer* source = CreateIPlayer(640, 480, nullptr, nullptr);
    NSWindow* window = source->GetWindowHandle();
    ASSERT_NE(nullptr, window);
    unsigned long xid = 0;
    OnWindowThread([&] {
      zorvik::ShowKernelWindow(window, 0, 0, 1280, 720, false);
      xid = zorvik::KernelWindowXid(window);
    });
    SLayoutParameters layout = Layout({0, 0, 640, 480}, {}, {}, 0x3060C0);
    ASSERT_TRUE(source->SwitchImage(&widePicture[0], &hub, nullptr, &layout));
    // Pushes show that composed frames exist before the snapshot is taken. The picture and layout
    // do not change, so the snapshot and a later screenshot show the same content.
    ASSERT_TRUE(WaitUntil([&] { return hub.pushes.load() >= 2; }));
    const std::string composed = m_dir + "/composed.png";
    std::wstring wideComposed(composed.begin(), composed.end());
    source->Snapshot(&wideComposed[0]);
    const std::string reference = m_dir + "/reference.png";
    ASSERT_EQ(0, Shell("convert -size 1280x720 xc:black \\( '" + composed + "' -resize 960x720! \\) -geometry +160+0 "
                       "-composite '" + reference + "'"));
    const std::string shot = m_dir + "/shot.png";
    double psnr = 0;
    EXPECT_TRUE(WaitUntil([&] {
      Shell("import -window " + std::to_string(xid) + " '" + shot + "'");
      psnr = Psnr(shot, reference);
      return psnr >= 30;
    })) << psnr << " dB";
    std::printf("preview against the composed frame: %.2f dB\n", psnr);
    source->ReleaseIPlayer();
  });
}

// Median interval of the main video entries of an index file, 100-ns units:
// the first frames wait for the encoder to start.
double MedianVideoInterval(const std::string& idx, unsigned* count) {
  std::wstring wide(idx.begin(), idx.end());
  zorvik::SIndexEntry* entries = nullptr;
  const int n = zorvik::ReadIndexFile(&wide[0], &entries, nullptr, nullptr, nullptr, nullptr);
  std::vector<int64_t> times;
  for (int i = 0; i < n; ++i) {
    if (entries[i].kind == 0) times.push_back(entries[i].pts);
  }
  // The entries belong to the caller. The pointer starts as null, so this is harmless when no
  // array was handed out.
  delete[] entries;
  *count = static_cast<unsigned>(times.size());
  // One time stamp gives no interval, and the lookup below needs at least one. The count is
  // already stored, so VideoEntries gets it even then.
  if (times.size() < 2) return 0;
  std::vector<int64_t> intervals;
  for (size_t i = 1; i < times.size(); ++i) intervals.push_back(times[i] - times[i - 1]);
  std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
  return static_cast<double>(intervals[intervals.size() / 2]);
}

// Polled while the recording is being written, so an index file that does not exist yet counts as
// no entries instead of being read.
unsigned VideoEntries(const std::string& idx) {
  struct stat st {};
  if (stat(idx.c_str(), &st) != 0) return 0;
  unsigned count = 0;
  MedianVideoInterval(idx, &count);
  return count;
}

TEST_F(StillImageSource, RecordsTheFittedPictureAtTheCaptureRate) {
  RunWithMainLoop([&] {
    const std::string picture = m_dir + "/square.png";
    ASSERT_EQ(0, Shell("convert -size 1000x1000 gradient:yellow-blue '" + picture + "'"));
    const std::string wide1080 = m_dir + "/wide.png";
    ASSERT_EQ(0, Shell("convert -size 1920x1080 xc:gray '" + wide1080 + "'"));
    IIPlayer* source = CreateIPlayer(1280, 720, nullptr, nullptr);
    auto* player = static_cast<CIPlayer*>(source);
    std::wstring widePicture(picture.begin(), picture.end());
    std::wstring wideWide(wide1080.begin(), wide1080.end());
    unsigned w = 0, h = 0;
    ASSERT_TRUE(source->SwitchImage(&wideWide[0], nullptr, nullptr, nullptr));
    // The size reported is that of the fitted picture, not of the file: 1920x1080 has the output's
    // shape and fills it, while the 1000x1000 picture below becomes 720x720.
    player->GetPictureSize(&w, &h);
    EXPECT_EQ(1280u, w);
    EXPECT_EQ(720u, h);
    // The returned frame carries a reference that the caller must release.
    vxrtc::PlatformPixelBuffer* wideFrame = player->RetainMainFrame();
    EXPECT_EQ(1280, wideFrame->width());
    EXPECT_EQ(720, wideFrame->height());
    wideFrame->Release();

    // A real hub is used here, because the test reads the index and video files that it writes.
    zorvik::IAven* hub = CreateAven(1280, 720, 3000);
    const std::string base = m_dir + "/out";
    std::wstring wideBase(base.begin(), base.end());
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {}, {}, 0x204080);
    ASSERT_TRUE(source->SwitchImage(&widePicture[0], hub, &wideBase[0], &layout));
    player->GetPictureSize(&w, &h);
    EXPECT_EQ(720u, w);
    EXPECT_EQ(720u, h);
    vxrtc::PlatformPixelBuffer* main = player->RetainMainFrame();
    EXPECT_EQ(720, main->width());
    EXPECT_EQ(720, main->height());
    main->Release();
    EXPECT_EQ(CIPlayer::kDefaultFrameDuration, player->FrameDuration()) << "the hub encodes in hardware";
    // 48 entries are about two seconds at 24 frames per second, enough for a steady median. The
    // second recording waits for 24, again about two seconds.
    ASSERT_TRUE(WaitUntil([&] { return VideoEntries(base + ".idx") >= 48; }));

    // At 12 frames per second into a second recording.
    source->StopPlay();
    EXPECT_EQ(12u, source->SetCaptureRate(12));
    const std::string base12 = m_dir + "/out12";
    std::wstring wideBase12(base12.begin(), base12.end());
    ASSERT_TRUE(source->SwitchImage(&widePicture[0], hub, &wideBase12[0], nullptr));
    ASSERT_TRUE(WaitUntil([&] { return VideoEntries(base12 + ".idx") >= 24; }));
    source->StopPlay();
    hub->StopAven();
    hub->ReleaseAven();
    source->ReleaseIPlayer();

    // The rate set is never exceeded; how close a loaded machine comes to
    // it is printed, a figure rather than a check.
    unsigned count = 0;
    const double at24 = MedianVideoInterval(base + ".idx", &count);
    std::printf("figure median interval at 24 fps: %.0f (416666), %u frames\n", at24, count);
    // 24 frames per second is 10,000,000 / 24 = 416,666 units. Up to 5 percent less, about
    // 395,833, is accepted; a longer interval does not fail.
    EXPECT_GE(at24, 416666.0 * 0.95) << count << " frames";
    const double at12 = MedianVideoInterval(base12 + ".idx", &count);
    std::printf("figure median interval at 12 fps: %.0f (833333), %u frames\n", at12, count);
    EXPECT_GE(at12, 833333.0 * 0.95) << count << " frames";

    // The first decoded frame against ImageMagick's composition: the
    // background with the picture fitted to 720x720 in the middle.
    const std::string first = m_dir + "/first.png";
    const std::string reference = m_dir + "/reference.png";
    ASSERT_EQ(0, Shell("ffmpeg -v error -y -i '" + base + ".264' -frames:v 1 '" + first + "'"));
    ASSERT_EQ(0, Shell("convert -size 1280x720 xc:'#204080' \\( '" + picture + "' -resize 720x720 \\) "
                       "-geometry +280+0 -composite '" + reference + "'"));
    const double psnr = Psnr(first, reference);
    // The threshold leaves room for what the encoder loses, while a shifted or wrongly scaled
    // picture would fall below it.
    EXPECT_GE(psnr, 35.0);
    std::printf("first frame against the reference: %.2f dB; intervals %.0f and %.0f\n", psnr, at24, at12);
  });
}

TEST_F(StillImageSource, RefusesOtherPicturesAndStartsTheRecordingOncePerFile) {
  RunWithMainLoop([&] {
    const std::string png = m_dir + "/a.png";
    const std::string jpeg = m_dir + "/a.jpg";
    ASSERT_EQ(0, Shell("convert -size 64x48 xc:red '" + png + "'"));
    // Same content and size as the PNG, so the format is the only reason left to refuse it.
    ASSERT_EQ(0, Shell("convert -size 64x48 xc:red '" + jpeg + "'"));
    std::wstring widePng(png.begin(), png.end());
    std::wstring wideJpeg(jpeg.begin(), jpeg.end());
    std::wstring missing = L"/nonexistent/picture.png";
    wchar_t out[] = L"/tmp/unused-by-double";
    RecordingHub hub(true, true);
    IIPlayer* source = CreateIPlayer(1280, 720, nullptr, nullptr);
    auto* player = static_cast<CIPlayer*>(source);
    // Without a hub the output file is skipped and not remembered.
    EXPECT_TRUE(source->SwitchImage(&widePng[0], nullptr, out, nullptr));
    source->StopPlay();
    for (std::wstring* refused : {&wideJpeg, &missing}) {
      EXPECT_FALSE(source->SwitchImage(&(*refused)[0], &hub, out, nullptr));
      EXPECT_FALSE(player->Playing());
      // Both start at 1, so the zeros below show that GetPictureSize wrote them and that the
      // picture accepted earlier is no longer reported.
      unsigned w = 1, h = 1;
      player->GetPictureSize(&w, &h);
      EXPECT_EQ(0u, w);
      EXPECT_EQ(0u, h);
    }
    EXPECT_EQ(0, hub.starts.load()) << "no recording for a refused picture";
    EXPECT_EQ(0, hub.pushes.load());

    EXPECT_TRUE(source->SwitchImage(&widePng[0], &hub, out, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return hub.pushes.load() >= 3; }));
    EXPECT_EQ(1280, hub.lastWidth.load());
    // Switching to the same output file while playing keeps the recording going. StopPlay forgets
    // the name, so the same file then starts a second one.
    EXPECT_TRUE(source->SwitchImage(&widePng[0], &hub, out, nullptr));
    EXPECT_EQ(1, hub.starts.load()) << "the same file again";
    EXPECT_EQ(static_cast<int>(zorvik::ECodecType_AAC), hub.lastType.load());
    source->StopPlay();
    EXPECT_TRUE(source->SwitchImage(&widePng[0], &hub, out, nullptr));
    EXPECT_EQ(2, hub.starts.load()) << "after StopPlay";
    ASSERT_EQ(2u, hub.Names().size());
    EXPECT_EQ(std::wstring(out), hub.Names()[1]);
    // A layout's output file switches the recording the same way.
    wchar_t other[] = L"/tmp/other-unused-by-double";
    SLayoutParameters layout = Layout({0, 0, 1280, 720}, {}, {}, 0);
    layout.pwOutputFile = out;
    source->SetLayout(&layout);
    // The name matches the current recording, so setting the layout does not start another. A
    // different name below does, without a SwitchImage.
    EXPECT_EQ(2, hub.starts.load());
    layout.pwOutputFile = other;
    source->SetLayout(&layout);
    EXPECT_EQ(3, hub.starts.load());
    EXPECT_EQ(std::wstring(other), hub.Names().back());
    source->ReleaseIPlayer();
  });
}

TEST_F(StillImageSource, CaptureRateRules) {
  RunWithMainLoop([&] {
    IIPlayer* source = CreateIPlayer(1280, 720, nullptr, nullptr);
    auto* player = static_cast<CIPlayer*>(source);
    // The first flag is whether the hub answers the question about its encoder, the second whether
    // that encoder is hardware. The silent hub fails to answer and so sets no limit.
    RecordingHub hardware(true, true), software(true, false), silent(false, false);
    struct Case {
      zorvik::IAven* hub;
      unsigned asked;
      unsigned applied;
    } cases[] = {
        {nullptr, 0, 1},   {nullptr, 60, 30},   {nullptr, 24, 24},   {&hardware, 24, 24},
        {&software, 24, 12}, {&software, 10, 10}, {&silent, 24, 24}, {&software, 0, 1},
    };
    for (const Case& c : cases) {
      // Detaching the hub and setting 24 again keeps the 12 limit of a software hub from carrying
      // over into the next case.
      source->SetAven(nullptr);
      source->SetCaptureRate(24);
      source->SetAven(c.hub);
      EXPECT_EQ(c.applied, source->SetCaptureRate(c.asked)) << c.asked;
      // The duration is a whole number of 100-ns units, cut down: 24 gives 416666, 12 gives 833333
      // and 1 gives 10000000.
      EXPECT_EQ(10000000 / c.applied, player->FrameDuration()) << c.asked;
    }
    // SetAven with a software hub lowers 24 to 12; a failing question leaves it.
    source->SetAven(nullptr);
    source->SetCaptureRate(24);
    source->SetAven(&silent);
    EXPECT_EQ(416666, player->FrameDuration());
    source->SetAven(&software);
    EXPECT_EQ(CIPlayer::kSoftwareFrameDuration, player->FrameDuration());
    // The last hub is still attached. The source is released here, while the hubs on the stack are
    // alive.
    source->ReleaseIPlayer();
  });
}

TEST_F(StillImageSource, SnapshotWritesTheComposedFrameAsPng) {
  RunWithMainLoop([&] {
    const std::string png = m_dir + "/a.png";
    ASSERT_EQ(0, Shell("convert -size 640x360 xc:red '" + png + "'"));
    std::wstring widePng(png.begin(), png.end());
    RecordingHub hub(true, true);
    IIPlayer* source = CreateIPlayer(1280, 720, nullptr, nullptr);
    ASSERT_TRUE(source->SwitchImage(&widePng[0], &hub, nullptr, nullptr));
    ASSERT_TRUE(WaitUntil([&] { return hub.pushes.load() >= 1; }));
    const std::string absolute = m_dir + "/snap.png";
    std::wstring wideAbsolute(absolute.begin(), absolute.end());
    source->Snapshot(&wideAbsolute[0]);
    const char* home = getenv("HOME");
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    const std::string savedHome = home ? home : "";
    setenv("HOME", m_dir.c_str(), 1);
    wchar_t relative[] = L"relative.png";
    // A name without a folder is taken relative to HOME, which points to the scratch folder only
    // for this call.
    source->Snapshot(relative);
    setenv("HOME", savedHome.c_str(), 1);
    source->ReleaseIPlayer();
    for (const std::string& path : {absolute, m_dir + "/relative.png"}) {
      EXPECT_EQ("PNG 1280x720", ShellOut("identify -format '%m %wx%h' '" + path + "'")) << path;
      EXPECT_EQ(0, Shell("pngcheck -q '" + path + "'")) << path;
      // The picture has the same shape as the output, so it fills the frame and its centre must be
      // pure red.
      EXPECT_EQ("srgb(255,0,0)", ShellOut("convert '" + path + "' -format '%[pixel:p{640,360}]' info:")) << path;
    }
  });
}

// Collects notifications for the test to look at later. They can arrive while the test is reading,
// so the list is only touched under the lock.
struct Notified {
  std::mutex lock;
  std::vector<std::vector<unsigned>> events;
  void Add(std::vector<unsigned> event) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(std::move(event));
  }
  bool Has(unsigned id) {
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& e : events) {
      // Reading e[0] needs events that are not empty, which RecordNotify ensures by storing four
      // values each time.
      if (e[0] == id) return true;
    }
    return false;
  }
};

int RecordNotify(void* ctx, EIPlayer_Notify_ID id, unsigned a, unsigned b, void* p) {
  // The value behind p is copied during the call, as nothing shows that it stays valid afterwards.
  // 99 marks a null p, which a stored 0 could not do.
  static_cast<Notified*>(ctx)->Add({static_cast<unsigned>(id), a, b, p ? *static_cast<unsigned*>(p) : 99u});
  return 0;
}

TEST_F(StillImageSource, WindowInputBecomesNotifications) {
  RunWithMainLoop([&] {
    Notified notified;
    IIPlayer* source = CreateIPlayer(1280, 720, RecordNotify, &notified);
    NSWindow* window = source->GetWindowHandle();
    ASSERT_NE(nullptr, window);
    OnWindowThread([&] { zorvik::ShowKernelWindow(window, 0, 0, 1280, 720, false); });
    Xdotool("mousemove 100 100 click 1");
    ASSERT_TRUE(WaitUntil([&] { return notified.Has(IPlayer_Notify_LButtonDown); }));
    // Button 4 is the X11 wheel turned up.
    Xdotool("click 4");
    ASSERT_TRUE(WaitUntil([&] { return notified.Has(IPlayer_Notify_MouseWheel); }));
    Xdotool("key ctrl+shift+a");
    ASSERT_TRUE(WaitUntil([&] { return notified.Has(IPlayer_Notify_KeyDown); }));
    auto* player = static_cast<CIPlayer*>(source);
    // Called directly, so the close notification can be checked without closing the window.
    player->OnWm2Close(nullptr);
    {
      // The lock is held in a block of its own, so that RecordNotify can store events again once
      // the source is used further down.
      std::lock_guard<std::mutex> hold(notified.lock);
      std::vector<unsigned> key, close;
      for (const auto& e : notified.events) {
        // Later events overwrite earlier ones, so the last of each kind is checked.
        if (e[0] == IPlayer_Notify_KeyDown) key = e;
        if (e[0] == IPlayer_Notify_W2Close) close = e;
      }
      ASSERT_EQ(4u, key.size());
      EXPECT_EQ(0x41u, key[1]) << "virtual-key A";
      EXPECT_EQ(32768u, key[2]) << "command";
      EXPECT_EQ(32768u, key[3]) << "shift";
      // The literal 5 also fixes the number of the close notification; 0, 0 and 99 mean no
      // arguments and a null pointer.
      EXPECT_EQ((std::vector<unsigned>{5, 0, 0, 99}), close);
    }
    // Coloured cursors from the skin's table; out of range, none.
    source->StartAnnotation();
    CBlender* blender = player->Blender();
    EXPECT_EQ(g_CursorLaserDT, blender->GetDrawCursor());
    source->SetColorCursor(3, 4);
    // Without this check the comparison below could pass with both cursors null.
    ASSERT_NE(nullptr, g_CursorColorDT[3][4]);
    EXPECT_EQ(g_CursorColorDT[3][4], blender->GetDrawCursor());
    for (auto [colour, size] : {std::pair<int, int>{14, 0}, {3, 5}, {-1, 0}}) {
      // A valid colour is set first, so that falling back to the laser cursor is a visible change
      // and not what was there before.
      source->SetColorCursor(3, 4);
      source->SetColorCursor(colour, size);
      EXPECT_EQ(g_CursorLaserDT, blender->GetDrawCursor()) << colour << ", " << size;
    }
    source->StopAnnotation();
    EXPECT_EQ(g_CursorNormalDT, blender->GetDrawCursor());
    source->ReleaseIPlayer();
  });
}

// The update pass against layout, webcam and stop calls from another thread.
TEST_F(StillImageSource, UpdatePassAgainstOwnerCalls) {
  RunWithMainLoop([&] {
    const std::string png = m_dir + "/a.png";
    ASSERT_EQ(0, Shell("convert -size 320x240 xc:red '" + png + "'"));
    std::wstring widePng(png.begin(), png.end());
    RecordingHub hub(true, true);
    PaintingWcam red(640, 480, 0xFF0000);
    PaintingWcam blue(320, 240, 0x0000FF);
    IIPlayer* source = CreateIPlayer(640, 360, nullptr, nullptr);
    source->SetCaptureRate(30);
    ASSERT_TRUE(source->SwitchImage(&widePng[0], &hub, nullptr, nullptr));
    // The two layouts differ in main width, in webcam places and in whether sub-region 2 exists,
    // so each switch changes what the update pass has to draw.
    SLayoutParameters layouts[2] = {Layout({0, 0, 640, 360}, {480, 0, 640, 120}, {480, 240, 640, 360}, kOrange),
                                    Layout({0, 0, 320, 360}, {320, 0, 640, 360}, {}, 0x102030)};
    std::thread owner([&] {
      for (int i = 0; i < 40; ++i) {
        source->SetLayout(&layouts[i % 2]);
        // The remainders by 3 and 2 run through all four webcam combinations within six rounds:
        // none, both, the first alone and the second alone.
        source->SetWcam2(i % 3 ? &red : nullptr, i % 2 ? &blue : nullptr);
        if (i % 10 == 9) {
          source->StopPlay();
          source->SwitchImage(&widePng[0], &hub, nullptr, nullptr);
        }
        // Each round waits for a further push, so the update pass gets to run between the owner's
        // changes. The result is not checked here; the total at the end covers it.
        const int pushes = hub.pushes.load();
        WaitUntil([&] { return hub.pushes.load() > pushes; });
      }
    });
    // The thread uses the source and these locals, so it must finish before the webcams are
    // detached and the source is released.
    owner.join();
    source->SetWcam2(nullptr, nullptr);
    source->ReleaseIPlayer();
    // 40 rounds that each saw at least one new push add up to at least 40.
    EXPECT_GE(hub.pushes.load(), 40);
  });
}

}  // namespace

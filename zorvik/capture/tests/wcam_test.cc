// The webcam device and source on fake devices: the format, rate and name
// rules, the null camera, events, output modes, muting, and delivery racing
// mode switches and release.
#include <gtest/gtest.h>

#include "testing/support/test_paths.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/toolkit_races.h"
#include "zorvik/capture/tests/wcam_test_support.h"

namespace {

using namespace wcam_test;  // NOLINT

testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession);

// Tests the two selection rules as plain functions, without a device or main loop.
TEST(WebcamRules, FormatChoiceAndRateRule) {
  struct Case {
    const char* what;
    std::vector<WebcamFormat> formats;
    bool wide;
    int expected;
  } cases[] = {
      {"three sizes, standard first", {Format(640, 480), Format(1280, 720), Format(1920, 1080)}, false, 0},
      {"three sizes, wide preference", {Format(640, 480), Format(1280, 720), Format(1920, 1080)}, true, 1},
      {"only 1920x1080", {Format(1920, 1080)}, false, 0},
      {"800x600 and 1024x768", {Format(800, 600), Format(1024, 768)}, false, 0},
      {"two 640x480", {Format(640, 480), Format(640, 480)}, false, 0},
      {"larger in one side only", {Format(320, 240), Format(960, 240), Format(640, 480)}, false, 2},
      {"wide group when no standard", {Format(320, 180), Format(1280, 720)}, false, 1},
  };
  // The result is an index into the list. Among equal sizes the first wins, 960x240 does not beat
  // 320x240 because only its width is larger, and with no standard shape present the wide sizes
  // are used even without the wide preference.
  for (const Case& c : cases) EXPECT_EQ(c.expected, zorvik::ChooseWebcamFormat(c.formats, c.wide)) << c.what;

  int64_t lo = 0;
  int64_t hi = 0;
  // The rule aims at 24 fps, which a fixed rate of 30 does not contain, so it returns false.
  EXPECT_FALSE(zorvik::WebcamRateRule({Rates(30, 30)}, &lo, &hi)) << "30-30 sets nothing";
  ASSERT_TRUE(zorvik::WebcamRateRule({Rates(1, 30)}, &lo, &hi));
  // The range 1 to 30 contains 24, so both limits become 10000000 / 24 = 416666 units of 100 ns.
  EXPECT_EQ(10000000 / 24, lo);
  EXPECT_EQ(10000000 / 24, hi);
  ASSERT_TRUE(zorvik::WebcamRateRule({Rates(24, 24)}, &lo, &hi));
  // When the range is exactly 24, its own duration is used.
  EXPECT_EQ(Rates(24, 24).minDuration, lo);
}

TEST(Webcam, NamesCapabilitiesAndReportedSizes) {
  FakePlatform platform;
  platform.Add("Velmora FaceTime Camera", {Format(1280, 720)});
  platform.Add("Quorvale Virtual", {Format(1280, 720)});
  platform.Add("Studio Cam", {Format(640, 480), Format(640, 480), Format(1280, 720)});
  platform.Add("Velmora Glimmer Cam", {Format(320, 240)});
  // Declared after the platform, so it is destroyed first and never refers to a platform that is
  // already gone.
  PlatformScope scope(&platform);
  RunWithMainLoop([&] {
    // The device numbers follow the order of the Add calls above. An unknown name lands on 2, so
    // the first two cameras are passed over as defaults. The reported size takes the shape of the
    // request: a 320 wide camera asked for 16:9 reports 320 * 9 / 16 = 180 rows.
    struct Case {
      const wchar_t* name;
      unsigned srcW, srcH;
      int device;
      int webcamW, webcamH;
      int aspect;
    } cases[] = {
        {L"studio CAM", 1280, 720, 2, 1280, 720, 2},       // case differs, wide preference
        {L"Nobody", 1280, 720, 2, 1280, 720, 2},           // first qualifying default
        {L"velmora glimmer cam", 640, 360, 3, 320, 180, 2},  // 320x240 reported as 320x180
        {L"Studio Cam", 640, 360, 2, 640, 360, 2},         // 1280x720 reported as 640x360
        {L"Studio Cam", 800, 600, 2, 640, 480, 1},         // no wide preference: 640x480
    };
    for (const Case& c : cases) {
      bool ok = false;
      IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(c.name), c.srcW, c.srcH, c.srcW, c.srcH, &ok);
      ASSERT_TRUE(ok) << c.device;
      auto* source = static_cast<zorvik::CWcam*>(cam);
      EXPECT_EQ(c.device, source->Device()->GetCurrentDeviceIndex());
      int w = 0;
      int h = 0;
      cam->GetWcamInfo(w, h);
      EXPECT_EQ(c.webcamW, w) << c.device;
      EXPECT_EQ(c.webcamH, h) << c.device;
      EXPECT_EQ(c.aspect, cam->GetAspectRatioType());
      if (c.device == 2) {
        // Three formats were added, two of them the same 640x480, and the duplicate is counted
        // once.
        EXPECT_EQ(2, source->Device()->GetStreamCapsCount()) << "one 640x480 entry";
      }
      cam->ReleaseWcam();
    }
  });
}

TEST(Webcam, OnlyExcludedCamerasFailToOpen) {
  FakePlatform platform;
  platform.Add("Velmora FaceTime Camera", {Format(1280, 720)});
  platform.Add("Tessaloom Loop", {Format(1280, 720)});
  PlatformScope scope(&platform);
  RunWithMainLoop([&] {
    // Starts as true so that the false below must have been written by CreateWCam.
    bool ok = true;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Other"), 1280, 720, 1280, 720, &ok);
    EXPECT_FALSE(ok);
    // An object comes back even when opening fails, and it has to be released like any other.
    cam->ReleaseWcam();
  });
}

TEST(Webcam, NoCameraDeliversBlankFramesAt25) {
  FakePlatform platform;
  PlatformScope scope(&platform);
  wchar_t* names = nullptr;
  // A value other than zero, so the check below proves that the count is written even with no
  // cameras.
  unsigned count = 7;
  ASSERT_TRUE(EnumWCamDevices(&names, &count));
  EXPECT_EQ(0u, count);
  // With no cameras the call still succeeds and allocates an empty list, which must go back
  // through FreeWCamDevicesName.
  ASSERT_NE(nullptr, names);
  EXPECT_EQ(L'\0', names[0]);
  FreeWCamDevicesName(names);
  EXPECT_FALSE(EnumWCamDevices(nullptr, &count));

  RunWithMainLoop([&] {
    bool ok = false;
    Recorder rec;
    IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, nullptr, 640, 360, 640, 360, &ok);
    ASSERT_TRUE(ok);
    int w = 0;
    int h = 0;
    cam->GetWcamInfo(w, h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(360, h);
    // Set before the output mode starts delivery, so no recorded frame lacks its bytes.
    rec.keepBytes = true;
    cam->SetDataCallback(&Recorder::OnData, &rec);
    EXPECT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0));
    // 51 frames span 50 pauses of 40 ms, at least two seconds, which is enough for a steady rate.
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() >= 51; }));
    {
      std::lock_guard<std::mutex> l(rec.lock);
      // Only a lower bound, because rows may carry padding. The lock is needed as frames keep
      // arriving while the test reads.
      ASSERT_GE(rec.lastFrame.size(), 1280u * 720 * 4);
      size_t lit = 0;
      for (uint8_t b : rec.lastFrame) lit += b != 0;
      EXPECT_EQ(0u, lit) << "blank frames are transparent black";
    }
    const double rate = rec.Rate(51);
    int width = 0;
    int height = 0;
    {
      std::lock_guard<std::mutex> l(rec.lock);
      width = rec.width;
      height = rec.height;
    }
    std::printf("null camera: %.2f fps, %dx%d\n", rate, width, height);
    // Delivered frames are 1280x720 although GetWcamInfo reports the requested 640x360; the two
    // sizes are separate.
    EXPECT_EQ(1280, width);
    EXPECT_EQ(720, height);
    // The worker pauses 40 ms between frames: never faster than 25 (how much
    // slower depends on the machine's load, so it is only printed).
    EXPECT_LE(rate, 27.0);
    cam->ReleaseWcam();
  });
}

TEST(Webcam, OutputModesAndFrameRate) {
  FakePlatform platform;
  PlatformScope scope(&platform);
  RunWithMainLoop([&] {
    bool ok = false;
    IWcam* cam = CreateWCam(nullptr, nullptr, nullptr, 1280, 720, 1280, 720, &ok);
    ASSERT_TRUE(ok);
    auto* source = static_cast<zorvik::CWcam*>(cam);
    EXPECT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_DC, 0, 0));
    // An empty output area is accepted, but it leaves the source switched off, so the next call
    // can still start it.
    EXPECT_EQ(WCAM_OUTPUT_NO, source->OutputMode());
    EXPECT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180));
    EXPECT_FALSE(cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180)) << "already capturing";
    int w = 0;
    int h = 0;
    source->GetOutputSize(&w, &h);
    EXPECT_EQ(320, w);
    EXPECT_EQ(180, h);
    // 30 is the highest rate accepted; 0 and 31 lie just outside the range.
    EXPECT_TRUE(cam->SetFrameRate(30));
    EXPECT_FALSE(cam->SetFrameRate(0));
    EXPECT_FALSE(cam->SetFrameRate(31));
    EXPECT_EQ(0, cam->EnableMakeup(true, 0, nullptr));
    cam->ReleaseWcam();
  });
}

TEST(Webcam, EventsFromTheDevice) {
  FakePlatform platform;
  platform.Add("Cam A", {Format(640, 480)});
  platform.Add("Cam B", {Format(640, 480)});
  PlatformScope scope(&platform);
  RunWithMainLoop([&] {
    bool ok = false;
    Recorder rec;
    IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, const_cast<wchar_t*>(L"Cam A"), 640, 480, 640, 480, &ok);
    ASSERT_TRUE(ok);
    cam->SetDataCallback(&Recorder::OnData, &rec);
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0));
    // "fake-0" is Cam A, the open camera, so its loss differs from that of "fake-1". An arrival
    // that is not video must produce nothing.
    struct Case {
      zorvik::WebcamEvent::Kind kind;
      const char* id;
      bool video;
      int expected;  // -1: nothing
    } cases[] = {
        {zorvik::WebcamEvent::kArrived, "fake-9", true, Wcam_Notify_DeviceArrived},
        {zorvik::WebcamEvent::kArrived, "mic-1", false, -1},
        {zorvik::WebcamEvent::kLost, "fake-1", true, Wcam_Notify_DeviceLost},
        {zorvik::WebcamEvent::kLost, "fake-0", true, Wcam_Notify_UsingDeviceLost},
        {zorvik::WebcamEvent::kRuntimeError, "", true, Wcam_Notify_UsingDeviceError},
    };
    for (const Case& c : cases) {
      const size_t before = rec.Events().size();
      zorvik::WebcamEvent e;
      e.kind = c.kind;
      e.uniqueId = c.id;
      e.video = c.video;
      zorvik::PostWebcamEvent(e);
      // A marker event behind it shows the first has been handled.
      zorvik::WebcamEvent marker;
      marker.kind = zorvik::WebcamEvent::kRuntimeError;
      zorvik::PostWebcamEvent(marker);
      // Events are handled in order, so the marker comes last. An expected event plus marker makes
      // two new entries; with nothing expected, the marker alone makes one and must sit at index
      // before.
      ASSERT_TRUE(WaitUntil([&] { return rec.Events().size() > before + (c.expected >= 0 ? 1 : 0); }));
      const std::vector<int> events = rec.Events();
      if (c.expected >= 0) {
        EXPECT_EQ(c.expected, events[before]) << c.id;
      } else {
        EXPECT_EQ(Wcam_Notify_UsingDeviceError, events[before]) << "nothing for " << c.id;
      }
    }
    // Not capturing: the open device's loss is an ordinary loss.
    cam->SetOutputMode(WCAM_OUTPUT_NO, 0, 0);
    zorvik::WebcamEvent back;
    back.kind = zorvik::WebcamEvent::kArrived;
    back.uniqueId = "fake-0";
    zorvik::PostWebcamEvent(back);
    zorvik::WebcamEvent lost;
    lost.kind = zorvik::WebcamEvent::kLost;
    lost.uniqueId = "fake-0";
    zorvik::PostWebcamEvent(lost);
    // Nine events so far, then the arrival and the loss.
    ASSERT_TRUE(WaitUntil([&] { return rec.Events().size() >= 11; }));
    // Four of the five cases add two events and one adds only the marker, 4 * 2 + 1 = 9, so the
    // arrival has index 9 and the loss index 10.
    EXPECT_EQ(Wcam_Notify_DeviceArrived, rec.Events()[9]);
    EXPECT_EQ(Wcam_Notify_DeviceLost, rec.Events()[10]);
    cam->ReleaseWcam();
  });
}

TEST(Webcam, MutePictureReplacesFrames) {
  FakePlatform platform;
  platform.rate = 30;
  platform.Add("Cam A", {Format(640, 480)});
  PlatformScope scope(&platform);
  // A red 100x100 PNG from ffmpeg.
  const std::string png = vx_testing::BinaryPath(VX_TEST_TMP) + "/mute.png";
  ASSERT_EQ(0, zorvik_test::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "color=c=red:s=100x100", "-frames:v", "1", png})
                   .status);
  RunWithMainLoop([&] {
    bool ok = false;
    Recorder rec;
    rec.keepBytes = true;
    IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, const_cast<wchar_t*>(L"Cam A"), 640, 480, 640, 480, &ok);
    ASSERT_TRUE(ok);
    cam->SetDataCallback(&Recorder::OnData, &rec);
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0));
    // Widens the path byte by byte, which is right only for ASCII paths.
    const std::wstring wpng(png.begin(), png.end());
    // From a worker while this thread waits on the camera's delivery.
    std::thread muter([&] { cam->MuteCamera(const_cast<wchar_t*>(wpng.c_str())); });
    muter.join();
    const size_t after = rec.FrameCount();
    // Waits for three frames beyond those counted after the mute call, so a camera frame already
    // on its way is not taken for the mute picture.
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() > after + 2; }));
    {
      std::lock_guard<std::mutex> l(rec.lock);
      ASSERT_EQ(640, rec.width);
      // The row length is worked out from the buffer, since rows may be padded beyond 640 * 4
      // bytes.
      const size_t stride = rec.lastFrame.size() / 480;
      auto px = [&](int x, int y) { return &rec.lastFrame[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4]; };
      // Fitted to 480x480, centred: red at the centre, clear at the sides.
      EXPECT_GT(px(320, 240)[2], 200);
      EXPECT_LT(px(320, 240)[1], 40);
      EXPECT_EQ(255, px(320, 240)[3]);
      // The 480 wide picture leaves (640 - 480) / 2 = 80 columns on each side, so column 40 is
      // clear and column 100 is already red.
      EXPECT_EQ(0, px(40, 240)[3]);
      EXPECT_GT(px(100, 240)[2], 200);
    }
    // The webcam window shows the picture too.
    NSWindow* window = cam->GetCamWindowHandle();
    unsigned long xid = 0;
    // Window calls belong on the window thread. The id is filled in there by reference and used
    // right after the call returns.
    zorvik::CallOnWindowThread(
        [&] {
          zorvik::ShowKernelWindow(window, 0, 0, 640, 480, true);
          xid = zorvik::KernelWindowXid(window);
        },
        -1);
    const std::string shot = Tmp("webcam_window.rgb");
    auto centreIsRed = [&] {
      zorvik_test::RunProgram({"import", "-window", std::to_string(xid), "-depth", "8", "rgb:" + shot});
      std::ifstream in(shot, std::ios::binary);
      const std::vector<uint8_t> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A failed or partial grab gives another size; returning false makes WaitUntil try again and
      // keeps the pixel reads within the buffer.
      if (rgb.size() != 640u * 480 * 3) return false;
      const uint8_t* centre = &rgb[(240 * 640 + 320) * 3];
      const uint8_t* side = &rgb[(240 * 640 + 40) * 3];
      return centre[0] > 200 && centre[1] < 40 && side[0] < 40;
    };
    // Painting happens some time after the window is shown, so the grab is repeated until the
    // picture appears.
    EXPECT_TRUE(WaitUntil(centreIsRed)) << "import -window shows the mute picture";
    unlink(shot.c_str());
    vxrtc::PlatformPixelBuffer* shown = static_cast<zorvik::CWcam*>(cam)->Device()->RetainShownPicture();
    ASSERT_NE(nullptr, shown);
    EXPECT_GT(shown->PlaneData(0)[240 * shown->PlaneStride(0) + 320 * 4 + 2], 200);
    // RetainShownPicture hands out a reference of its own, which the test must give back.
    shown->Release();
    // A null path ends the mute, and camera frames take over again.
    cam->MuteCamera(nullptr);
    const size_t unmuted = rec.FrameCount();
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() > unmuted + 2; }));
    {
      std::lock_guard<std::mutex> l(rec.lock);
      // The fake camera's pixel has no red at this place, so a 0 here cannot come from the mute
      // picture.
      EXPECT_EQ(0, rec.lastFrame[240 * (rec.lastFrame.size() / 480) + 320 * 4 + 2]) << "camera frames are back";
    }
    cam->ReleaseWcam();
  });
  unlink(png.c_str());
}

// Checks no frame counts: it passes when 50 rounds end without a crash, a hang or a report from
// the thread checker.
TEST(WebcamConcurrency, DeliveryAgainstModeSwitchAndRelease) {
  FakePlatform platform;
  platform.rate = 60;
  platform.Add("Cam A", {Format(640, 480)});
  platform.Add("Cam B", {Format(320, 240)});
  PlatformScope scope(&platform);
  zorvik_test::PushCountingHub hub;
  RunWithMainLoop([&] {
    for (int cycle = 0; cycle < 50; ++cycle) {
      bool ok = false;
      // The recorder lives for one round only, so ReleaseWcam must have stopped delivery by the
      // time it returns. A later callback would write into a destroyed object. The hub, in
      // contrast, is shared by all rounds.
      Recorder rec;
      IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, const_cast<wchar_t*>(L"Cam A"), 640, 480, 640, 480, &ok);
      ASSERT_TRUE(ok);
      cam->SetAven(&hub);
      cam->SetDataCallback(&Recorder::OnData, &rec);
      std::thread control([&] {
        // The steps follow each other without waiting for frames, so a delivery may be under way
        // at each change.
        cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0);
        cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180);
        // Odd rounds move to the other camera and even rounds switch to the one already open, so
        // both paths run under load.
        cam->SwitchWebcam(const_cast<wchar_t*>(cycle % 2 ? L"Cam B" : L"Cam A"));
        cam->SetOutputMode(WCAM_OUTPUT_AVEN, 0, 0);
        cam->ReleaseWcam();
      });
      // Must come before the end of the round, because the thread uses the round's local variables
      // by reference.
      control.join();
    }
  });
}

}  // namespace

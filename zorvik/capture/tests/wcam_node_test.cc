// The webcam on the V4L2 capture node stand-in (testing/v4l2, linked in
// ahead of the C library): enumeration checked against v4l2-ctl under the
// same stand-in, paced hub delivery from YUYV, NV12 and MJPEG nodes, a node
// that vanishes, and the picture-in-picture draw against ffmpeg.
#include <gtest/gtest.h>

#include "testing/support/test_paths.h"
#include "testing/v4l2/v4l2_standin.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/wcam_test_support.h"

namespace {

using namespace wcam_test;  // NOLINT

// Registered during static initialisation, so the environment is in place before the first test
// runs. GoogleTest takes ownership of the object, so it must not be deleted here.
testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession);


// Frames of ffmpeg's test picture in the node's raw format.
std::string MakeFrames(const char* pixFmt, const char* ext, int w, int h, int frames) {
  // The format and width are part of the name, so files made for different cases do not overwrite
  // each other.
  const std::string out = Tmp(std::string("frames_") + pixFmt + "_" + std::to_string(w) + "." + ext);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=30",
                                   "-frames:v", std::to_string(frames)};
  // MJPEG needs an encoder and its own container, which simply puts JPEG pictures one after
  // another. The other formats are written as bare planes or packed pixels without any header.
  if (std::string(pixFmt) == "mjpeg") {
    args.insert(args.end(), {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-f", "mjpeg", out});
  } else {
    args.insert(args.end(), {"-pix_fmt", pixFmt, "-f", "rawvideo", out});
  }
  // A fatal ASSERT is not possible in a function that returns a value, so a failed ffmpeg run is
  // recorded and the path is returned all the same.
  EXPECT_EQ(0, zorvik_test::RunProgram(args).status);
  return out;
}

class StandinNode : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side on separate nodes.
    m_node = Tmp("video" + std::to_string(getpid()));
    m_gone = m_node + ".gone";
    unlink(m_gone.c_str());
  }
  // Call it before a camera is opened. It keeps the format table for the v4l2-ctl command line and
  // clears the vanished state that an earlier test may have left.
  void Configure(const std::string& formats, const std::string& frames) {
    m_formats = formats;
    vx_v4l2_standin_configure(m_node.c_str(), "Standin Cam", "usb-standin-7", formats.c_str(), frames.c_str());
    vx_v4l2_standin_set_gone(0);
  }
  std::string m_node;
  std::string m_gone;
  std::string m_formats;
};

TEST_F(StandinNode, EnumerationAgreesWithV4l2Ctl) {
  Configure("YUYV:640x480@30,15 YUYV:1280x720@30 MJPG:1280x720@1-30 NV12:1920x1080@30", "");
  std::unique_ptr<zorvik::IWebcamDevice> device;
  std::vector<WebcamDeviceInfo> devices = zorvik::GetWebcamPlatform()->ListDevices();
  const WebcamDeviceInfo* mine = nullptr;
  for (const WebcamDeviceInfo& d : devices) {
    // The pointer refers into the devices vector, which must stay unchanged until the device has
    // been opened from it.
    if (d.path == m_node) mine = &d;
  }
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ("Standin Cam", mine->name);
  // The identifier joins the bus name and the node path.
  EXPECT_EQ("usb-standin-7:" + m_node, mine->uniqueId);
  device = zorvik::GetWebcamPlatform()->Open(*mine);
  ASSERT_NE(nullptr, device);
  const std::vector<WebcamFormat> formats = device->Formats();

  // v4l2-ctl under the same stand-in, preloaded (after the sanitizer's
  // runtime in a sanitized build, without its leak check).
  std::string preload = vx_testing::BinaryPath(VX_V4L2_STANDIN_LIB);
  // Empty in a plain build. In a sanitized build the runtime has to come first in the preload
  // list.
  const std::string runtime = VX_SANITIZER_RUNTIME;
  if (!runtime.empty()) preload = runtime + ":" + preload;
  // The tool runs as its own process and cannot see Configure's settings, so node and formats
  // travel as environment variables. The quotes are needed because the format table contains
  // spaces.
  const std::string script = "ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD=" + preload + " VX_V4L2_NODE=" + m_node +
                             " VX_V4L2_FORMATS='" + m_formats + "' v4l2-ctl -d " + m_node + " --list-formats-ext";
  const zorvik_test::RunResult listed = zorvik_test::RunProgram({"sh", "-c", script});
  ASSERT_EQ(0, listed.status) << listed.out;
  std::vector<std::string> fromTool;
  std::istringstream lines(listed.out);
  std::string line;
  std::string fourcc;
  while (std::getline(lines, line)) {
    const size_t q = line.find('\'');
    // A format line looks like "[0]: 'YUYV' (...)", and the four characters after the first quote
    // are the code. It stays in force for the size lines below it, until the next format line.
    if (line.find("]: '") != std::string::npos) fourcc = line.substr(q + 1, 4);
    const size_t d = line.find("Size: Discrete ");
    // 15 is the length of "Size: Discrete ", so what remains is the bare size, such as 640x480.
    if (d != std::string::npos) fromTool.push_back(fourcc + " " + line.substr(d + 15));
  }
  std::vector<std::string> fromDevice;
  for (const WebcamFormat& f : formats) {
    // The code holds its first character in the lowest byte, so shifting by 0, 8, 16 and 24 spells
    // it in reading order.
    const char c[5] = {static_cast<char>(f.fourcc), static_cast<char>(f.fourcc >> 8), static_cast<char>(f.fourcc >> 16),
                       static_cast<char>(f.fourcc >> 24), 0};
    fromDevice.push_back(std::string(c) + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
  }
  // Compares the order as well as the contents, because ChooseWebcamFormat answers with an index
  // into this list.
  EXPECT_EQ(fromTool, fromDevice) << listed.out;
  ASSERT_EQ(4u, formats.size());
  // The first entry has two rates, 30 and 15, and each becomes a range of its own. Entry 2 is the
  // MJPG size with the continuous span of 1 to 30.
  EXPECT_EQ(2u, formats[0].ranges.size());
  EXPECT_DOUBLE_EQ(1.0, formats[2].ranges[0].minRate);
  EXPECT_DOUBLE_EQ(30.0, formats[2].ranges[0].maxRate);
  // The wide preference takes the first 1280x720 (YUYV); the standard one 640x480.
  EXPECT_EQ(1, zorvik::ChooseWebcamFormat(formats, true));
  EXPECT_EQ(0, zorvik::ChooseWebcamFormat(formats, false));
}

struct HubRun {
  int pushes;
  double seconds;
  unsigned long served;
};

// The hub is declared outside the lambda so that it outlives the camera, which is released inside.
// A failed ASSERT leaves only the lambda, and the caller then gets zero counts.
HubRun PushToHub(int seconds) {
  zorvik_test::PushCountingHub hub;
  HubRun run{0, 0, 0};
  RunWithMainLoop([&] {
    bool ok = false;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Standin Cam"), 1280, 720, 1280, 720, &ok);
    ASSERT_TRUE(ok);
    cam->SetAven(&hub);
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_AVEN, 0, 0));
    // Counting starts after the first push, so the time needed to open the camera does not lower
    // the measured rate.
    ASSERT_TRUE(WaitUntil([&] { return hub.pushes.load() >= 1; }));
    const unsigned long served0 = vx_v4l2_standin_frames_served();
    const int pushes0 = hub.pushes.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run.pushes = hub.pushes.load() - pushes0;
    run.served = vx_v4l2_standin_frames_served() - served0;
    // Uses the measured time, as sleep_for may last longer than asked.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(1280, hub.lastWidth.load());
    cam->ReleaseWcam();
  });
  return run;
}

TEST_F(StandinNode, HubGetsPacedFramesFromEachFormat) {
  struct Case {
    const char* table;
    const char* pixFmt;
    const char* ext;
    const char* key;
    double camera;
  } cases[] = {
      {"YUYV:1280x720@30", "yuyv422", "yuyv", "YUYV:1280x720", 30},
      {"NV12:1280x720@15", "nv12", "nv12", "NV12:1280x720", 15},
      {"MJPG:1280x720@30", "mjpeg", "mjpeg", "MJPG:1280x720", 30},
  };
  // The 30 fps cameras run above the hub's limit of 24, and the 15 fps one below it, so both sides
  // of the pacing rule are covered.
  for (const Case& c : cases) {
    const std::string frames = MakeFrames(c.pixFmt, c.ext, 1280, 720, 10);
    Configure(c.table, std::string(c.key) + "=" + frames);
    const HubRun run = PushToHub(4);
    const double rate = run.pushes / run.seconds;
    const double cameraRate = run.served / run.seconds;
    std::printf("%s: camera %.2f fps, hub %.2f fps (%d frames)\n", c.key, cameraRate, rate, run.pushes);
    // Pacing keeps the hub at most at 24 frames a second; a slower camera
    // reaches it whole.
    // (one frame of slack: the window may open just before a paced slot)
    EXPECT_LE(run.pushes, static_cast<int>(24 * run.seconds) + 2) << c.key;
    // How close the hub comes to the camera's rate depends on the machine's
    // load (printed above); only a gross loss of frames is a fault here.
    const double expected = std::min(24.0 * run.seconds, static_cast<double>(run.served));
    EXPECT_GE(run.pushes, static_cast<int>(expected / 3)) << c.key;
    unlink(frames.c_str());
  }
}

TEST_F(StandinNode, VanishingNodeIsTheUsingDeviceLost) {
  Configure("YUYV:640x480@30", "");
  RunWithMainLoop([&] {
    bool ok = false;
    Recorder rec;
    IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, const_cast<wchar_t*>(L"Standin Cam"), 640, 480, 640, 480, &ok);
    ASSERT_TRUE(ok);
    cam->SetDataCallback(&Recorder::OnData, &rec);
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0));
    // Frames must be flowing first: the loss is reported as that of the device in use only while
    // the camera is capturing.
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() >= 3; }));
    vx_v4l2_standin_set_gone(1);
    ASSERT_TRUE(WaitUntil([&] { return !rec.Events().empty(); }));
    EXPECT_EQ(Wcam_Notify_UsingDeviceLost, rec.Events()[0]);
    cam->ReleaseWcam();
    vx_v4l2_standin_set_gone(0);
  });
}

// Compares blue, green and red and skips alpha. Higher means closer: a mean squared error of about
// 65 gives 30 dB. Equal pictures would divide by zero, so they return 99.
double Psnr(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(a[y * strideA + x * 4 + c]) - b[y * strideB + x * 4 + c];
        sum += d * d;
      }
    }
  }
  const double mse = sum / (static_cast<double>(w) * h * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(StandinNode, DrawWcamFitsThePictureIntoItsRectangle) {
  const std::string frames = MakeFrames("yuyv422", "yuyv", 640, 480, 1);
  Configure("YUYV:640x480@30", "YUYV:640x480=" + frames);
  // ffmpeg's own picture, scaled to the fitted 320x240 region, as 'BGRA'.
  const std::string expected = Tmp("expected.bgra");
  ASSERT_EQ(0, zorvik_test::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                        "640x480", "-i", frames, "-vf", "format=bgra,scale=320:240:flags=area", "-pix_fmt",
                                        "bgra", "-f", "rawvideo", expected})
                   .status);
  std::ifstream in(expected, std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Psnr reads 320x240 pixels without checking bounds, so a short ffmpeg file must stop the test
  // here.
  ASSERT_EQ(320u * 240 * 4, want.size());
  RunWithMainLoop([&] {
    bool ok = false;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Standin Cam"), 640, 480, 640, 480, &ok);
    ASSERT_TRUE(ok);
    vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 1280, 720);
    // Clearing sets alpha to 0 everywhere, which lets the later checks tell drawn pixels from
    // untouched ones.
    ClearCVPixelBuffer(target);
    EXPECT_TRUE(cam->DrawWcam(target, 100, 50)) << "nothing kept yet";
    EXPECT_EQ(0, target->PlaneData(0)[3]);
    // Output area 400x240 at (100, 50): the 4:3 picture is 320x240 at x + 40.
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_DC, 400, 240));
    const unsigned long served = vx_v4l2_standin_frames_served();
    // Waits until three more frames have been served, so the camera has had time to keep one for
    // the draw.
    ASSERT_TRUE(WaitUntil([&] { return vx_v4l2_standin_frames_served() > served + 2; }));
    EXPECT_TRUE(cam->DrawWcam(target, 100, 50));
    // Column 140 is the target x of 100 plus half of the 80 columns that a 320 wide picture leaves
    // free in 400. Row 50 is the target y, as the height fits exactly.
    const uint8_t* inside = target->PlaneData(0) + 50 * target->PlaneStride(0) + 140 * 4;
    const double psnr = Psnr(inside, target->PlaneStride(0), reinterpret_cast<const uint8_t*>(want.data()), 320 * 4,
                             320, 240);
    std::printf("DrawWcam PSNR against ffmpeg: %.2f dB\n", psnr);
    EXPECT_GE(psnr, 30.0);
    // Column 139 is the last one before the picture and row 49 the last one above it, so an offset
    // of a single pixel shows up in these two checks.
    EXPECT_EQ(0, target->PlaneData(0)[50 * target->PlaneStride(0) + 139 * 4 + 3]) << "left of the rectangle";
    EXPECT_EQ(0, target->PlaneData(0)[49 * target->PlaneStride(0) + 200 * 4 + 3]) << "above it";
    EXPECT_EQ(255, inside[3]);
    target->Release();
    cam->ReleaseWcam();
  });
  unlink(frames.c_str());
  unlink(expected.c_str());
}

}  // namespace

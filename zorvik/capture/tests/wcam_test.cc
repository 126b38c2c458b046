// The webcam device and source: the format, rate and name rules on fake
// devices, the null camera, events, output modes, and streaming from the
// V4L2 node stand-in (testing/v4l2, linked in) checked against v4l2-ctl.
#include <linux/videodev2.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/v4l2/v4l2_standin.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/capture/wcam.h"
#include "zorvik/capture/wcam_source.h"
#include "zorvik/capture/webcam_platform.h"
#include "zorvik/foundation/pictures.h"

namespace {

using zorvik::WebcamDeviceInfo;
using zorvik::WebcamFormat;
using zorvik::WebcamRateRange;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;

testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession);

WebcamRateRange Rates(double lo, double hi) {
  WebcamRateRange r;
  r.minRate = lo;
  r.maxRate = hi;
  r.minDuration = static_cast<int64_t>(10000000 / hi);
  r.maxDuration = static_cast<int64_t>(10000000 / lo);
  return r;
}

WebcamFormat Format(int w, int h, std::vector<WebcamRateRange> ranges = {Rates(30, 30)}) {
  WebcamFormat f;
  f.fourcc = V4L2_PIX_FMT_YUYV;
  f.width = w;
  f.height = h;
  f.ranges = ranges;
  return f;
}

// A device that streams blank frames of its active size at its own rate.
class FakeDevice final : public zorvik::IWebcamDevice {
 public:
  FakeDevice(const WebcamDeviceInfo& info, std::vector<WebcamFormat> formats, int rate)
      : m_info(info), m_formats(formats), m_rate(rate) {}
  ~FakeDevice() override { Stop(); }
  const WebcamDeviceInfo& Info() const override { return m_info; }
  std::vector<WebcamFormat> Formats() override { return m_formats; }
  bool SetActiveFormat(const WebcamFormat& f) override {
    m_active = f;
    return true;
  }
  bool SetFrameDurations(int64_t minDuration, int64_t) override {
    durations.push_back(minDuration);
    return true;
  }
  void GetActiveSize(int* w, int* h) override {
    *w = m_active.width;
    *h = m_active.height;
  }
  bool Start(zorvik::IWebcamFrameSink* sink) override {
    m_stop = false;
    m_thread = std::thread([this, sink] {
      const auto period = std::chrono::microseconds(1000000 / m_rate);
      auto next = std::chrono::steady_clock::now();
      while (!m_stop.load()) {
        vxrtc::PlatformPixelBuffer* frame =
            vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, m_active.width, m_active.height);
        if (frame) {
          ClearCVPixelBuffer(frame);
          sink->OnWebcamFrame(frame);
          frame->Release();
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    return true;
  }
  void Stop() override {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<int64_t> durations;

 private:
  WebcamDeviceInfo m_info;
  std::vector<WebcamFormat> m_formats;
  WebcamFormat m_active;
  int m_rate;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class FakePlatform final : public zorvik::IWebcamPlatform {
 public:
  struct Entry {
    WebcamDeviceInfo info;
    std::vector<WebcamFormat> formats;
  };
  void Add(const std::string& name, std::vector<WebcamFormat> formats) {
    WebcamDeviceInfo info;
    info.name = name;
    info.uniqueId = "fake-" + std::to_string(m_entries.size());
    info.path = "/fake/" + std::to_string(m_entries.size());
    m_entries.push_back({info, formats});
  }
  std::vector<WebcamDeviceInfo> ListDevices() override {
    std::vector<WebcamDeviceInfo> list;
    for (const Entry& e : m_entries) list.push_back(e.info);
    return list;
  }
  std::unique_ptr<zorvik::IWebcamDevice> Open(const WebcamDeviceInfo& d) override {
    for (const Entry& e : m_entries) {
      if (e.info.uniqueId == d.uniqueId) {
        auto* device = new FakeDevice(e.info, e.formats, rate);
        last = device;
        return std::unique_ptr<zorvik::IWebcamDevice>(device);
      }
    }
    return nullptr;
  }
  int rate = 60;
  FakeDevice* last = nullptr;

 private:
  std::vector<Entry> m_entries;
};

struct PlatformScope {
  explicit PlatformScope(zorvik::IWebcamPlatform* p) { zorvik::SetWebcamPlatformOverride(p); }
  ~PlatformScope() { zorvik::SetWebcamPlatformOverride(nullptr); }
};

// Notifications and delivered frames of one source.
struct Recorder {
  std::mutex lock;
  std::vector<int> events;
  std::vector<std::chrono::steady_clock::time_point> frames;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> lastFrame;
  bool keepBytes = false;

  static void OnNotify(void* ctx, EWcam_Notify_ID id, unsigned, unsigned, void*) {
    auto* self = static_cast<Recorder*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->events.push_back(id);
  }
  static void OnData(void* ctx, const unsigned char* bytes, unsigned size, int w, int h, long long) {
    auto* self = static_cast<Recorder*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->frames.push_back(std::chrono::steady_clock::now());
    self->width = w;
    self->height = h;
    if (self->keepBytes) self->lastFrame.assign(bytes, bytes + size);
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> l(lock);
    return frames.size();
  }
  std::vector<int> Events() {
    std::lock_guard<std::mutex> l(lock);
    return events;
  }
  // Frames per second between the first and the last of n frames.
  double Rate(size_t n) {
    std::lock_guard<std::mutex> l(lock);
    if (frames.size() < n || n < 2) return 0;
    const double s = std::chrono::duration<double>(frames[n - 1] - frames[0]).count();
    return (n - 1) / s;
  }
};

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
  for (const Case& c : cases) EXPECT_EQ(c.expected, zorvik::ChooseWebcamFormat(c.formats, c.wide)) << c.what;

  int64_t lo = 0;
  int64_t hi = 0;
  EXPECT_FALSE(zorvik::WebcamRateRule({Rates(30, 30)}, &lo, &hi)) << "30-30 sets nothing";
  ASSERT_TRUE(zorvik::WebcamRateRule({Rates(1, 30)}, &lo, &hi));
  EXPECT_EQ(10000000 / 24, lo);
  EXPECT_EQ(10000000 / 24, hi);
  ASSERT_TRUE(zorvik::WebcamRateRule({Rates(24, 24)}, &lo, &hi));
  EXPECT_EQ(Rates(24, 24).minDuration, lo);
}

TEST(Webcam, NamesCapabilitiesAndReportedSizes) {
  FakePlatform platform;
  platform.Add("Velmora FaceTime Camera", {Format(1280, 720)});
  platform.Add("Quorvale Virtual", {Format(1280, 720)});
  platform.Add("Studio Cam", {Format(640, 480), Format(640, 480), Format(1280, 720)});
  platform.Add("Velmora Glimmer Cam", {Format(320, 240)});
  PlatformScope scope(&platform);
  RunWithMainLoop([&] {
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
    bool ok = true;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Other"), 1280, 720, 1280, 720, &ok);
    EXPECT_FALSE(ok);
    cam->ReleaseWcam();
  });
}

TEST(Webcam, NoCameraDeliversBlankFramesAt25) {
  FakePlatform platform;
  PlatformScope scope(&platform);
  wchar_t* names = nullptr;
  unsigned count = 7;
  ASSERT_TRUE(EnumWCamDevices(&names, &count));
  EXPECT_EQ(0u, count);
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
    cam->SetDataCallback(&Recorder::OnData, &rec);
    EXPECT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() >= 51; }));
    const double rate = rec.Rate(51);
    std::printf("null camera: %.2f fps, %dx%d\n", rate, rec.width, rec.height);
    EXPECT_EQ(1280, rec.width);
    EXPECT_EQ(720, rec.height);
    // The worker pauses 40 ms between frames: never faster than 25.
    EXPECT_LE(rate, 27.0);
    EXPECT_GE(rate, 15.0);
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
    EXPECT_EQ(WCAM_OUTPUT_NO, source->OutputMode());
    EXPECT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180));
    EXPECT_FALSE(cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180)) << "already capturing";
    int w = 0;
    int h = 0;
    source->GetOutputSize(&w, &h);
    EXPECT_EQ(320, w);
    EXPECT_EQ(180, h);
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
  const std::string png = std::string(VX_TEST_TMP) + "/mute.png";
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
    const std::wstring wpng(png.begin(), png.end());
    // From a worker while this thread waits on the camera's delivery.
    std::thread muter([&] { cam->MuteCamera(const_cast<wchar_t*>(wpng.c_str())); });
    muter.join();
    const size_t after = rec.FrameCount();
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() > after + 2; }));
    {
      std::lock_guard<std::mutex> l(rec.lock);
      ASSERT_EQ(640, rec.width);
      const size_t stride = rec.lastFrame.size() / 480;
      auto px = [&](int x, int y) { return &rec.lastFrame[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4]; };
      // Fitted to 480x480, centred: red at the centre, clear at the sides.
      EXPECT_GT(px(320, 240)[2], 200);
      EXPECT_LT(px(320, 240)[1], 40);
      EXPECT_EQ(255, px(320, 240)[3]);
      EXPECT_EQ(0, px(40, 240)[3]);
      EXPECT_GT(px(100, 240)[2], 200);
    }
    vxrtc::PlatformPixelBuffer* shown = static_cast<zorvik::CWcam*>(cam)->Device()->RetainShownPicture();
    ASSERT_NE(nullptr, shown);
    EXPECT_GT(shown->PlaneData(0)[240 * shown->PlaneStride(0) + 320 * 4 + 2], 200);
    shown->Release();
    cam->MuteCamera(nullptr);
    const size_t unmuted = rec.FrameCount();
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() > unmuted + 2; }));
    {
      std::lock_guard<std::mutex> l(rec.lock);
      EXPECT_EQ(0, rec.lastFrame[240 * (rec.lastFrame.size() / 480) + 320 * 4 + 2]) << "camera frames are back";
    }
    cam->ReleaseWcam();
  });
  unlink(png.c_str());
}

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
      Recorder rec;
      IWcam* cam = CreateWCam(&rec, &Recorder::OnNotify, const_cast<wchar_t*>(L"Cam A"), 640, 480, 640, 480, &ok);
      ASSERT_TRUE(ok);
      cam->SetAven(&hub);
      cam->SetDataCallback(&Recorder::OnData, &rec);
      std::thread control([&] {
        cam->SetOutputMode(WCAM_OUTPUT_RGB32, 0, 0);
        cam->SetOutputMode(WCAM_OUTPUT_DC, 320, 180);
        cam->SwitchWebcam(const_cast<wchar_t*>(cycle % 2 ? L"Cam B" : L"Cam A"));
        cam->SetOutputMode(WCAM_OUTPUT_AVEN, 0, 0);
        cam->ReleaseWcam();
      });
      control.join();
    }
  });
}

// --- The V4L2 node stand-in ---

std::string Tmp(const std::string& name) { return std::string(VX_TEST_TMP) + "/" + name; }

// Frames of ffmpeg's test picture in the node's raw format.
std::string MakeFrames(const char* pixFmt, const char* ext, int w, int h, int frames) {
  const std::string out = Tmp(std::string("frames_") + pixFmt + "_" + std::to_string(w) + "." + ext);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=30",
                                   "-frames:v", std::to_string(frames)};
  if (std::string(pixFmt) == "mjpeg") {
    args.insert(args.end(), {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-f", "mjpeg", out});
  } else {
    args.insert(args.end(), {"-pix_fmt", pixFmt, "-f", "rawvideo", out});
  }
  EXPECT_EQ(0, zorvik_test::RunProgram(args).status);
  return out;
}

class StandinNode : public testing::Test {
 protected:
  void SetUp() override {
    m_node = Tmp("video" + std::to_string(getpid()));
    m_gone = m_node + ".gone";
    unlink(m_gone.c_str());
  }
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
    if (d.path == m_node) mine = &d;
  }
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ("Standin Cam", mine->name);
  EXPECT_EQ("usb-standin-7:" + m_node, mine->uniqueId);
  device = zorvik::GetWebcamPlatform()->Open(*mine);
  ASSERT_NE(nullptr, device);
  const std::vector<WebcamFormat> formats = device->Formats();

  // v4l2-ctl under the same stand-in, preloaded.
  const char* preload = VX_V4L2_STANDIN_LIB;
  const std::string script = "LD_PRELOAD=" + std::string(preload) + " VX_V4L2_NODE=" + m_node +
                             " VX_V4L2_FORMATS='" + m_formats + "' v4l2-ctl -d " + m_node + " --list-formats-ext";
  const zorvik_test::RunResult listed = zorvik_test::RunProgram({"sh", "-c", script});
  ASSERT_EQ(0, listed.status) << listed.out;
  std::vector<std::string> fromTool;
  std::istringstream lines(listed.out);
  std::string line;
  std::string fourcc;
  while (std::getline(lines, line)) {
    const size_t q = line.find('\'');
    if (line.find("]: '") != std::string::npos) fourcc = line.substr(q + 1, 4);
    const size_t d = line.find("Size: Discrete ");
    if (d != std::string::npos) fromTool.push_back(fourcc + " " + line.substr(d + 15));
  }
  std::vector<std::string> fromDevice;
  for (const WebcamFormat& f : formats) {
    const char c[5] = {static_cast<char>(f.fourcc), static_cast<char>(f.fourcc >> 8), static_cast<char>(f.fourcc >> 16),
                       static_cast<char>(f.fourcc >> 24), 0};
    fromDevice.push_back(std::string(c) + " " + std::to_string(f.width) + "x" + std::to_string(f.height));
  }
  EXPECT_EQ(fromTool, fromDevice) << listed.out;
  ASSERT_EQ(4u, formats.size());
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

HubRun PushToHub(int seconds) {
  zorvik_test::PushCountingHub hub;
  HubRun run{0, 0, 0};
  RunWithMainLoop([&] {
    bool ok = false;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Standin Cam"), 1280, 720, 1280, 720, &ok);
    ASSERT_TRUE(ok);
    cam->SetAven(&hub);
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_AVEN, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return hub.pushes.load() >= 1; }));
    const unsigned long served0 = vx_v4l2_standin_frames_served();
    const int pushes0 = hub.pushes.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run.pushes = hub.pushes.load() - pushes0;
    run.served = vx_v4l2_standin_frames_served() - served0;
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
    if (c.camera < 24) {
      EXPECT_GE(run.pushes + 1, static_cast<int>(run.served)) << c.key;
    } else {
      EXPECT_GE(rate, 18.0) << c.key;
    }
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
    ASSERT_TRUE(WaitUntil([&] { return rec.FrameCount() >= 3; }));
    vx_v4l2_standin_set_gone(1);
    ASSERT_TRUE(WaitUntil([&] { return !rec.Events().empty(); }));
    EXPECT_EQ(Wcam_Notify_UsingDeviceLost, rec.Events()[0]);
    cam->ReleaseWcam();
    vx_v4l2_standin_set_gone(0);
  });
}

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
  ASSERT_EQ(320u * 240 * 4, want.size());
  RunWithMainLoop([&] {
    bool ok = false;
    IWcam* cam = CreateWCam(nullptr, nullptr, const_cast<wchar_t*>(L"Standin Cam"), 640, 480, 640, 480, &ok);
    ASSERT_TRUE(ok);
    vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 1280, 720);
    ClearCVPixelBuffer(target);
    EXPECT_TRUE(cam->DrawWcam(target, 100, 50)) << "nothing kept yet";
    EXPECT_EQ(0, target->PlaneData(0)[3]);
    // Output area 400x240 at (100, 50): the 4:3 picture is 320x240 at x + 40.
    ASSERT_TRUE(cam->SetOutputMode(WCAM_OUTPUT_DC, 400, 240));
    const unsigned long served = vx_v4l2_standin_frames_served();
    ASSERT_TRUE(WaitUntil([&] { return vx_v4l2_standin_frames_served() > served + 2; }));
    EXPECT_TRUE(cam->DrawWcam(target, 100, 50));
    const uint8_t* inside = target->PlaneData(0) + 50 * target->PlaneStride(0) + 140 * 4;
    const double psnr = Psnr(inside, target->PlaneStride(0), reinterpret_cast<const uint8_t*>(want.data()), 320 * 4,
                             320, 240);
    std::printf("DrawWcam PSNR against ffmpeg: %.2f dB\n", psnr);
    EXPECT_GE(psnr, 30.0);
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

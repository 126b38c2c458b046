// The screen source on a private display (Xvfb, root colours set with
// xsetroot): rate rules, states, the paths a frame takes (hub, Tivo,
// dropped), overlay notifications driven by xdotool, reference counting
// over many frames, and controls racing the capture pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "zorvik/capture/capture_dev.h"
#include "zorvik/capture/deca.h"
#include "zorvik/capture/screen_capture_dev.h"
#include "zorvik/capture/tests/deca_test_support.h"
#include "zorvik/capture/tests/toolkit_leaks.h"
#include "zorvik/capture/tests/toolkit_races.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/platform/kernel_window.h"
#include "zorvik/rtmp/quality.h"

namespace {

using deca_test::CountingHub;
using deca_test::DecaPtr;
using deca_test::Impl;
using deca_test::SetRoot;
using zorvik::AVVideoCapture;
using zorvik::CDeca;
using zorvik_test::RunProgram;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;
using zorvik_test::Visible;
using zorvik_test::Xdotool;

// Googletest owns registered environments, sets them up in order of registration and tears them
// down in reverse. The session therefore exists before the connection is set up and is still there
// while the connection is torn down, so keep these two lines in this order.
testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession(false));
testing::Environment* const g_connection = testing::AddGlobalTestEnvironment(new zorvik_test::HeldConnection);

// Pins the position of each virtual method in the interfaces' tables. A caller built against an
// interface calls by slot number, so a method inserted or moved in the middle would send such a
// caller to the wrong function without any compile error. Each pair holds the expected slot and
// the slot read from the method pointer.
TEST(DecaInterfaceTest, SlotOrder) {
  const std::vector<std::pair<long, long>> deca = {
      {0, VtableSlot(&IDeca::SetNotifyCallback)}, {1, VtableSlot(&IDeca::SetDualEncodeMode)},
      {2, VtableSlot(&IDeca::SetCaptureWindow)},  {3, VtableSlot(&IDeca::GetApcaWindowHandle)},
      {4, VtableSlot(&IDeca::StartRecording)},    {5, VtableSlot(&IDeca::SetAven)},
      {6, VtableSlot(&IDeca::SetTivo)},           {7, VtableSlot(&IDeca::StopRecording)},
      {8, VtableSlot(&IDeca::GetD3D11Manager)},   {9, VtableSlot(&IDeca::ReleaseDeca)},
      {10, VtableSlot(&IDeca::SetQualityMonitor)}, {11, VtableSlot(&IDeca::SetCaptureRate)},
      {12, VtableSlot(&IDeca::GetCaptureRate)},   {13, VtableSlot(&IDeca::DetectFocus)},
      {14, VtableSlot(&IDeca::StartAnnotation)},  {15, VtableSlot(&IDeca::StopAnnotation)},
      {16, VtableSlot(&IDeca::ClearAnnotation)},  {17, VtableSlot(&IDeca::SetPen)},
      {18, VtableSlot(&IDeca::Undo)},             {19, VtableSlot(&IDeca::SetParentWnd)},
      {20, VtableSlot(&IDeca::SetColorCursor)},   {21, VtableSlot(&IDeca::HasAnnotation)},
      {22, VtableSlot(&IDeca::EnableDualHead)},   {23, VtableSlot(&IDeca::GetW2Handle)},
      {24, VtableSlot(&IDeca::GetDx9CapsType)}};
  for (const auto& slot : deca) EXPECT_EQ(slot.first, slot.second);
  using zorvik::ICaptureDev;
  const std::vector<std::pair<long, long>> device = {
      {0, VtableSlot(&ICaptureDev::InitDevice)},          {1, VtableSlot(&ICaptureDev::SetTargetFPS)},
      {2, VtableSlot(&ICaptureDev::GetScreenResolution)}, {3, VtableSlot(&ICaptureDev::GetMemType)},
      {4, VtableSlot(&ICaptureDev::GetDevice)},           {5, VtableSlot(&ICaptureDev::GetDX11DeviceManager)},
      {6, VtableSlot(&ICaptureDev::GetIKKBlit)},          {7, VtableSlot(&ICaptureDev::CopyScreen)},
      {8, VtableSlot(&ICaptureDev::BlitHWMFSample)},      {9, VtableSlot(&ICaptureDev::InitWindowCapture)},
      {10, VtableSlot(&ICaptureDev::SetCursor)},          {11, VtableSlot(&ICaptureDev::SetColorCursor)},
      {12, VtableSlot(&ICaptureDev::EnableDualHead)},     {13, VtableSlot(&ICaptureDev::EnableDualEncode)},
      {14, VtableSlot(&ICaptureDev::ResetCaptureClock)},  {15, VtableSlot(&ICaptureDev::CloseCaptureDevice)},
      {16, VtableSlot(&ICaptureDev::SetQualityMonitor)},  {17, VtableSlot(&ICaptureDev::GetDx9CapsType)}};
  for (const auto& slot : device) EXPECT_EQ(slot.first, slot.second);
  using zorvik::IKKBlit;
  // Slots are numbered from 0 in each interface on its own, so this one starts afresh and runs
  // from 0 to 5.
  EXPECT_EQ(0, VtableSlot(&IKKBlit::SetHardCopyMode));
  EXPECT_EQ(1, VtableSlot(&IKKBlit::SupportDirectAccess));
  EXPECT_EQ(2, VtableSlot(&IKKBlit::BeginScene));
  EXPECT_EQ(3, VtableSlot(&IKKBlit::BlitRect));
  EXPECT_EQ(4, VtableSlot(&IKKBlit::EndScene));
  EXPECT_EQ(5, VtableSlot(&IKKBlit::FreeResource));
}

// Routes log lines into a sink owned by the fixture, so tests can count messages. A source made in
// a test body is gone before TearDown, which lets its destructor lines be counted too. TearDown
// unhooks the sink before the member is destroyed, so no later log line reaches a dead object.
class DecaTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override { SetLogSink(nullptr); }
  int Count(const std::string& text) { return m_sink.Count(text); }
  zorvik::testing_support::LineSink m_sink;
};

// GetFrameInterval is reached through the concrete device class, hence the cast. The cast is
// unchecked and holds only while the source builds an AVVideoCapture as its device.
AVVideoCapture* DeviceOf(const DecaPtr& deca) { return static_cast<AVVideoCapture*>(Impl(deca)->Device()); }

// Runs one action per row on a fresh source, then compares three rates that can differ: the value
// returned, the value the source stores and the interval the device paces by. Intervals are ten
// million units to the second, so 24 fps gives 10000000 / 24 = 416666 after integer division.
TEST_F(DecaTest, RateRules) {
  enum Hub { kNone, kHardware, kSoftware };
  enum Action { kCreate, kSetAven, kAdjust, kStartRecording, kSetCaptureRate, kSetTargetFPS };
  struct Case {
    const char* name;
    unsigned createFps;
    Hub hub;
    Action action;
    unsigned arg;
    unsigned returned;  // of SetCaptureRate or SetTargetFPS
    unsigned stored;
    // Kept apart from stored because the two can disagree. A source created with 45 stores 45, a
    // frame duration of 222222, while its device still paces at 416666, the interval of 24 fps.
    long long interval;  // the device's pacer
  };
  // An out-of-range rate meets different rules by path. Re-applying a stored 45 falls back to 24,
  // whereas SetCaptureRate clamps 45 to 30 and 0 to 1. A software hub caps the result at 12, so 25
  // becomes 12 but 10 stays 10. SetTargetFPS acts on the device alone: 0 and 31 fall back to 24
  // there, and the source's stored 10 is untouched.
  const Case kCases[] = {
      {"fps 0 at creation", 0, kNone, kCreate, 0, 0, 24, 416666},
      {"fps 45 at creation", 45, kNone, kCreate, 0, 0, 45, 416666},
      {"45, then a hardware hub", 45, kHardware, kSetAven, 0, 0, 24, 416666},
      {"45, then a software hub", 45, kSoftware, kSetAven, 0, 0, 12, 833333},
      {"45, re-applied without hub", 45, kNone, kAdjust, 0, 0, 24, 416666},
      {"45, recording with a software hub", 45, kSoftware, kStartRecording, 0, 0, 12, 833333},
      {"SetCaptureRate 0", 24, kNone, kSetCaptureRate, 0, 1, 1, 10000000},
      {"SetCaptureRate 45", 24, kNone, kSetCaptureRate, 45, 30, 30, 333333},
      {"SetCaptureRate 25, software hub", 24, kSoftware, kSetCaptureRate, 25, 12, 12, 833333},
      {"SetCaptureRate 10, software hub", 24, kSoftware, kSetCaptureRate, 10, 10, 10, 1000000},
      {"SetCaptureRate 25, hardware hub", 24, kHardware, kSetCaptureRate, 25, 25, 25, 400000},
      {"SetTargetFPS 0", 10, kNone, kSetTargetFPS, 0, 24, 10, 416666},
      {"SetTargetFPS 31", 10, kNone, kSetTargetFPS, 31, 24, 10, 416666},
      {"SetTargetFPS 30", 10, kNone, kSetTargetFPS, 30, 30, 10, 333333},
  };
  RunWithMainLoop([&] {
    for (const Case& c : kCases) {
      // A fresh hub for each row, declared before the source so that it is destroyed after it.
      CountingHub hub(0, c.hub == kSoftware);
      DecaPtr deca(CreateDeca(-1, 1280, 720, c.createFps));
      ASSERT_NE(deca, nullptr) << c.name;
      if (c.hub != kNone) deca->SetAven(&hub);
      unsigned returned = 0;
      switch (c.action) {
        // Nothing left to do for these two: creating the source and attaching the hub above were
        // the whole action.
        case kCreate:
        case kSetAven:
          break;
        case kAdjust:
          Impl(deca)->AdjustCaptureFPS();
          break;
        case kStartRecording:
          EXPECT_TRUE(deca->StartRecording(nullptr)) << c.name;
          break;
        case kSetCaptureRate:
          returned = deca->SetCaptureRate(c.arg);
          break;
        case kSetTargetFPS:
          returned = Impl(deca)->Device()->SetTargetFPS(c.arg);
          break;
      }
      EXPECT_EQ(c.returned, returned) << c.name;
      EXPECT_EQ(c.stored, Impl(deca)->GetStoredCaptureRate()) << c.name;
      // Computed from the stored rate and not from the device's interval, so the row that stores
      // 45 expects 222222 here and 416666 on the next line.
      EXPECT_EQ(10000000LL / c.stored, Impl(deca)->GetFrameDuration()) << c.name;
      EXPECT_EQ(c.interval, DeviceOf(deca)->GetFrameInterval()) << c.name;
      deca->StopRecording();
      deca->SetAven(nullptr);
    }
  });
}

// Walks one source through its states, 1 for ready and 2 for recording, then checks the answers
// that stay fixed on this platform. The order matters, since the log counts add up over the whole
// test.
TEST_F(DecaTest, StatesAndFixedAnswers) {
  RunWithMainLoop([&] {
    DecaPtr deca(CreateDeca(3, 1280, 720, 24));
    ASSERT_NE(deca, nullptr);
    EXPECT_EQ(1, Count("[CreateDeca2] >> (1280x720, 24 fps, nMonPos: 3, uBoundaryWidth: 0)"));
    EXPECT_EQ(1, Count("[CDeca] IntiDeca successfully."));
    EXPECT_EQ(1, Impl(deca)->GetState());
    // Stopping a source that isn't recording reports false and leaves it ready.
    EXPECT_FALSE(deca->StopRecording());
    EXPECT_EQ(1, Impl(deca)->GetState());
    EXPECT_TRUE(deca->StartRecording(nullptr));
    EXPECT_EQ(1, Count("[CDeca] StartRecording with filename: NULL"));
    EXPECT_EQ(2, Impl(deca)->GetState());
    // Starting twice is harmless to the caller: the second call also returns true and the state
    // stays 2, so a single stop is enough to get back to 1.
    EXPECT_TRUE(deca->StartRecording(nullptr));
    EXPECT_EQ(2, Impl(deca)->GetState());
    EXPECT_TRUE(deca->StopRecording());
    EXPECT_EQ(1, Impl(deca)->GetState());
    std::wstring name = L"/nonexistent/set";
    // Taking the address of the first character gives a writable wchar_t pointer, which a wide
    // literal would not. A file name without a hub only draws a warning; recording starts all the
    // same.
    EXPECT_TRUE(deca->StartRecording(&name[0]));
    EXPECT_EQ(1, Count("[CDeca] Warning! StartRecording with output file name, but Aven is not given yet!"));
    EXPECT_EQ(2, Impl(deca)->GetState());

    EXPECT_EQ(nullptr, deca->GetD3D11Manager());
    EXPECT_EQ(nullptr, deca->GetApcaWindowHandle());
    EXPECT_FALSE(deca->DetectFocus(true, 1));
    EXPECT_EQ(0xFFFFFFFFu, deca->GetDx9CapsType());
    EXPECT_FALSE(deca->HasAnnotation());
    zorvik::ICaptureDev* device = Impl(deca)->Device();
    EXPECT_EQ(nullptr, device->GetDevice());
    EXPECT_EQ(0, device->GetMemType());
    EXPECT_EQ(0xFFFFFFFFu, device->GetDx9CapsType());
    bool send = true;
    EXPECT_EQ(nullptr, device->BlitHWMFSample(&send, nullptr, nullptr));
    ASSERT_NE(nullptr, device->GetIKKBlit());
    EXPECT_FALSE(device->GetIKKBlit()->SupportDirectAccess());

    // Window capture has nothing to capture with: the whole screen stays.
    NSWindow* window = Impl(deca)->Overlay()->GetHWND();
    ASSERT_NE(nullptr, window);
    deca->SetCaptureWindow(window, EWindow_Capture_Mode_Client);
    // Matches only the start of the line, because the new handle's value differs from run to run.
    EXPECT_EQ(1, Count("[CDeca] Capture window 0x0->0x"));
    deca->SetCaptureWindow(nullptr, EWindow_Capture_Mode_Whole);
    EXPECT_EQ(0, Count("[CDeca] Cease window capturing..."));

    // A zero dimension overrides the enable flag: true with 0x480 is logged as mode 0, true with
    // 480x480 as mode 1.
    deca->SetDualEncodeMode(true, 0, 480);
    EXPECT_EQ(1, Count("[CDeca] SetDualEncodeMode set to 0 0x480"));
    deca->SetDualEncodeMode(true, 480, 480);
    EXPECT_EQ(1, Count("[CDeca] SetDualEncodeMode set to 1 480x480"));
    // Destroyed by hand so that the destructor's lines are in the sink before they are counted.
    // One source is expected to give two matches.
    deca.reset();
    EXPECT_EQ(2, Count("[CDeca::~CDeca]"));
  });
}

TEST_F(DecaTest, WithoutADisplayCreationFailsWithTheDeviceLines) {
  // Copied into a string because the setenv below may overwrite the storage getenv points to.
  const std::string display = getenv("DISPLAY");
  setenv("DISPLAY", ":bad", 1);
  IDeca* deca = CreateDeca2(0, 1280, 720, 24, 8);
  EXPECT_EQ(nullptr, deca);
  // These counts are taken before the second source is made, as that one meets the same bad
  // display and could add lines of its own.
  EXPECT_EQ(2, Count("[AVVideoCapture] fail to create capture input"));
  EXPECT_EQ(1, Count("[CDeca] Warning - HW capture device is not available"));
  EXPECT_EQ(1, Count("(bRes = 0)"));
  EXPECT_EQ(1, Count("[CreateDeca2] << (NULL)"));
  // A source that never got ready stays idle, whatever it is asked.
  bool ok = true;
  // Built directly, since the factory returns null on failure and leaves no object to question. ok
  // starts as true, so a false afterwards shows that the constructor wrote it.
  auto* idle = new CDeca(1280, 720, 24, &ok, 0, 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(0, idle->GetState());
  // The return value doesn't tell whether recording began: it is true here although the state
  // stays 0. The rate clamp works without a device too, turning 0 into 1.
  EXPECT_TRUE(idle->StartRecording(nullptr));
  EXPECT_EQ(0, idle->GetState());
  EXPECT_FALSE(idle->StopRecording());
  EXPECT_EQ(1u, idle->SetCaptureRate(0));
  idle->ReleaseDeca();
  // The tests that follow need the real display. The checks above are all EXPECTs, which don't
  // leave the function, so a failed one still gets here.
  setenv("DISPLAY", display.c_str(), 1);
}

// Checks the arguments of each video push and counts the calls. The counters are atomic because
// the test polls them while capture is pushing.
class RecordingTivo : public zorvik::ITivo {
 public:
  // Empty because the test holds this object on its stack; deleting it here would free it twice.
  void Release() override {}
  bool Start() override { return true; }
  void Stop() override {}
  void PushVideo(int kind, void* pixelBuffer, int unused, unsigned width, unsigned height,
                 unsigned stride) override {
    auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer);
    // A valid push has kind 4 and a pixel buffer that still holds a reference, with the remaining
    // arguments all zero. bad is raised before calls, so a test that has seen ten calls also sees
    // any bad one among them.
    if (kind != 4 || !buffer || buffer->RetainCount() < 1 || unused || width || height || stride) bad.fetch_add(1);
    calls.fetch_add(1);
  }
  void PushAudio(int, unsigned char*, unsigned, unsigned, unsigned, unsigned) override {}
  std::atomic<int> calls{0};
  std::atomic<int> bad{0};
};

// Follows frames from the Tivo to the hub as each is attached in turn. The capture rate counts hub
// pushes only, so it stays at 0 while the Tivo alone is fed and is 0 again once recording stops.
TEST_F(DecaTest, FramesReachTheHubTheTivoOrAreDropped) {
  SetRoot("#336699");
  RunWithMainLoop([&] {
    // Declared first: they outlive the source.
    RecordingTivo tivo;
    CountingHub hub;
    // Another screen asked for: the main display is captured all the same.
    DecaPtr deca(CreateDeca(5, 1280, 720, 30));
    ASSERT_NE(deca, nullptr);
    deca->SetTivo(&tivo);
    ASSERT_TRUE(deca->StartRecording(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return tivo.calls.load() >= 10; }));
    EXPECT_EQ(0, tivo.bad.load());
    EXPECT_EQ(0.0f, deca->GetCaptureRate()) << "nothing went to a hub";
    // Detached before the hub is attached, so that the call count taken below can be compared for
    // equality after 40 hub pushes.
    deca->SetTivo(nullptr);

    // Dual encoding is switched on so that the check for no low frames below tests the device and
    // not merely a mode left off.
    deca->SetDualEncodeMode(true, 480, 480);
    deca->SetAven(&hub);
    const int tivoCalls = tivo.calls.load();
    ASSERT_TRUE(WaitUntil([&] { return hub.main.load() >= 40; }));
    EXPECT_EQ(tivoCalls, tivo.calls.load());
    EXPECT_GT(deca->GetCaptureRate(), 0.0f);
    EXPECT_EQ(0, hub.low.load()) << "the screen device makes no second frame";
    // The root colour set at the start, 336699, with an opaque alpha byte in front.
    EXPECT_EQ(0xFF336699u, hub.lastCentre.load());
    EXPECT_EQ(0, hub.badFrames.load());
    // The hub gives each ticket back at once, so each push has one.
    EXPECT_EQ(hub.main.load(), hub.withTicket.load());
    EXPECT_TRUE(deca->StopRecording());
    EXPECT_EQ(0.0f, deca->GetCaptureRate());
    const int pushed = hub.main.load();
    // A pass in its pacer wait when recording stopped may still push one.
    deca->SetAven(nullptr);
    EXPECT_LE(hub.main.load(), pushed + 1);
  });
}

// A quality monitor whose answers the test sets. QueryQoSLevel returns wanted, where false refuses
// the frame, and wantKey tells whether a key frame is asked for along with the answer. Both are
// atomic, as tests change them while the capture pass is asking.
class QualityStub : public zorvik::IQuality {
 public:
  uint32_t GetQualityLevel(uint32_t* delay) override {
    if (delay) *delay = 0;
    return 0;
  }
  // keyFrame may be null and is then skipped; level is written unconditionally and must point to
  // storage.
  bool QueryQoSLevel(zorvik::EQuality_Level* level, bool* keyFrame, bool) override {
    *level = zorvik::EQuality_Level_Normal;
    if (keyFrame) *keyFrame = wantKey.load();
    return wanted.load();
  }
  std::atomic<bool> wanted{false};
  std::atomic<bool> wantKey{true};
};

// The stub begins by refusing with a key frame request, so the hub should see requests but no
// pictures. Letting frames through then reverses this.
TEST_F(DecaTest, RefusedFramesAreDroppedAndTheirKeyFrameRequestsForwarded) {
  RunWithMainLoop([&] {
    QualityStub quality;
    CountingHub hub;
    DecaPtr deca(CreateDeca(-1, 1280, 720, 30));
    ASSERT_NE(deca, nullptr);
    deca->SetQualityMonitor(&quality);
    deca->SetAven(&hub);
    ASSERT_TRUE(deca->StartRecording(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return hub.keyFrames.load() >= 10; }));
    EXPECT_EQ(0, hub.main.load());
    // Cleared before frames are let through, so that accepted frames don't carry key frame
    // requests as well.
    quality.wantKey = false;
    quality.wanted = true;
    ASSERT_TRUE(WaitUntil([&] { return hub.main.load() >= 10; }));
    // Stopping detaches the monitor from the device.
    EXPECT_TRUE(deca->StopRecording());
    // If the monitor were still attached, this would refuse the frames of the second recording.
    // Ten further pushes below therefore show that it is no longer consulted.
    quality.wanted = false;
    const int keyFrames = hub.keyFrames.load();
    const int pushed = hub.main.load();
    ASSERT_TRUE(deca->StartRecording(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return hub.main.load() >= pushed + 10; }));
    EXPECT_EQ(keyFrames, hub.keyFrames.load());
  });
}

// One notification as the callback received it. What the values mean depends on id: a key stroke
// puts the key code in first and the ctrl state in second, while a window change puts the window
// in pointer.
struct Event {
  EDeca_Notify_ID id;
  unsigned first;
  unsigned second;
  void* pointer;
};

// Stores notifications for the test to wait on. The lock guards the list because events can arrive
// while the test thread is scanning it.
class Recorder {
 public:
  // A plain function pointer can't carry an object, so the recorder travels as the context given
  // to SetNotifyCallback.
  static int Callback(void* context, EDeca_Notify_ID id, unsigned first, unsigned second, void* pointer) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_events.push_back({id, first, second, pointer});
    return 0;
  }
  // Waits for the first event with id.
  bool WaitFor(EDeca_Notify_ID id, Event* out) {
    // The lock is taken anew for each poll and dropped in between, otherwise Callback could never
    // add the event waited for. Events stay in the list and the scan starts at the oldest, so a
    // second wait for the same id returns the first event again at once.
    return WaitUntil([&] {
      std::lock_guard<std::mutex> lock(m_lock);
      for (const Event& e : m_events) {
        if (e.id == id) {
          *out = e;
          return true;
        }
      }
      return false;
    });
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events.size();
  }

 private:
  std::mutex m_lock;
  std::vector<Event> m_events;
};

TEST_F(DecaTest, OverlayEventsBecomeNotifications) {
  RunWithMainLoop([&] {
    // Declared before the source, which keeps a raw pointer to it and may still notify during its
    // own destruction.
    Recorder recorder;
    DecaPtr deca(CreateDeca(-1, 1280, 720, 24));
    ASSERT_NE(deca, nullptr);
    deca->SetNotifyCallback(&Recorder::Callback, &recorder);
    deca->StartAnnotation();
    // The overlay has to be on screen before the pointer and key input below is sent, or there is
    // no window to receive it.
    ASSERT_TRUE(WaitUntil([] { return Visible("ClsLiane"); }));

    Xdotool({"mousemove", "--sync", "640", "719"});
    Event hot{};
    ASSERT_TRUE(recorder.WaitFor(EDeca_Notify_HotArea, &hot));
    EXPECT_EQ(640u, hot.first);
    // second is not the raw row: the pointer is at row 719, yet the value must be 0, 1 or 2. first
    // is the column as it stands.
    EXPECT_LE(hot.second, 2u);
    EXPECT_EQ(nullptr, hot.pointer);

    Xdotool({"mousemove", "--sync", "640", "360", "key", "ctrl+k"});
    Event key{};
    ASSERT_TRUE(recorder.WaitFor(EDeca_Notify_KeyStroke, &key));
    // Ctrl+k arrives as 0x4B, which is 75 in the log line and the code of a capital K. The ctrl
    // state 32768 is 0x8000, bit 15 alone.
    EXPECT_EQ(0x4Bu, key.first);
    EXPECT_EQ(32768u, key.second);
    EXPECT_EQ(1, Count("[CDeca] OnLianeNotify got key stroke notification (75) ctrl state (32768)"));

    unsigned long xid = 0;
    NSWindow* window = Impl(deca)->Overlay()->GetHWND();
    // The X id is looked up on the window thread. The lambda writes to a local by reference, and
    // the next line reads it, so the call has to complete before it returns.
    zorvik::CallOnWindowThread([&] { xid = zorvik::KernelWindowXid(window); }, -1);
    Xdotool({"windowclose", std::to_string(xid)});
    Event closed{};
    ASSERT_TRUE(recorder.WaitFor(EDeca_Notify_AnnotationStopped, &closed));
    EXPECT_EQ(0u, closed.first);
    EXPECT_EQ(0u, closed.second);
    EXPECT_EQ(nullptr, closed.pointer);
    EXPECT_EQ(1, Count("[CDeca] OnLianeNotify got stop drawing notification"));

    // The overlay was closed from outside, so annotation must be able to start again. The
    // notification has to name the window the overlay holds now.
    deca->StartAnnotation();
    Event changed{};
    ASSERT_TRUE(recorder.WaitFor(EDeca_Notify_WindowChanged, &changed));
    EXPECT_NE(nullptr, changed.pointer);
    EXPECT_EQ(Impl(deca)->Overlay()->GetHWND(), changed.pointer);

    deca->EnableDualHead(true);
    EXPECT_FALSE(Impl(deca)->IsDualHead());
    EXPECT_EQ(nullptr, deca->GetW2Handle());
    EXPECT_EQ(1, Count("[CDeca] Error! cannot create Wndlet for dual display"));
    // Called directly because the second window was refused just above, so there is none to close.
    Impl(deca)->OnWm2Close(nullptr);
    Event second{};
    ASSERT_TRUE(recorder.WaitFor(EDeca_Notify_SecondWindowClosed, &second));
    EXPECT_EQ(0u, second.first);
    EXPECT_EQ(0u, second.second);

    // No notification after release.
    deca->StopAnnotation();
    // Read after annotation is stopped, so that only events raised by the release itself could
    // make the sizes differ.
    const size_t before = recorder.Size();
    deca.reset();
    EXPECT_EQ(before, recorder.Size());
  });
}

// The hub keeps the last two pictures while the root changes colour all the
// time: a picture grabbed into while held, or a reference dropped twice or
// never, shows as a changed fingerprint or under the sanitizers.
TEST_F(DecaTest, ThousandFramesEachReleasedOnceNoneGrabbedIntoWhileHeld) {
  RunWithMainLoop([&] {
    CountingHub hub(2);
    DecaPtr deca(CreateDeca(-1, 1280, 720, 30));
    ASSERT_NE(deca, nullptr);
    deca->SetAven(&hub);
    std::atomic<bool> done{false};
    // Runs until done is set. It uses done by reference, so it must be joined before the lambda
    // returns.
    std::thread painter([&] {
      const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffffff"};
      for (unsigned i = 0; !done.load(); ++i) RunProgram({"xsetroot", "-solid", colours[i % 4]});
    });
    ASSERT_TRUE(deca->StartRecording(nullptr));
    // The result is kept and asserted only after the join. A failed ASSERT returns from the
    // lambda, and destroying a thread that is still joinable ends the whole process.
    const bool reached = WaitUntil([&] { return hub.main.load() >= 1000; });
    done = true;
    painter.join();
    ASSERT_TRUE(reached) << hub.main.load() << " frames";
    // The source goes first so that nothing more is pushed, then the hub gives up the pictures it
    // still holds. Only after both steps must pushes and releases be equal.
    deca.reset();
    hub.Drain();
    std::printf("%d frames pushed, %d with a ticket\n", hub.main.load(), hub.withTicket.load());
    EXPECT_EQ(hub.main.load(), hub.released.load());
    EXPECT_EQ(0, hub.badFrames.load());
    EXPECT_EQ(0, hub.changedWhileHeld.load());
  });
}

// Three threads change the hub, the recording state and the rate and monitor while frames are
// being captured. There is no fixed outcome during the race; the checks are that capture works
// afterwards and that each frame was released.
TEST_F(DecaTest, ControlsRaceTheCapturePass) {
  RunWithMainLoop([&] {
    // The second hub is a software one, so switching between them also changes which rate limit
    // applies.
    CountingHub hubs[2] = {CountingHub(1, false), CountingHub(1, true)};
    QualityStub quality;
    DecaPtr deca(CreateDeca(-1, 1280, 720, 30));
    ASSERT_NE(deca, nullptr);
    // The monitor comes and goes during the race and must not be what stops the frames, so it
    // accepts them from the start.
    quality.wanted = true;
    quality.wantKey = false;
    ASSERT_TRUE(deca->StartRecording(nullptr));
    constexpr int kRounds = 60;
    std::thread attach([&] {
      // The repeating pattern is hub 0, hub 1, none, hub 1, hub 0, none, so both switching between
      // hubs and detaching occur.
      for (int i = 0; i < kRounds; ++i) deca->SetAven(i % 3 == 2 ? nullptr : &hubs[i % 2]);
    });
    std::thread recording([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 2) {
          deca->StopRecording();
        } else {
          deca->StartRecording(nullptr);
        }
      }
    });
    std::thread rate([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Runs from 10 to 34 and so passes the upper limit of 30 as well.
        deca->SetCaptureRate(static_cast<unsigned>(10 + i % 25));
        deca->SetQualityMonitor(i % 2 ? &quality : nullptr);
        deca->GetCaptureRate();
      }
    });
    attach.join();
    recording.join();
    rate.join();
    // The last round, 59, leaves no hub attached and recording stopped, so both are set again
    // before new frames are expected.
    deca->SetAven(&hubs[0]);
    deca->StartRecording(nullptr);
    const int before = hubs[0].main.load();
    EXPECT_TRUE(WaitUntil([&] { return hubs[0].main.load() >= before + 5; }));
    deca.reset();
    for (CountingHub& hub : hubs) {
      hub.Drain();
      EXPECT_EQ(hub.main.load(), hub.released.load());
      EXPECT_EQ(0, hub.badFrames.load());
    }
  });
}

// Changes the source's rate from inside the pacer's quality query (every
// fourth), as an application does from the quality notice raised there.
class RateChangingQuality : public QualityStub {
 public:
  bool QueryQoSLevel(zorvik::EQuality_Level* level, bool* keyFrame, bool keep) override {
    const int n = ++queries;
    // source is loaded once, so the pointer tested is the one called. Queries 4, 12 and 20 set 30
    // fps; 8, 16 and 24 set 15. The call re-enters the source from within its own capture pass, so
    // a non-recursive lock held across the query and needed by SetCaptureRate would hang here.
    if (IDeca* deca = source.load(); deca && n % 4 == 0) deca->SetCaptureRate(n % 8 ? 30 : 15);
    return QualityStub::QueryQoSLevel(level, keyFrame, keep);
  }
  // Not owned. Null switches the rate changes off, and the test clears it before the source is
  // destroyed.
  std::atomic<IDeca*> source{nullptr};
  std::atomic<int> queries{0};
};

TEST_F(DecaTest, RateChangedInsideThePacersQueryTakesEffectAtTheNextWait) {
  RunWithMainLoop([&] {
    RateChangingQuality quality;
    quality.wanted = true;
    quality.wantKey = false;
    CountingHub hub;
    DecaPtr deca(CreateDeca(-1, 1280, 720, 30));
    ASSERT_NE(deca, nullptr);
    // Set before the monitor is attached, so that the first queries already find the source.
    quality.source = deca.get();
    deca->SetQualityMonitor(&quality);
    deca->SetAven(&hub);
    ASSERT_TRUE(deca->StartRecording(nullptr));
    // Twenty-four queries reach the rate change six times, three in each direction, and the pushes
    // show that frames keep coming meanwhile.
    EXPECT_TRUE(WaitUntil([&] { return quality.queries.load() >= 24 && hub.main.load() >= 8; }));
    EXPECT_TRUE(deca->StopRecording());
    deca->SetAven(nullptr);
    quality.source = nullptr;
    const long long interval = DeviceOf(deca)->GetFrameInterval();
    // 10000000 / 30 is 333333 and 10000000 / 15 is 666666. Either is right, since it depends on
    // which change came last before the stop.
    EXPECT_TRUE(interval == 333333 || interval == 666666) << interval;
    hub.Drain();
    EXPECT_EQ(hub.main.load(), hub.released.load());
    EXPECT_EQ(0, hub.badFrames.load());
  });
}

}  // namespace

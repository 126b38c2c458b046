// The video presenter on a headless window: its conversions against numpy
// over ffmpeg's planes, its frame-sink answers and its states.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/PyVXWViewer/video_source.h"
#include "modules/scenegl/gl_presenter.h"
#include "modules/scenegl/glx_texture.h"
#include "modules/scenegl/platform/window_glue.h"
#include "modules/scenegl/testing/test_window.h"
#include "modules/scenegl/tests/glx_test_support.h"
#include "modules/scenegl/tests/presenter_support.h"
#include "testing/support/test_paths.h"

namespace scenegl_testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (bounded) until |done| holds.
template <typename Pred>
bool WaitFor(Pred done, double seconds = 60.0) {
  // The steady clock keeps the deadline unaffected by changes to the system time. The condition is
  // tested before the deadline, so one that already holds succeeds even with zero seconds.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Fixture that owns the window, the scripted source, a temporary folder and at most one presenter.
// Tests call Start() for a presenter bound to the window, or create one themselves when no context
// is needed. The presenter is reference counted rather than held by a smart pointer, so a test
// that releases it early must also set the member to null.
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asks Mesa's software rasteriser to work without threads of its own. The last argument 0
    // keeps a value that is already set in the environment.
    setenv("LP_NUM_THREADS", "0", 0);
    std::string error;
    window = TestWindow::Headless(16, 16, &error);
    ASSERT_TRUE(window) << error;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/vx_presenter_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    tmp = dir;
  }
  void TearDown() override {
    // The presenter goes first, while the window it was bound to and the source it reads still
    // exist. The source is a member and outlives this function.
    if (presenter) presenter->Release();
    presenter = nullptr;
    window.reset();
    if (!tmp.empty()) std::filesystem::remove_all(tmp);
  }

  // A presenter over the source, bound to the window.
  void Start() {
    presenter = CreateGLPresenter(&source);
    presenter->Backdoor(0, window->Handle());
    ASSERT_TRUE(presenter->HasContext());
  }

  // The picture read back in the window's context on this thread.
  std::vector<uint8_t> Image(int width, int height) {
    EXPECT_TRUE(scenegl::MakeCurrent(window->Record()));
    // The 7 is a filler: if GetCurrentImage leaves the buffer alone, the caller sees sevens and
    // not a plausible black picture.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 7);
    presenter->GetCurrentImage(rgba.data());
    return rgba;
  }

  // ffmpeg's test picture, 1280 x 720, in each of |pixFmts|, written by
  // one run; "<fmt>.raw" in the temporary folder.
  void TestPictures(const std::vector<std::string>& pixFmts) {
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720";
    // ffmpeg applies output options to the next output file, so the mapping, the frame limit and
    // the pixel format are repeated for each one. All files then show the same first frame.
    for (const std::string& f : pixFmts)
      command += " -map 0 -frames:v 1 -pix_fmt " + f + " -f rawvideo " + tmp + "/" + f + ".raw";
    int status = 0;
    RunCommand(command, &status);
    EXPECT_EQ(status, 0);
  }
  std::vector<uint8_t> Picture(const std::string& pixFmt) { return ReadAll(tmp + "/" + pixFmt + ".raw"); }

  // Keeps a read-back for the oracle, as the conversion of ffmpeg's planes.
  void Keep(const std::string& layout, const std::string& pixFmt, const std::vector<uint8_t>& rgba) {
    const std::string out = tmp + "/" + layout + ".rgba";
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), rgba.size());
    // Each call adds three words to the oracle's command line: the layout name, the raw input and
    // the read-back. The two files stay in the temporary folder until TearDown, so ExpectOracle
    // has to run within the same test.
    m_oracleArgs += " " + layout + " " + tmp + "/" + pixFmt + ".raw " + out;
  }
  // Compares every kept read-back with numpy's conversion.
  void ExpectOracle() {
    int status = 0;
    // One interpreter run covers all kept pictures. The size on the command line is fixed, so Keep
    // is meant for 1280 x 720 read-backs.
    const std::string report =
        RunCommand("/usr/bin/python3 " + vx_testing::SourcePath(SCENEGL_TESTS_DIR) + "/presenter_oracle.py 1280 720" +
                       m_oracleArgs,
                   &status);
    // The oracle's exit status decides the result; its report is printed on success too, so the
    // measured differences can be read from a passing run.
    EXPECT_EQ(status, 0) << report;
    std::printf("%s", report.c_str());
  }

  std::string m_oracleArgs;
  std::unique_ptr<TestWindow> window;
  ScriptedSource source;
  GLPresenter* presenter = nullptr;
  std::string tmp;
};

constexpr int kW = 1280;
constexpr int kH = 720;

TEST_F(PresenterTest, CopiedLayoutsMatchTheColourMatrix) {
  Start();
  // Size of one quarter-resolution chroma plane: 640 * 360 = 230400 bytes.
  const int q = (kW / 2) * (kH / 2);
  struct Case {
    const char* layout;  // the oracle's name
    const char* pixFmt;  // ffmpeg's
    uint32_t code;
  } cases[] = {{"uyvy422", "uyvy422", 1}, {"yuyv422", "yuyv422", 2}, {"yuv420p", "yuv420p", 6},
               {"yv12", "yuv420p", 3},    {"bgra", "bgra", 4},       {"nv12", "nv12", 5}};
  TestPictures({"uyvy422", "yuyv422", "yuv420p", "bgra", "nv12"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    std::vector<uint8_t> bytes = Picture(c.pixFmt);
    ASSERT_FALSE(bytes.empty());
    std::vector<int64_t> offsets;
    std::vector<int> pitches;
    switch (c.code) {
      case 1:
      case 2:
        offsets = {0};
        pitches = {kW * 2};
        break;
      case 4:
        offsets = {0};
        pitches = {kW * 4};
        break;
      // The interleaved chroma starts after 1280 * 720 = 921600 luma bytes. Its rows are 1280
      // bytes as well, being 640 pairs of two.
      case 5:
        offsets = {0, kW * kH};
        pitches = {kW, kW};
        break;
      // U starts at 921600 and V at 921600 + 230400 = 1152000, with 640 bytes to a chroma row.
      case 6:
        offsets = {0, kW * kH, kW * kH + q};
        pitches = {kW, kW / 2, kW / 2};
        break;
      // The bytes are the same yuv420p file as for code 6 and just the offsets swap: plane 1 is at
      // 1152000 and plane 2 at 921600. A presenter that mixed up the two chroma planes would fail
      // one of the two cases.
      case 3:
        // Luma, then V, then U.
        offsets = {0, kW * kH + q, kW * kH};
        pitches = {kW, kW / 2, kW / 2};
        break;
    }
    source.SetPicture(c.code, kW, kH, bytes, offsets, pitches);
    // The layout differs from the previous round, so state 4 announces the change before state 0
    // asks for a picture.
    presenter->notifyPlaybackState(4);
    presenter->notifyPlaybackState(0);
    Keep(c.layout, c.pixFmt, Image(kW, kH));
    EXPECT_EQ(presenter->GetFrameNumber(), 0) << "a prepared picture is not counted";
  }
  // Checked while the presenter is still alive: it may not hold on to a copied frame after drawing
  // it.
  EXPECT_EQ(source.Samples(), source.Returned());
  ExpectOracle();
}

TEST_F(PresenterTest, PixelBufferDrawsAsItsPackedLayout) {
  Start();
  TestPictures({"uyvy422"});
  std::vector<uint8_t> packed = Picture("uyvy422");
  // Two bytes a pixel, 1843200 in all; the row copy below reads exactly that many.
  ASSERT_EQ(packed.size(), static_cast<size_t>(kW) * kH * 2);
  source.SetPicture(1, kW, kH, packed, {0}, {kW * 2});
  // This first picture goes through the copied path and gives the reference image for the pixel
  // buffer.
  presenter->notifyPlaybackState(0);
  const std::vector<uint8_t> copied = Image(kW, kH);

  // The same picture in a '2vuy' pixel buffer with padded rows.
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormat2vuy, kW, kH);
  ASSERT_TRUE(buffer);
  ASSERT_GE(buffer->PlaneStride(0), kW * 2);
  // Rows are copied one at a time because the buffer's stride may exceed the 2560 bytes of a
  // packed row. A single copy would then shift each row after the first.
  for (int row = 0; row < kH; ++row)
    std::memcpy(buffer->PlaneData(0) + static_cast<size_t>(row) * buffer->PlaneStride(0),
                packed.data() + static_cast<size_t>(row) * kW * 2, kW * 2);
  source.SetPixelBuffer(buffer);
  presenter->notifyPlaybackState(4);
  presenter->notifyPlaybackState(0);
  // Both paths must agree byte for byte, with no tolerance, so padding that leaked into the
  // picture would show.
  EXPECT_EQ(Image(kW, kH), copied);
  // The held buffer is the source's and one more of the presenter's.
  EXPECT_EQ(buffer->RetainCount(), 2);
  presenter->notifyPlaybackState(0);
  EXPECT_EQ(buffer->RetainCount(), 2) << "the same buffer again is given back at once";
  // Releasing the presenter has to return its buffer reference, its reference on the source and
  // its place as delegate. The local pointer stays valid afterwards because the source still owns
  // one reference.
  presenter->Release();
  presenter = nullptr;
  EXPECT_EQ(buffer->RetainCount(), 1);
  EXPECT_EQ(source.Refs(), 0);
  EXPECT_EQ(source.Delegate(), nullptr);
}

TEST_F(PresenterTest, FrameSinkAnswers) {
  // Start() is not used, so no window is bound and each answer below has to come without a GL
  // context.
  presenter = CreateGLPresenter(&source);
  EXPECT_EQ(source.Refs(), 1);
  EXPECT_EQ(source.Delegate(), static_cast<zorvik::IVideoSourceDelegate*>(presenter));

  // Expected fractions for the frame rates. Some rates have an exact pair, such as 29.97 as
  // 30000/1001 or 0.5 as 1/2. The others are 10000000 over the truncated frame duration: for 15
  // that is 10000000 / 15 = 666666.67, giving 666666, and for 7 it is 1428571.
  struct Rate {
    float fps;
    unsigned int num, den;
  } rates[] = {{29.97f, 30000, 1001}, {15.0f, 10000000, 666666}, {0.5f, 1, 2},     {59.94f, 60000, 1001},
               {23.976f, 10000000, 417083}, {30.0f, 30, 1},           {25.0f, 25, 1},    {7.0f, 10000000, 1428571}};
  for (const Rate& r : rates) {
    SCOPED_TRACE(r.fps);
    // The planes are empty because this test looks at the rate and the size and not at pixels.
    source.SetPicture(6, kW, kH, {}, {}, {}, r.fps);
    presenter->notifyPlaybackState(4);
    unsigned int num = 0, den = 0;
    int frame = -1;
    ASSERT_TRUE(presenter->GetFrameInfo(&num, &den, &frame));
    EXPECT_EQ(num, r.num);
    EXPECT_EQ(den, r.den);
    EXPECT_EQ(frame, 0);
  }
  source.SetPicture(6, kW, kH, {}, {}, {}, 0.0f);
  presenter->notifyPlaybackState(4);
  // Distinct starting values show that a refused call leaves all three outputs untouched.
  unsigned int num = 11, den = 12;
  int frame = 13;
  EXPECT_FALSE(presenter->GetFrameInfo(&num, &den, &frame));
  EXPECT_EQ(num, 11u);
  EXPECT_EQ(den, 12u);
  EXPECT_EQ(frame, 13);

  // The ratio is height over width: 720 / 1280 = 0.5625.
  EXPECT_FLOAT_EQ(presenter->GetRatio(), 0.5625f);
  EXPECT_FLOAT_EQ(presenter->GetRatioEx(), 0.5625f);
  EXPECT_EQ(presenter->GetWidth(), kW);
  EXPECT_EQ(presenter->GetTextureHeight(), kH);
  vesk::RECT a = {0, 0, 1, 1};
  // The result is compared as unsigned because the expected code has its top bit set and would be
  // negative as a signed 32-bit value.
  EXPECT_EQ(static_cast<uint32_t>(presenter->DrawVideo(&a, &a)), 0x80004001u);
  EXPECT_EQ(presenter->GetColorDepth(), 32u);
  EXPECT_EQ(static_cast<int>(presenter->GetInputLayout()), 1);
  EXPECT_EQ(presenter->GetPTS(), 0);
  EXPECT_FALSE(presenter->SetHint("ImmediateMode", 1));
  // Starts as a non-null address, so the null found below must have been written by GetTexture.
  void* texture = &a;
  EXPECT_EQ(presenter->GetTexture(&texture), 0);
  EXPECT_EQ(texture, nullptr);
  // No picture yet: the caller's buffer stays as it was.
  std::vector<uint8_t> buffer(16, 9);
  presenter->GetCurrentImage(buffer.data());
  EXPECT_EQ(buffer, std::vector<uint8_t>(16, 9));
  EXPECT_EQ(presenter->GetStatus(), 0);
}

// A small picture that is always there.
void SmallPicture(ScriptedSource& source, int width, int height) {
  // Four bytes a pixel in a single plane with no row padding, so a width of 64 gives a pitch of
  // 256.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4, 0x80);
  source.SetPicture(4, width, height, bytes, {0}, {width * 4});
}

TEST_F(PresenterTest, FramesWhosePlanesDoNotFitAreGivenBackWithOneLogLine) {
  Start();
  // I420 whose luma rows are one byte longer than its pitch.
  std::vector<uint8_t> bytes(64 * 32 * 3 / 2, 0x10);
  // Everything but the luma pitch fits: the planes start at 0, 2048 and 2560, and the two chroma
  // planes of 512 bytes end at 3072, the size of the buffer. The refusal can therefore have one
  // cause.
  source.SetPicture(6, 64, 32, bytes, {0, 64 * 32, 64 * 32 + 32 * 16}, {63, 32, 32});
  testing::internal::CaptureStderr();
  presenter->notifyPlaybackState(4);
  presenter->notifyPlaybackState(0);
  // A second frame with the same defect, which must not add another line to the log.
  presenter->notifyPlaybackState(0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "GLPresenter: frame refused: plane 0 pitch 63 is shorter than its row of 64 bytes\n")
      << "one line for the reason, not one a frame";
  // A refused frame still has to go back through delSample.
  EXPECT_EQ(source.Samples(), source.Returned());
}

TEST_F(PresenterTest, StatesStartOneWorkerAndStopItBeforeReturning) {
  Start();
  SmallPicture(source, 64, 32);
  presenter->notifyPlaybackState(0);
  EXPECT_EQ(presenter->GetStatus(), 3);
  presenter->notifyPlaybackState(1);
  // Play is announced twice on purpose: the second call must find the worker running and not start
  // another, which WorkerStarts() checks below.
  presenter->notifyPlaybackState(1);
  EXPECT_EQ(presenter->GetStatus(), 2);
  // The frame counter moves on the worker's side, so the test polls for it and does not assume a
  // speed.
  ASSERT_TRUE(WaitFor([&] { return presenter->GetFrameNumber() >= 3; }));
  EXPECT_EQ(presenter->WorkerStarts(), 1);

  presenter->notifyPlaybackState(2);
  EXPECT_EQ(presenter->GetStatus(), 1);
  // The worker has left: nothing reads the source until play resumes.
  const int reads = source.TimeReads();
  const int frames = presenter->GetFrameNumber();
  presenter->notifyPlaybackState(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(source.TimeReads(), reads);
  EXPECT_EQ(presenter->GetFrameNumber(), frames);

  // A larger picture after the format change: a target of the new size.
  SmallPicture(source, 128, 64);
  presenter->notifyPlaybackState(4);
  presenter->notifyPlaybackState(1);
  // Waiting for two more frames gives the worker time to draw with the new size before the texture
  // is examined.
  ASSERT_TRUE(WaitFor([&] { return presenter->GetFrameNumber() >= frames + 2; }));
  EXPECT_EQ(presenter->WorkerStarts(), 2);
  EXPECT_GE(presenter->GetFrameNumber(), frames) << "resumed with the same counter";
  // The texture is fetched and measured between LuckTexture and ReleaseLuckTexture, because the
  // worker is still playing and could otherwise replace it in the meantime.
  presenter->LuckTexture();
  void* texture = nullptr;
  presenter->GetTexture(&texture);
  ASSERT_TRUE(texture);
  EXPECT_EQ(CGlxTexture::From(static_cast<void**>(texture))->Width(), 128);
  EXPECT_EQ(CGlxTexture::From(static_cast<void**>(texture))->Height(), 64);
  presenter->ReleaseLuckTexture();

  presenter->notifyPlaybackState(3);
  EXPECT_EQ(presenter->GetStatus(), 0);
  const int stopped = source.TimeReads();
  // A format change after the stop must not bring the worker back.
  presenter->notifyPlaybackState(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(source.TimeReads(), stopped);
}

// The frame is an hour ahead: waiting for it would take far longer than this
// guard, which any loaded machine meets.
constexpr double kHangGuardSeconds = 60.0;

TEST_F(PresenterTest, FrameFarAheadDoesNotHoldStopOrDestruction) {
  Start();
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 32, 32);
  ASSERT_TRUE(buffer);
  std::memset(buffer->PlaneData(0), 0x40, static_cast<size_t>(buffer->PlaneStride(0)) * 32);
  // The source takes over the reference from Create, which is why the count at the end is 1 and
  // the test releases nothing itself.
  source.SetPixelBuffer(buffer);
  source.SetSampleTime(3600.0);
  presenter->notifyPlaybackState(0);
  presenter->notifyPlaybackState(1);
  // The frame is counted before its time has come, so this wait ends long before the hour is over.
  // From here on the worker has a far-off frame to wait for.
  ASSERT_TRUE(WaitFor([&] { return presenter->GetFrameNumber() >= 1; }));
  auto start = Clock::now();
  presenter->notifyPlaybackState(2);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kHangGuardSeconds);
  // Playing again puts the worker back into the same wait, so that Release is tried against a
  // running worker and not a paused one.
  presenter->notifyPlaybackState(1);
  ASSERT_TRUE(WaitFor([&] { return presenter->GetFrameNumber() >= 2; }));
  start = Clock::now();
  presenter->Release();
  presenter = nullptr;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), kHangGuardSeconds);
  EXPECT_EQ(buffer->RetainCount(), 1);
}

// Two threads compete for the texture: the render thread locks and binds it in a loop while this
// thread keeps announcing format changes to a playing presenter. The picture itself stays 48 x 48
// throughout.
TEST_F(PresenterTest, RenderThreadAppliesTheTextureWhileFormatsChange) {
  Start();
  SmallPicture(source, 48, 48);
  presenter->notifyPlaybackState(0);
  presenter->notifyPlaybackState(1);
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread render([&] {
    // The render thread samples in the window's context.
    if (!scenegl::MakeCurrent(window->Record())) return;
    while (!stop.load()) {
      presenter->LuckTexture();
      void* texture = nullptr;
      presenter->GetTexture(&texture);
      // GetTexture may answer null, for instance before the first picture is ready; such a round
      // is skipped, not counted as a failure.
      if (texture) {
        CGlxTexture* target = CGlxTexture::From(static_cast<void**>(texture));
        glBindTexture(GL_TEXTURE_2D, target->Name());
        if (target->Width() == 48) ++seen;
        glBindTexture(GL_TEXTURE_2D, 0);
      }
      presenter->ReleaseLuckTexture();
    }
    // An EGL context can be current on one thread at a time. It is let go here so that the main
    // thread can use it again when the presenter and the window are taken down.
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  });
  for (int i = 0; i < 1000; ++i) {
    presenter->notifyPlaybackState(4);
    presenter->notifyPlaybackState(1);
  }
  ASSERT_TRUE(WaitFor([&] { return seen.load() > 0; }));
  // The render thread is joined before playback stops, so nothing is sampling the texture any more
  // when state 3 arrives.
  stop = true;
  render.join();
  presenter->notifyPlaybackState(3);
  // A thousand rounds of states 4 and 1 while playing must all be served by the first worker.
  EXPECT_EQ(presenter->WorkerStarts(), 1);
}

// The webinar viewer's frame source, as the viewer feeds it: the first
// picture is drawn at once (states 0 then 1), as a three-plane copy.
TEST_F(PresenterTest, WebinarViewerSourceFeedsThePresenter) {
  struct Owner : wviewer::VideoSourceOwner {
    float PlaybackTime() override { return 0; }
    void SendEvent(const char*) override {}
    void SendAspectRatio(float) override {}
  } owner;
  auto* viewer = new wviewer::VideoSource(&owner);
  presenter = CreateGLPresenter(viewer);
  // The presenter has its own reference by now, so giving back the one from new leaves the
  // presenter as the holder that keeps the viewer alive.
  viewer->release();
  presenter->Backdoor(0, window->Handle());
  ASSERT_TRUE(presenter->HasContext());

  constexpr int w = 64, h = 32;
  const uint8_t y = 126, u = 200, v = 60;
  auto* picture = new vxrtc::PlatformPixelBuffer(w, h);
  // Filled row by row, as the stride may be larger than the width. The chroma planes are half as
  // large each way, 32 x 16.
  for (int row = 0; row < h; ++row) std::memset(picture->MutableDataY() + row * picture->StrideY(), y, w);
  for (int row = 0; row < h / 2; ++row) {
    std::memset(picture->MutableDataU() + row * picture->StrideU(), u, w / 2);
    std::memset(picture->MutableDataV() + row * picture->StrideV(), v, w / 2);
  }
  viewer->updatePixelBuffer(picture);
  // The test drops its reference at once, so the viewer has to have kept or copied what it still
  // needs.
  picture->Release();
  // The test sends no playback state itself: the update alone must have led the presenter to
  // playing.
  EXPECT_EQ(presenter->GetStatus(), 2);
  EXPECT_EQ(presenter->GetWidth(), w);

  // The three-plane layout smooths the luma before the matrix.
  double t = (y / 255.0 - 16 / 255.0) / (219 / 255.0);
  t = t * t * (3 - 2 * t);
  const double cu = u / 255.0 - 0.5, cv = v / 255.0 - 0.5;
  const double want[3] = {t + 1.28033 * cv, t - 0.21482 * cu - 0.38059 * cv, t + 2.12798 * cu};
  const std::vector<uint8_t> rgba = Image(w, h);
  for (int c = 0; c < 3; ++c) {
    const int expected = static_cast<int>(std::lround(std::min(1.0, std::max(0.0, want[c])) * 255));
    // Looks at row 5, column 7, byte (5 * 64 + 7) * 4 = 1308 onwards. The picture is one flat
    // colour, so a single pixel is enough; the margin of 2 allows for rounding in the shader.
    EXPECT_NEAR(rgba[(5 * w + 7) * 4 + c], expected, 2) << c;
  }
  // Released here and not in TearDown: the viewer points at owner, a local that is gone by the
  // time TearDown runs.
  presenter->Release();
  presenter = nullptr;
}

}  // namespace
}  // namespace scenegl_testing

/*
 * Tests the capture from start to stop against synthetic cameras, along with the parser of their
 * setting, the camera's code band and the background effect. The setting is put in place before
 * the capture starts, since it decides which cameras exist. Pictures and reports reach a
 * CaptureRecorder from another thread, so a test waits for a condition, stops the capture, and
 * then mostly reads the recorder. LineSink counts the log lines written while it exists, which
 * shows choices that have no other visible result.
 */
#include "vxrtc_client/video/video_capture.h"

#include <chrono>
#include <fstream>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vxrtc_client/platform/capture/synthetic_camera.h"
#include "vxrtc_client/platform/capture/v4l2_camera.h"
#include "vxrtc_client/tests/capture_test_support.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/video/background_effect.h"

namespace vxrtc_client {
namespace {

using testing::CaptureRecorder;
using testing::Format;
using testing::ScopedSetting;
using vxrtc::VideoCapture;
using vxrtc::VideoFactory;

// Nanoseconds between pictures: 1000000000 / 30, cut to a whole number.
constexpr int64_t k30fps = 33333333;

// Builds a capture that is not started, with one recorder as state callback, condition callback
// and sink. The recorder is not owned, so tests declare it before the capture and it is destroyed
// after it.
std::unique_ptr<AVFoundationVideoCapture> Capture(int type, const char* name, CaptureRecorder* recorder) {
  std::unique_ptr<AVFoundationVideoCapture> capture(new AVFoundationVideoCapture(nullptr, type, name));
  capture->RegisterCaptureStateChangeCallback(recorder);
  capture->RegisterCaptureDeviceConditionCallback(recorder);
  capture->AddOrUpdateSink(recorder, nullptr);
  return capture;
}

// Looks for the name anywhere in the lines of this process's memory map, so it sees what is loaded
// now and not what was once loaded. If the map cannot be opened the answer is false.
bool LibraryMapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// The setting holds seven entries split by semicolons. The first, second and last are accepted;
// rate=0, format=nv12 and bogus=1 are refused with a line apiece; the empty one between the two
// semicolons is skipped silently. That gives three cameras and three lines.
TEST(SyntheticCameraSetting, ReadsEntriesAndRefusesBadOnes) {
  testing::LineSink lines;
  const auto cameras = ParseSyntheticCameras(
      "id=a,name=Front,format=y420,rate=15,level=30;format=2vuy,error_after=3;rate=0;format=nv12;bogus=1;;id=c");
  ASSERT_EQ(cameras.size(), 3u);
  EXPECT_EQ(cameras[0].id, "a");
  EXPECT_EQ(cameras[0].name, "Front");
  EXPECT_EQ(cameras[0].format, vxrtc::kPixelFormatI420);
  EXPECT_EQ(cameras[0].rate, 15);
  EXPECT_EQ(cameras[0].level, 30);
  // An entry without an id gets one made from its position, counted from 0.
  EXPECT_EQ(cameras[1].id, "synthetic:1");
  EXPECT_EQ(cameras[1].format, vxrtc::kPixelFormat2vuy);
  EXPECT_EQ(cameras[1].errorAfter, 3);
  EXPECT_EQ(cameras[2].id, "c");
  EXPECT_EQ(lines.Count("cannot use"), 3);
  EXPECT_TRUE(ParseSyntheticCameras(nullptr).empty());
}

TEST(VideoCapture, NoCameraFailsToStart) {
  // A real camera would be found and could let Start succeed, so the test makes sense only on a
  // machine without one.
  ASSERT_TRUE(ListV4L2Cameras().empty()) << "this machine has a camera";
  ScopedSetting none(kSyntheticCameraSetting, nullptr);
  EXPECT_TRUE(ListCameras().empty());
  testing::LineSink lines;
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "", &recorder);
  const vxrtc::VideoFormat format = Format(640, 480, k30fps);
  EXPECT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_FAILED);
  // A failed start still announces state 1 and then goes back to state 0. CS_FAILED is the return
  // value of Start only; the capture itself reads as stopped afterwards and can be asked again.
  EXPECT_EQ(recorder.Reports(), (std::vector<std::string>{"state 1", "state 0"}));
  EXPECT_EQ(capture->GetCaptureState(), VideoCapture::CS_STOPPED);
  EXPECT_EQ(lines.Count("No Capture input"), 1);
  int w = -1;
  EXPECT_FALSE(capture->GetInputSize(&w, &w));
}

TEST(VideoCapture, ScreenWithoutDisplayFailsToStart) {
  // The screen capture finds its display through this variable, so clearing it makes the start
  // fail even on a desktop machine.
  ScopedSetting noDisplay("DISPLAY", nullptr);
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kDesktop, "", &recorder);
  EXPECT_TRUE(capture->IsScreencast());
  const vxrtc::VideoFormat format = Format(640, 360, k30fps);
  EXPECT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_FAILED);
  EXPECT_EQ(recorder.Reports(), (std::vector<std::string>{"state 1", "state 0"}));
}

// The number a picture's code band carries: the middle luma of each of its
// 32 blocks, 16 bits and then their inverse; -1 when the two disagree.
int BandNumber(const vxrtc::PlatformPixelBuffer* picture, int row) {
  uint32_t word = 0;
  for (int block = 0; block < 32; ++block) {
    // Blocks are 20 pixels wide, so 32 of them fill a 640 pixel row. The sample is taken in the
    // middle, at columns 10, 30 and so on up to 630, away from the edges between blocks.
    const uint8_t luma = picture->PlaneData(0)[static_cast<size_t>(row) * picture->PlaneStride(0) + block * 20 + 10];
    // The leftmost block becomes the highest bit; a luma above 125 counts as 1.
    word = (word << 1) | (luma > 125 ? 1u : 0u);
  }
  // For 4095 the word is 0x0FFFF000: the upper half is 0x0FFF, and the inverse of the lower half
  // 0xF000 is 0x0FFF too, so the number is accepted. One misread block makes the halves disagree.
  return (word >> 16) == (~word & 0xFFFF) ? static_cast<int>(word >> 16) : -1;
}

// Notes the band number and one pixel above the band for the first 70 pictures. The camera's
// thread writes under the mutex while the test polls Count; the vectors are read directly only
// after the camera has stopped.
class BandRecorder : public CaptureSourceDelegate {
 public:
  void OnPixelBuffer(vxrtc::PlatformPixelBuffer* picture) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The camera goes on until Stop, so later pictures are ignored to keep the count at exactly
    // 70.
    if (numbers.size() < 70) {
      // The band set up below starts at row 60 and is 22 rows high, so row 61 lies inside it and
      // row 59 is the last row of the file's own picture.
      numbers.push_back(BandNumber(picture, 61));
      above.push_back(picture->PlaneData(0)[59 * picture->PlaneStride(0)]);
    }
  }
  void OnRuntimeError() override {}
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers.size();
  }
  std::mutex mutex_;
  std::vector<int> numbers;
  std::vector<int> above;
};

// A file of two frames played with a code band: the numbers go on past the
// file's loop; the rows above the band keep the file's picture.
TEST(SyntheticCamera, CodeBandNumbersDoNotRepeatWithTheFilesLoop) {
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "vxrtc_client_band_" + std::to_string(::getpid()) + ".yuv";
  {
    std::ofstream file(path, std::ios::binary);
    // A planar picture of 640x480 takes 307200 bytes of luma and twice 76800 of chroma, 460800 in
    // all. One value fills it, so the rows above the band are easy to check.
    const std::string frame(640 * 480 * 3 / 2, '\x50');
    file << frame << frame;
  }
  const auto cameras = ParseSyntheticCameras(("format=y420,rate=240,code_band=60:22:4095,file=" + path).c_str());
  ASSERT_EQ(cameras.size(), 1u);
  BandRecorder recorder;
  auto camera = CreateSyntheticCamera(cameras[0]);
  ASSERT_TRUE(camera->Start(CaptureOutputSettings{}, &recorder));
  // Waits up to 60 seconds in steps of 10 ms, and ends as soon as 70 pictures are in.
  for (int i = 0; i < 6000 && recorder.Count() < 70; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  camera->Stop();
  std::remove(path.c_str());
  // Has to be an ASSERT, since the loop below indexes 70 elements.
  ASSERT_EQ(recorder.numbers.size(), 70u);
  for (int i = 0; i < 70; ++i) {
    // The numbers run from 4095 to 4164 while the two-frame file is played 35 times. The first
    // step, 0x0FFF to 0x1000, already changes 13 bits.
    EXPECT_EQ(recorder.numbers[i], 4095 + i) << i;
    EXPECT_EQ(recorder.above[i], 0x50) << i;
  }
  testing::LineSink lines;
  // Refused in turn: a band without its third value, one whose rows 470 to 491 run past the 480 of
  // the picture, and one whose first number does not fit in 16 bits.
  EXPECT_TRUE(ParseSyntheticCameras("code_band=60:22;code_band=470:22:1;code_band=0:8:65536").empty());
  EXPECT_EQ(lines.Count("cannot use"), 3);
}

// '2vuy' pictures reach the sink as 'y420'; the first picture after a start
// is dropped unless the interval is 0; condition 13 once per start.
TEST(VideoCapture, SyntheticCameraDeliversPlanarPictures) {
  ScopedSetting camera(kSyntheticCameraSetting, "id=cam,format=2vuy,rate=60,level=90");
  ASSERT_EQ(ListCameras().size(), 1u);
  EXPECT_EQ(ListCameras()[0].uniqueId, "cam");
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "cam", &recorder);
  // Both passes use the same capture, so the second also covers a restart. The list needs one
  // element type, hence the int64_t{0}.
  for (int64_t interval : {k30fps, int64_t{0}}) {
    // Without this the reports of the second pass would follow those of the first and the exact
    // comparison would fail.
    recorder.Clear();
    const vxrtc::VideoFormat format = Format(640, 480, interval);
    ASSERT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_RUNNING);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.size() >= 5; }));
    int w = 0, h = 0;
    EXPECT_TRUE(capture->GetInputSize(&w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    capture->Stop();
    const auto& first = recorder.pictures.front();
    EXPECT_EQ(first.format, vxrtc::kPixelFormatI420);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first.luma0, 90);
    // The frame number the camera writes into pixel (1, 0). Frames the
    // camera makes before the capture is marked running are lost, as many
    // as a busy machine lets it make meanwhile.
    const int expected = interval ? 1 : 0;
    EXPECT_GE(first.luma1, expected) << "interval " << interval;
    if (!interval) {
      // Without a rate limit every picture after the first reaches the sink.
      for (size_t i = 1; i < recorder.pictures.size(); ++i) {
        // luma1 is a byte and wraps, so the sum is cut to a byte as well: after 255 comes 0.
        EXPECT_EQ(static_cast<uint8_t>(first.luma1 + i), recorder.pictures[i].luma1) << i;
      }
    }
    EXPECT_EQ(recorder.Reports(),
              (std::vector<std::string>{"state 1", "condition 0", "state 2", "condition 13", "state 0"}));
  }
}

// The camera gives 640x480 and the wish is 1280x720. The picture is not enlarged: the full width
// is kept and the height becomes 640 * 720 / 1280 = 360.
TEST(VideoCapture, WiderWishIsCroppedToItsAspect) {
  ScopedSetting camera(kSyntheticCameraSetting, "format=y420,rate=60");
  testing::LineSink lines;
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "", &recorder);
  const vxrtc::VideoFormat format = Format(1280, 720, 0);
  ASSERT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.size() >= 3; }));
  capture->Stop();
  EXPECT_EQ(recorder.pictures[0].width, 640);
  EXPECT_EQ(recorder.pictures[0].height, 360);
  EXPECT_GE(lines.Count("The crop size is larger than the input pixelbuffer size"), 3);
}

TEST(VideoCapture, DeviceErrorThenDefaultCamera) {
  // The two levels tell the cameras apart: luma 50 means the default camera and 200 the failing
  // one.
  ScopedSetting camera(kSyntheticCameraSetting, "id=default,format=y420,level=50;id=failing,format=y420,level=200,error_after=3");
  testing::LineSink lines;
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "failing", &recorder);
  const vxrtc::VideoFormat format = Format(640, 480, 0);
  ASSERT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] {
    for (const auto& e : recorder.events) {
      if (e == "condition 5") return true;
    }
    return false;
  }));
  // A device error is reported but does not stop the capture; it counts as running until Stop is
  // called.
  EXPECT_EQ(capture->GetCaptureState(), VideoCapture::CS_RUNNING);
  // Nothing after the error (a frame sent before Start marked the capture
  // running is dropped, so a loaded machine may see one fewer).
  ASSERT_GE(recorder.FrameCount(), 2u);
  ASSERT_LE(recorder.FrameCount(), 3u);
  EXPECT_EQ(recorder.pictures[0].luma0, 200);
  // The line follows the condition callback on the capture thread.
  for (int i = 0; i < 2000 && lines.Count("Capture video error%") < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lines.Count("Capture video error%"), 1);
  capture->Stop();
  recorder.Clear();
  // The same capture, built for the failing camera, now opens the default one: after the error the
  // second start no longer asks for the failed device.
  ASSERT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.pictures.empty(); }));
  capture->Stop();
  EXPECT_EQ(recorder.pictures[0].luma0, 50);
}

TEST(VideoCapture, SelectCapturerSwitchesARunningCamera) {
  ScopedSetting camera(kSyntheticCameraSetting, "id=a,format=y420,level=50;id=b,format=y420,level=200");
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "a", &recorder);
  const vxrtc::VideoFormat format = Format(640, 480, 0);
  ASSERT_EQ(capture->Start(nullptr, &format), VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.pictures.empty(); }));
  EXPECT_TRUE(capture->SelectCapturer("b", nullptr));
  // The wait above has already seen a picture, so back() is never called on an empty list.
  // Pictures from the old camera may still come first, hence the wait for the new level.
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.back().luma0 == 200; }));
  capture->Stop();
}

TEST(VideoCapture, EngineQueriesLeaveOutputsAlone) {
  CaptureRecorder recorder;
  auto capture = Capture(VideoFactory::kCamera, "", &recorder);
  vxrtc::VideoFormat formats[1];
  // The 7 here and the 9 below are marker values: the queries return true but must leave both as
  // they are.
  formats[0].width = 7;
  uint32_t count = 9;
  EXPECT_TRUE(capture->GetSupportedFormats(formats, &count));
  EXPECT_TRUE(capture->GetBestCaptureFormat(&formats[0], &formats[0]));
  EXPECT_TRUE(capture->GetPreferredFourccs(&count, &count));
  EXPECT_EQ(formats[0].width, 7);
  EXPECT_EQ(count, 9u);
  EXPECT_STREQ(capture->GetId(), "");
  EXPECT_FALSE(capture->ApplyRotation());
  EXPECT_FALSE(capture->IsScreencast());
  const vxrtc::VideoFormat wish = Format(320, 240, 66666667);
  testing::LineSink lines;
  EXPECT_TRUE(capture->ChangePrefer(&wish));
  // 1000000000 / 66666667 is a hair under 15, and the line still has to say 15.
  EXPECT_EQ(lines.Count("Prefer capture fps = 15"), 1);
  EXPECT_TRUE(capture->ChangePrefer(&wish));
  // The same wish a second time writes no new line, so the count stays at 1.
  EXPECT_EQ(lines.Count("Prefer capture fps"), 1);
  EXPECT_EQ(capture->GetCaptureFormat()->width, 320);
}

// The blur library is loaded while a mode is set and leaves at mode 0; a
// missing image falls back to blur.
TEST(BackgroundEffect, LoadsAndUnloadsTheBlurLibrary) {
  testing::LineSink lines;
  BackgroundEffect effect;
  // Nothing may have loaded the library before, or the checks for unloading further down would
  // prove nothing.
  EXPECT_FALSE(LibraryMapped("libvxblur.so"));
  effect.SetVirtualBK(BackgroundEffect::kImage, "/nonexistent/picture.png");
  // The mode and path read back are those in effect, not those asked for: the image mode has
  // become blur and the path is empty.
  EXPECT_EQ(effect.mode(), BackgroundEffect::kBlur);
  EXPECT_EQ(effect.path(), "");
  EXPECT_EQ(lines.Count("[SetVirtualBK] path = /nonexistent/picture.png is broken."), 1);
  EXPECT_TRUE(LibraryMapped("libvxblur.so"));
  vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 64, 48);
  vxrtc::PlatformPixelBuffer* result = nullptr;
  EXPECT_TRUE(effect.Apply(picture, &result));
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, picture);
  EXPECT_EQ(result->format(), vxrtc::kPixelFormatI420);
  // Apply hands over a picture of its own with a reference for the caller, so the result and the
  // input are released separately.
  result->Release();
  effect.SetVirtualBK(BackgroundEffect::kNone, "anything");
  EXPECT_FALSE(LibraryMapped("libvxblur.so"));
  // Without a mode Apply returns false. Only that return value counts here, since the picture
  // result pointed to has been given back.
  EXPECT_FALSE(effect.Apply(picture, &result));
  picture->Release();
  // An empty path gets a different line from a file that cannot be read, but ends in blur as well.
  effect.SetVirtualBK(BackgroundEffect::kImage, "");
  EXPECT_EQ(lines.Count("[SetVirtualBK] path =  isn't exist."), 1);
  EXPECT_EQ(effect.mode(), BackgroundEffect::kBlur);
  // Blur is on again at this point, so Release has to unload the library without a call for mode 0
  // first.
  effect.Release();
  EXPECT_FALSE(LibraryMapped("libvxblur.so"));
}

}  // namespace
}  // namespace vxrtc_client

// The V4L2 layer against a stand-in node linked into this program in place
// of libv4l2's entry points (no camera and no loopback module here).
#include <memory>

#include <gtest/gtest.h>

#include "testing/v4l2_blur/v4l2_standin.h"
#include "vxrtc_client/platform/capture/synthetic_camera.h"
#include "vxrtc_client/platform/capture/v4l2_camera.h"
#include "vxrtc_client/tests/capture_test_support.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/video/video_capture.h"

namespace vxrtc_client {
namespace {

using testing::CaptureRecorder;

class V4L2Camera : public ::testing::Test {
 protected:
  void TearDown() override {
    // The locals of a test body are destroyed before TearDown runs, so a capture or camera
    // declared there has already let go of the node when this check is made.
    EXPECT_TRUE(v4l2_standin::AllReleased());
    v4l2_standin::Install(nullptr, -1);
  }
  testing::ScopedSetting m_noSynthetic{kSyntheticCameraSetting, nullptr};
};

TEST_F(V4L2Camera, ListsCardAndBusInfo) {
  v4l2_standin::Install("/dev/video0", -1);
  const auto cameras = ListCameras();
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].name, v4l2_standin::kCard);
  EXPECT_EQ(cameras[0].uniqueId, v4l2_standin::kBusInfo);
}

// The node's own YUYV counts as YUV, so the capture asks for YU12.
TEST_F(V4L2Camera, CapturesPlanarPictures) {
  v4l2_standin::Install("/dev/video0", -1);
  testing::LineSink lines;
  CaptureRecorder recorder;
  AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kCamera, v4l2_standin::kBusInfo);
  capture.RegisterCaptureStateChangeCallback(&recorder);
  capture.RegisterCaptureDeviceConditionCallback(&recorder);
  capture.AddOrUpdateSink(&recorder, nullptr);
  // The interval is in nanoseconds, here about 30 pictures a second. It is not 0, which is why the
  // first picture is dropped and luma1 starts at 1 below.
  const vxrtc::VideoFormat format = testing::Format(640, 480, 33333333);
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.size() >= 3; }));
  capture.Stop();
  EXPECT_EQ(lines.Count("current device name : standin:usb-1"), 1);
  // The number is the four letters read as one big-endian word: 'y' 'u' 'v' 's' is 0x79757673, or
  // 2037741171.
  EXPECT_EQ(lines.Count("support format : 2037741171, yuvs"), 1);
  EXPECT_EQ(lines.Count("m_default_format_yuv : 1"), 1);
  const auto& first = recorder.pictures.front();
  EXPECT_EQ(first.format, vxrtc::kPixelFormatI420);
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 480);
  EXPECT_EQ(first.luma0, 120);
  // The first picture after the start was dropped.
  EXPECT_EQ(first.luma1, 1);
  // The exact order matters: condition 0 falls between state 1 and state 2, and condition 13 comes
  // once although at least three pictures arrived.
  EXPECT_EQ(recorder.Reports(),
            (std::vector<std::string>{"state 1", "condition 0", "state 2", "condition 13", "state 0"}));
}

TEST_F(V4L2Camera, FailingDequeueIsARuntimeError) {
  // The 3 makes the node fail after three pictures have been dequeued.
  v4l2_standin::Install("/dev/video0", 3);
  testing::LineSink lines;
  CaptureRecorder recorder;
  AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kCamera, "");
  capture.RegisterCaptureDeviceConditionCallback(&recorder);
  capture.AddOrUpdateSink(&recorder, nullptr);
  // With interval 0 no first picture is dropped, so the three pictures dequeued before the failure
  // are the three counted at the end.
  const vxrtc::VideoFormat format = testing::Format(640, 480, 0);
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] {
    for (const auto& e : recorder.events) {
      if (e == "condition 5") return true;
    }
    return false;
  }));
  capture.Stop();
  EXPECT_EQ(recorder.FrameCount(), 3u);
  EXPECT_EQ(lines.Count("dequeue failed: Input/output error"), 1);
}

TEST_F(V4L2Camera, PackedPicturesWhenTheCameraIsNotYuv) {
  // Asked for UYVY directly by the layer: what a non-YUV camera gets.
  v4l2_standin::Install("/dev/video0", -1);
  const auto nodes = ListV4L2Cameras();
  ASSERT_EQ(nodes.size(), 1u);
  // Collects formats on the thread that delivers them while the test waits on the condition
  // variable; the mutex guards the vector between the two.
  struct Sink : CaptureSourceDelegate {
    void OnPixelBuffer(vxrtc::PlatformPixelBuffer* picture) override {
      std::lock_guard<std::mutex> lock(m);
      formats.push_back(picture->format());
      done.notify_all();
    }
    void OnRuntimeError() override {}
    std::mutex m;
    std::condition_variable done;
    std::vector<uint32_t> formats;
  } sink;
  // Declared after the sink, so it is destroyed first, also when a failed ASSERT leaves the test
  // early with the camera still running.
  std::unique_ptr<CaptureSource> camera = CreateV4L2Camera(nodes[0]);
  CaptureOutputSettings settings;
  settings.pixelFormat = vxrtc::kPixelFormat2vuy;
  settings.width = 640;
  settings.height = 480;
  ASSERT_TRUE(camera->Start(settings, &sink));
  {
    // The lock ends with this block, before Stop, because a delivery still under way needs the
    // same mutex to finish.
    std::unique_lock<std::mutex> lock(sink.m);
    ASSERT_TRUE(sink.done.wait_for(lock, std::chrono::seconds(20), [&] { return sink.formats.size() >= 2; }));
  }
  camera->Stop();
  EXPECT_EQ(sink.formats[0], vxrtc::kPixelFormat2vuy);
}

}  // namespace
}  // namespace vxrtc_client

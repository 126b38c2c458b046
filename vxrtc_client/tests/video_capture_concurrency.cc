/*
 * Makes sink removal, stopping and format changes collide with picture delivery, using a synthetic
 * camera that runs at 120 pictures a second. Pictures arrive on a thread other than the test's, so
 * the tests steer that thread through the recorder's onFrame hook, or simply call the capture
 * while it delivers. The hook is set before the recorder is added as a sink and the capture
 * started. Recorders and flags are declared before the capture, so they outlive it.
 */
#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "vxrtc_client/platform/capture/synthetic_camera.h"
#include "vxrtc_client/tests/capture_test_support.h"
#include "vxrtc_client/video/video_capture.h"

namespace vxrtc_client {
namespace {

using testing::CaptureRecorder;
using testing::ScopedSetting;

// RemoveSink returns only once the picture in delivery has left the sink:
// no call reaches the sink afterwards.
TEST(VideoCaptureConcurrency, RemoveSinkWaitsForTheFrameInDelivery) {
  ScopedSetting camera(kSyntheticCameraSetting, "format=2vuy,rate=120");
  CaptureRecorder recorder;
  std::atomic<bool> removed{false};
  std::atomic<int> afterRemoval{0};
  std::promise<void> inside;
  std::promise<void> releasePromise;
  std::shared_future<void> go = releasePromise.get_future().share();
  std::atomic<bool> first{true};
  recorder.onFrame = [&](const vxrtc::VideoFrame*) {
    // The flag is set only after RemoveSink has returned, so a call that sees it set came too late
    // and is counted.
    if (removed) ++afterRemoval;
    // Lets just one picture block here. Later pictures pass through, and a second set_value on the
    // same promise would throw.
    if (first.exchange(false)) {
      inside.set_value();
      go.wait();
    }
  };
  AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kCamera, "");
  capture.AddOrUpdateSink(&recorder, nullptr);
  const vxrtc::VideoFormat format = testing::Format(640, 480, 0);
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  // The removal may start only when a picture is known to be inside the sink; otherwise it could
  // finish at once and the timeout check below would fail.
  inside.get_future().wait();
  // The async policy is needed: a deferred task would not start until removal.wait(), and wait_for
  // would report deferred instead of timeout.
  auto removal = std::async(std::launch::async, [&] {
    capture.RemoveSink(&recorder);
    removed = true;
  });
  // Still inside the sink: the removal cannot have finished.
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Must come before removal.wait(), because the removal is waiting for the picture that this lets
  // go.
  releasePromise.set_value();
  removal.wait();
  capture.Stop();
  EXPECT_EQ(afterRemoval.load(), 0);
}

// Stopping or destroying a capturer from its own sink neither hangs nor
// touches freed memory.
TEST(VideoCaptureConcurrency, StopFromTheSink) {
  ScopedSetting camera(kSyntheticCameraSetting, "format=y420,rate=120");
  CaptureRecorder recorder;
  AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kCamera, "");
  std::atomic<bool> stopInSink{true};
  recorder.onFrame = [&](const vxrtc::VideoFrame*) {
    // The exchange allows one stop only, so the second run further down is not stopped by its own
    // first picture.
    if (stopInSink.exchange(false)) capture.Stop();
  };
  capture.RegisterCaptureStateChangeCallback(&recorder);
  capture.AddOrUpdateSink(&recorder, nullptr);
  const vxrtc::VideoFormat format = testing::Format(640, 480, 0);
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  // The stop happens on the delivering thread, so this thread learns of it from the reported
  // state.
  ASSERT_TRUE(recorder.WaitFor([&] {
    for (const auto& e : recorder.events) {
      if (e == "state 0") return true;
    }
    return false;
  }));
  // Started again from this thread: the stopped source is freed here.
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.size() >= 3; }));
  capture.Stop();
}

// Format changes from the engine while pictures flow.
TEST(VideoCaptureConcurrency, ChangePreferWhileRunning) {
  ScopedSetting camera(kSyntheticCameraSetting, "format=2vuy,rate=120");
  CaptureRecorder recorder;
  AVFoundationVideoCapture capture(nullptr, vxrtc::VideoFactory::kCamera, "");
  capture.AddOrUpdateSink(&recorder, nullptr);
  const vxrtc::VideoFormat format = testing::Format(640, 480, 0);
  ASSERT_EQ(capture.Start(nullptr, &format), vxrtc::VideoCapture::CS_RUNNING);
  for (int i = 0; i < 200; ++i) {
    // Gives four different wishes in a cycle of six: i = 0 asks for 640x360 at 8333333 ns (120 a
    // second), i = 1 for 320x240 with no limit, i = 2 for 640x360 with no limit, i = 3 for 320x240
    // at 8333333 ns.
    const vxrtc::VideoFormat wish = testing::Format(i % 2 ? 320 : 640, i % 2 ? 240 : 360, i % 3 ? 0 : 8333333);
    capture.ChangePrefer(&wish);
    capture.GetCaptureState();
  }
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pictures.size() >= 3; }));
  capture.Stop();
}

}  // namespace
}  // namespace vxrtc_client

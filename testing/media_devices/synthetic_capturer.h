// A camera/desktop capturer for the engine's tests: I420 pictures with a
// moving pattern at the started format's size and frame rate, delivered on
// its own thread. Frames carry a render time on an exact timeline
// (start + the sum of the intervals), so their timestamps do not depend on load.
#ifndef TESTING_MEDIA_DEVICES_SYNTHETIC_CAPTURER_H_
#define TESTING_MEDIA_DEVICES_SYNTHETIC_CAPTURER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vxrtc/api/video_device.h"

namespace vx_testing {

class I420Buffer;

class SyntheticCapturer : public vxrtc::VideoCapture {
 public:
  // Picture number n at a size, with one reference for the caller.
  using Painter = std::function<I420Buffer*(int width, int height, uint32_t n)>;

  // Without a thread, frames go out only through DeliverFrame. Without a
  // painter, pictures are a moving gradient with noise.
  explicit SyntheticCapturer(bool own_thread = true, Painter painter = nullptr)
      : own_thread_(own_thread), painter_(std::move(painter)) {}
  ~SyntheticCapturer() override;
  SyntheticCapturer(const SyntheticCapturer&) = delete;
  SyntheticCapturer& operator=(const SyntheticCapturer&) = delete;

  // Sends one frame of the current size to the sink; render time in ms
  // (0: the next point of the timeline).
  void DeliverFrame(int64_t render_time_ms = 0);

  bool SelectCapturer(const char* unique_name, void* window) override;
  void RegisterCaptureStateChangeCallback(VideoCaptureStateChangeCallback* callback) override;
  void RegisterCaptureDeviceConditionCallback(VideoCaptureDeviceConditionCallback* callback) override;
  const char* GetId() override { return "synthetic"; }
  bool GetSupportedFormats(vxrtc::VideoFormat* formats, uint32_t* count) const override;
  bool GetBestCaptureFormat(const vxrtc::VideoFormat* desired, vxrtc::VideoFormat* best) override;
  CaptureState Start(const vxrtc::VideoFormat* capture_format, const vxrtc::VideoFormat* desired) override;
  bool ChangePrefer(const vxrtc::VideoFormat* preferred) override;
  const vxrtc::VideoFormat* GetCaptureFormat() const override { return &format_; }
  void Stop() override;
  bool IsRunning() override { return running_; }
  CaptureState GetCaptureState() const override { return running_ ? CS_RUNNING : CS_STOPPED; }
  bool ApplyRotation() override { return false; }
  bool IsScreencast() const override { return false; }
  bool GetInputSize(int* width, int* height) override;
  void AddOrUpdateSink(vxrtc::VideoSinkInterface* sink, const vxrtc::VideoSinkWants* wants) override;
  void RemoveSink(vxrtc::VideoSinkInterface* sink) override;
  bool GetPreferredFourccs(uint32_t* fourccs, uint32_t* count) override;
  void SetVirtualBK(int state, const char* path) override;

  void RaiseCondition(CaptureDeviceCondition condition, void* data);

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> delivered{0};
  std::vector<vxrtc::VideoFormat> preferences();
  std::string selected();
  int virtual_bk_mode() { return virtual_bk_mode_; }

 private:
  void Loop();

  const bool own_thread_;
  const Painter painter_;
  std::mutex mutex_;  // format, sink, timeline, records
  std::condition_variable wake_;
  vxrtc::VideoFormat format_;
  vxrtc::VideoSinkInterface* sink_ = nullptr;
  VideoCaptureDeviceConditionCallback* condition_callback_ = nullptr;
  std::mutex delivery_mutex_;  // one delivery at a time; RemoveSink waits for it
  std::atomic<bool> running_{false};
  std::thread thread_;
  int64_t timeline_ns_ = 0;
  int64_t timeline_base_ms_ = 1000;
  uint32_t frame_number_ = 0;
  std::vector<vxrtc::VideoFormat> preferences_;
  std::string selected_;
  std::atomic<int> virtual_bk_mode_{-1};
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_SYNTHETIC_CAPTURER_H_

// Devices of the local video path for the engine's tests: the synthetic
// capturer, the libx264 encoder and a preview renderer that only counts.
#ifndef TESTING_MEDIA_DEVICES_LOCAL_VIDEO_FACTORY_H_
#define TESTING_MEDIA_DEVICES_LOCAL_VIDEO_FACTORY_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "testing/media_devices/test_device_factories.h"

namespace vx_testing {

// Shows nothing; counts frames. While held, OnFrame waits for Release, so a
// test can keep the caller's thread inside it.
class NullRenderer : public vxrtc::VideoRenderer {
 public:
  void OnFrame(const vxrtc::VideoFrame*) override {
    ++entered;
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait(lock, [&] { return !held_; });
    ++frames;
  }
  bool Flush() override { return true; }
  void Enable(bool enable) override { enabled = enable; }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    gate_.notify_all();
  }
  std::atomic<int> entered{0};
  std::atomic<int> frames{0};
  std::atomic<bool> enabled{true};

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool held_ = false;
};

// Hands out the given capturer and encoder (not owned) and a NullRenderer
// of its own; records what it was asked for.
class LocalVideoFactory : public TestVideoFactory {
 public:
  LocalVideoFactory(vxrtc::VideoCapture* capturer, vxrtc::VideoEncoder* encoder)
      : capturer_(capturer), encoder_(encoder) {}

  bool CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* name, VideoRendererType type) override;
  bool ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) override;
  bool CreateVideoCapture(vxrtc::VideoCapture** out, const char* stream_id, VideoCapturerType type,
                          const char* unique_name, void* window, uint32_t width, uint32_t height) override;
  bool ReleaseVideoCapture(vxrtc::VideoCapture* capture) override;
  bool CreateVideoEncoder(vxrtc::VideoEncoder** out, const char* name, VideoEncoderType type) override;
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) override;

  NullRenderer renderer;
  std::atomic<int> capture_width{0};
  std::atomic<int> capture_height{0};
  std::atomic<int> encoder_type{-1};
  std::atomic<int> released{0};

 private:
  vxrtc::VideoCapture* capturer_;
  vxrtc::VideoEncoder* encoder_;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_LOCAL_VIDEO_FACTORY_H_

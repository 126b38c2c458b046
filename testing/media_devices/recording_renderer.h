// A remote-video renderer for tests: remembers what each frame it was shown
// looked like and, when given a path, appends its pixels (packed I420, as
// ffmpeg's rawvideo yuv420p) to that file.
#ifndef TESTING_MEDIA_DEVICES_RECORDING_RENDERER_H_
#define TESTING_MEDIA_DEVICES_RECORDING_RENDERER_H_

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc/api/video_device.h"

namespace vx_testing {

class RecordingRenderer : public vxrtc::VideoRenderer {
 public:
  struct Frame {
    int width = 0;
    int height = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t user_id = 0;
    vxrtc::FrameDeviceType device_type = vxrtc::kFrameDeviceLocal;
    // Every luma sample 16 and every chroma sample 128.
    bool black = false;
    // Monotonic milliseconds at which the frame was shown.
    int64_t arrival_ms = 0;
  };

  explicit RecordingRenderer(const std::string& raw_path = std::string());
  ~RecordingRenderer() override;
  RecordingRenderer(const RecordingRenderer&) = delete;
  RecordingRenderer& operator=(const RecordingRenderer&) = delete;

  void OnFrame(const vxrtc::VideoFrame* frame) override;
  bool Flush() override;
  void Enable(bool enable) override;

  // True once at least `count` frames were shown; false after timeout_ms.
  bool WaitForFrames(size_t count, int timeout_ms);
  std::vector<Frame> frames();
  size_t frame_count();
  int flush_calls();

 private:
  std::mutex mutex_;
  std::condition_variable shown_;
  std::vector<Frame> frames_;
  FILE* raw_ = nullptr;
  int flush_calls_ = 0;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_RECORDING_RENDERER_H_

#include "testing/media_devices/synthetic_capturer.h"

#include <chrono>
#include <vector>

#include "testing/media_devices/i420_frame.h"

namespace vx_testing {

namespace {

// A frame whose render time follows the capturer's timeline.
class TimedFrame : public I420VideoFrame {
 public:
  TimedFrame(I420Buffer* buffer, int64_t render_ms)
      : I420VideoFrame(buffer, 0, 0, vxrtc::kFrameDeviceLocal), render_ms_(render_ms) {}
  int64_t render_time_ms() const override { return render_ms_; }

 private:
  int64_t render_ms_;
};

I420Buffer* MakePicture(int width, int height, uint32_t n) {
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(width) * height);
  std::vector<uint8_t> u(static_cast<size_t>(cw) * ch, 128);
  std::vector<uint8_t> v(static_cast<size_t>(cw) * ch, 128);
  // A moving gradient with noise, so the encoder has to spend its rate.
  uint32_t seed = 2463534242u + n;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      y[static_cast<size_t>(r) * width + c] = static_cast<uint8_t>(((r + c + 4 * n) & 0xBF) + (seed & 0x3F));
    }
  }
  for (int i = 0; i < cw * ch; ++i) u[i] = static_cast<uint8_t>(96 + (n % 64));
  return I420Buffer::Copy(width, height, y.data(), width, u.data(), cw, v.data(), cw);
}

}  // namespace

SyntheticCapturer::~SyntheticCapturer() { Stop(); }

bool SyntheticCapturer::SelectCapturer(const char* unique_name, void*) {
  std::lock_guard<std::mutex> lock(mutex_);
  selected_ = unique_name ? unique_name : "";
  return true;
}

void SyntheticCapturer::RegisterCaptureStateChangeCallback(VideoCaptureStateChangeCallback*) {}

void SyntheticCapturer::RegisterCaptureDeviceConditionCallback(VideoCaptureDeviceConditionCallback* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  condition_callback_ = callback;
}

bool SyntheticCapturer::GetSupportedFormats(vxrtc::VideoFormat*, uint32_t* count) const {
  if (count) *count = 0;
  return true;
}

bool SyntheticCapturer::GetBestCaptureFormat(const vxrtc::VideoFormat* desired, vxrtc::VideoFormat* best) {
  if (desired == nullptr || best == nullptr) return false;
  *best = *desired;
  if (best->width <= 0 || best->height <= 0) {
    best->width = 640;
    best->height = 360;
  }
  return true;
}

vxrtc::VideoCapture::CaptureState SyntheticCapturer::Start(const vxrtc::VideoFormat* capture_format,
                                                    const vxrtc::VideoFormat* desired) {
  if (capture_format == nullptr) return CS_FAILED;
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = *capture_format;
    if (desired != nullptr && desired->interval > 0) format_.interval = desired->interval;
    if (format_.interval <= 0) format_.interval = 41666667;
  }
  ++starts;
  running_ = true;
  if (own_thread_) thread_ = std::thread(&SyntheticCapturer::Loop, this);
  return CS_RUNNING;
}

bool SyntheticCapturer::ChangePrefer(const vxrtc::VideoFormat* preferred) {
  if (preferred == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  preferences_.push_back(*preferred);
  if (preferred->interval > 0) format_.interval = preferred->interval;
  return true;
}

void SyntheticCapturer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  ++stops;
}

bool SyntheticCapturer::GetInputSize(int* width, int* height) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (width) *width = format_.width;
  if (height) *height = format_.height;
  return true;
}

void SyntheticCapturer::AddOrUpdateSink(vxrtc::VideoSinkInterface* sink, const vxrtc::VideoSinkWants*) {
  std::lock_guard<std::mutex> delivery(delivery_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = sink;
}

void SyntheticCapturer::RemoveSink(vxrtc::VideoSinkInterface* sink) {
  std::lock_guard<std::mutex> delivery(delivery_mutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ == sink) sink_ = nullptr;
}

bool SyntheticCapturer::GetPreferredFourccs(uint32_t*, uint32_t* count) {
  if (count) *count = 0;
  return true;
}

void SyntheticCapturer::SetVirtualBK(int state, const char*) { virtual_bk_mode_ = state; }

void SyntheticCapturer::RaiseCondition(CaptureDeviceCondition condition, void* data) {
  VideoCaptureDeviceConditionCallback* callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = condition_callback_;
  }
  if (callback) callback->OnDeviceConditionChange(condition, data);
}

std::vector<vxrtc::VideoFormat> SyntheticCapturer::preferences() {
  std::lock_guard<std::mutex> lock(mutex_);
  return preferences_;
}

std::string SyntheticCapturer::selected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_;
}

void SyntheticCapturer::DeliverFrame(int64_t render_time_ms) {
  std::lock_guard<std::mutex> delivery(delivery_mutex_);
  vxrtc::VideoSinkInterface* sink;
  int width, height;
  uint32_t n;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_;
    width = format_.width > 0 ? format_.width : 640;
    height = format_.height > 0 ? format_.height : 360;
    n = frame_number_++;
    if (render_time_ms == 0) {
      render_time_ms = timeline_base_ms_ + timeline_ns_ / 1000000;
      timeline_ns_ += format_.interval > 0 ? format_.interval : 41666667;
    }
  }
  if (sink == nullptr) return;
  I420Buffer* buffer = painter_ ? painter_(width, height, n) : MakePicture(width, height, n);
  TimedFrame frame(buffer, render_time_ms);  // takes the buffer's reference
  sink->OnFrame(&frame);
  ++delivered;
}

void SyntheticCapturer::Loop() {
  auto next = std::chrono::steady_clock::now();
  while (running_) {
    DeliverFrame();
    int64_t interval;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      interval = format_.interval;
    }
    next += std::chrono::nanoseconds(interval);
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, next, [&] { return !running_; });
  }
}

}  // namespace vx_testing

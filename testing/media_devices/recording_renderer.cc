#include "testing/media_devices/recording_renderer.h"

#include <chrono>

namespace vx_testing {

namespace {

bool PlaneIs(const uint8_t* data, int stride, int width, int height, uint8_t value) {
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      if (data[row * stride + col] != value) return false;
    }
  }
  return true;
}

void WritePlane(FILE* file, const uint8_t* data, int stride, int width, int height) {
  for (int row = 0; row < height; ++row) fwrite(data + row * stride, 1, width, file);
}

}  // namespace

RecordingRenderer::RecordingRenderer(const std::string& raw_path) {
  if (!raw_path.empty()) raw_ = fopen(raw_path.c_str(), "wb");
}

RecordingRenderer::~RecordingRenderer() {
  if (raw_) fclose(raw_);
}

void RecordingRenderer::OnFrame(const vxrtc::VideoFrame* frame) {
  if (frame == nullptr || frame->DataY() == nullptr) return;
  Frame record;
  record.arrival_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  record.width = frame->width();
  record.height = frame->height();
  record.rtp_timestamp = frame->timestamp();
  record.user_id = frame->userId();
  record.device_type = frame->frameDeviceType();
  const int cw = (record.width + 1) / 2;
  const int ch = (record.height + 1) / 2;
  record.black = PlaneIs(frame->DataY(), frame->StrideY(), record.width, record.height, 16) &&
                 PlaneIs(frame->DataU(), frame->StrideU(), cw, ch, 128) &&
                 PlaneIs(frame->DataV(), frame->StrideV(), cw, ch, 128);
  std::lock_guard<std::mutex> lock(mutex_);
  if (raw_) {
    WritePlane(raw_, frame->DataY(), frame->StrideY(), record.width, record.height);
    WritePlane(raw_, frame->DataU(), frame->StrideU(), cw, ch);
    WritePlane(raw_, frame->DataV(), frame->StrideV(), cw, ch);
    fflush(raw_);
  }
  frames_.push_back(record);
  shown_.notify_all();
}

bool RecordingRenderer::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++flush_calls_;
  return true;
}

void RecordingRenderer::Enable(bool /*enable*/) {}

bool RecordingRenderer::WaitForFrames(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return shown_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return frames_.size() >= count; });
}

std::vector<RecordingRenderer::Frame> RecordingRenderer::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

size_t RecordingRenderer::frame_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

int RecordingRenderer::flush_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flush_calls_;
}

}  // namespace vx_testing

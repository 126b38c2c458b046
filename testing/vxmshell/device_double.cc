// Media device library double: the two factories the shell creates, a video
// factory that renders frames to the shell's sink from its own threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "testing/vxmshell/double_trace.h"
#include "vxrtc/api/video_frame.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace {

// An I420 picture whose rows are |pad| bytes longer than the picture.
class PaddedBuffer : public vxrtc::VideoFrameBuffer {
 public:
  PaddedBuffer(int width, int height, int pad)
      : m_width(width), m_height(height), m_strideY(width + pad), m_strideC((width + 1) / 2 + pad),
        m_pixels(m_strideY * height + 2 * m_strideC * ((height + 1) / 2), 0xEE) {}
  // Fills the planes from a packed yuv420p picture.
  void Fill(const unsigned char* packed) {
    const int cw = (m_width + 1) / 2, ch = (m_height + 1) / 2;
    for (int row = 0; row < m_height; ++row) memcpy(Y() + row * m_strideY, packed + row * m_width, m_width);
    const unsigned char* u = packed + m_width * m_height;
    const unsigned char* v = u + cw * ch;
    for (int row = 0; row < ch; ++row) {
      memcpy(U() + row * m_strideC, u + row * cw, cw);
      memcpy(V() + row * m_strideC, v + row * cw, cw);
    }
  }
  int AddRef() const override { return ++m_refs; }
  int Release() const override {
    int left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  int width() const override { return m_width; }
  int height() const override { return m_height; }
  const uint8_t* DataY() const override { return m_pixels.data(); }
  const uint8_t* DataU() const override { return DataY() + m_strideY * m_height; }
  const uint8_t* DataV() const override { return DataU() + m_strideC * ((m_height + 1) / 2); }
  int StrideY() const override { return m_strideY; }
  int StrideU() const override { return m_strideC; }
  int StrideV() const override { return m_strideC; }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::VideoFrameBuffer* GetBufferFromNative(vxrtc::RawVideoType) const override { return nullptr; }

 private:
  ~PaddedBuffer() override = default;
  unsigned char* Y() { return m_pixels.data(); }
  unsigned char* U() { return Y() + m_strideY * m_height; }
  unsigned char* V() { return U() + m_strideC * ((m_height + 1) / 2); }

  int m_width, m_height, m_strideY, m_strideC;
  std::vector<unsigned char> m_pixels;
  mutable std::atomic<int> m_refs{1};
};

class PaddedFrame : public vxrtc::VideoFrame {
 public:
  PaddedFrame(PaddedBuffer* buffer, int rotation, uint32_t user_id) : m_buffer(buffer), m_rotation(rotation), m_userId(user_id) {}
  ~PaddedFrame() override { m_buffer->Release(); }
  int width() const override { return m_buffer->width(); }
  int height() const override { return m_buffer->height(); }
  int64_t timestamp_us() const override { return 0; }
  uint32_t timestamp() const override { return 0; }
  uint32_t transport_frame_id() const override { return 0; }
  int64_t ntp_time_ms() const override { return 0; }
  vxrtc::VideoRotation rotation() const override { return static_cast<vxrtc::VideoRotation>(m_rotation); }
  int64_t render_time_ms() const override { return 0; }
  const uint8_t* DataY() const override { return m_buffer->DataY(); }
  const uint8_t* DataU() const override { return m_buffer->DataU(); }
  const uint8_t* DataV() const override { return m_buffer->DataV(); }
  int StrideY() const override { return m_buffer->StrideY(); }
  int StrideU() const override { return m_buffer->StrideU(); }
  int StrideV() const override { return m_buffer->StrideV(); }
  vxrtc::PlatformPixelBuffer* native_handle() const override { return nullptr; }
  vxrtc::FrameDeviceType frameDeviceType() const override { return static_cast<vxrtc::FrameDeviceType>(2); }
  uint32_t userId() const override { return m_userId; }
  vxrtc::VideoFrameBuffer* GetVideoFrameBuffer() const override {
    m_buffer->AddRef();
    return m_buffer;
  }

 private:
  PaddedBuffer* m_buffer;
  int m_rotation;
  uint32_t m_userId;
};

class VideoFactoryDouble final : public vxm_double::DoubleVideoFactory {
 public:
  explicit VideoFactoryDouble(RTCEventSink* sink) : m_sink(sink) {
    if (const char* spec = getenv("VX_DOUBLE_FRAMES")) m_threads.emplace_back([this, spec] { RenderFile(spec); });
    for (int i = vxm_double::EnvInt("VX_DOUBLE_FRAME_THREADS", 0); i > 0; --i) {
      m_threads.emplace_back([this, i] { RenderLoop(i); });
    }
  }
  ~VideoFactoryDouble() {
    m_stop = true;
    for (auto& thread : m_threads) thread.join();
  }

  void RenderOnThreadAndWait(const char* stream) override {
    std::string name(stream);
    std::thread([this, name] { Render(name.c_str(), 16, 16, 0, 7, nullptr); }).join();
  }

 private:
  void Render(const char* stream, int width, int height, int rotation, uint32_t user, const unsigned char* packed) {
    auto* buffer = new PaddedBuffer(width, height, 32);
    if (packed) buffer->Fill(packed);
    PaddedFrame frame(buffer, rotation, user);
    RTCVideoFrameEvent record{stream, &frame};
    m_sink->OnNotify(RTCEvent_VideoFrame, &record);
  }
  // "path:width:height:count:stream": that many packed yuv420p pictures.
  void RenderFile(const std::string& spec) {
    char path[512] = {}, stream[64] = {};
    int width = 0, height = 0, count = 0;
    if (sscanf(spec.c_str(), "%511[^:]:%d:%d:%d:%63s", path, &width, &height, &count, stream) != 5) return;
    FILE* file = fopen(path, "rb");
    if (!file) return;
    const size_t size = width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
    std::vector<unsigned char> picture(size);
    int done = 0;
    for (; done < count && !m_stop && fread(picture.data(), 1, size, file) == size; ++done) {
      Render(stream, width, height, 0, 1, picture.data());
      vxm_double::Trace("rendered %s %d", stream, done + 1);
    }
    fclose(file);
  }
  void RenderLoop(int index) {
    std::string stream = "stream" + std::to_string(index);
    for (int n = 0; !m_stop; ++n) {
      Render(stream.c_str(), 32 + (n % 3) * 2, 24, (n % 2) * 90, index, nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  RTCEventSink* m_sink;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

struct AudioFactoryDouble {
  RTCEventSink* sink;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SetLogSink(void* sink) {
  vxm_double::Trace("SetLogSink %s", sink ? "logger" : "null");
  return true;
}

__attribute__((visibility("default"))) void* CreateVXRTCVideoFactory(RTCEventSink* sink) {
  vxm_double::Trace("CreateVXRTCVideoFactory");
  return static_cast<vxm_double::DoubleVideoFactory*>(new (std::nothrow) VideoFactoryDouble(sink));
}

__attribute__((visibility("default"))) void* CreateVXRTCAudioFactory(RTCEventSink* sink) {
  vxm_double::Trace("CreateVXRTCAudioFactory");
  return new (std::nothrow) AudioFactoryDouble{sink};
}

__attribute__((visibility("default"))) void DeleteVXRTCVideoFactory(void** factory) {
  vxm_double::Trace("DeleteVXRTCVideoFactory");
  if (!factory) return;
  delete static_cast<VideoFactoryDouble*>(static_cast<vxm_double::DoubleVideoFactory*>(*factory));
  *factory = nullptr;
}

__attribute__((visibility("default"))) void DeleteVXRTCAudioFactory(void** factory) {
  vxm_double::Trace("DeleteVXRTCAudioFactory");
  if (!factory) return;
  delete static_cast<AudioFactoryDouble*>(*factory);
  *factory = nullptr;
}

}  // extern "C"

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
#include "testing/vxmshell/padded_frame.h"
#include "vxrtc/api/video_frame.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace {

using vxm_double::PaddedBuffer;
using vxm_double::PaddedFrame;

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

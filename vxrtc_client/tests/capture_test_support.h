#ifndef VXRTC_CLIENT_TESTS_CAPTURE_TEST_SUPPORT_H_
#define VXRTC_CLIENT_TESTS_CAPTURE_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc/api/video_device.h"

namespace vxrtc_client {
namespace testing {

// Records what a capturer reports: states, conditions and the pictures'
// sizes, formats and first luma bytes. Waits are bounded.
class CaptureRecorder : public vxrtc::VideoCapture::VideoCaptureDataCallack,
                        public vxrtc::VideoCapture::VideoCaptureStateChangeCallback,
                        public vxrtc::VideoCapture::VideoCaptureDeviceConditionCallback {
 public:
  struct Picture {
    int width;
    int height;
    uint32_t format;
    uint8_t luma0;
    uint8_t luma1;
  };

  void OnFrame(const vxrtc::VideoFrame* frame) override {
    const vxrtc::PlatformPixelBuffer* buffer = frame->native_handle();
    Picture p{frame->width(), frame->height(), buffer ? buffer->format() : 0u,
              frame->DataY() ? frame->DataY()[0] : uint8_t{0}, frame->DataY() ? frame->DataY()[1] : uint8_t{0}};
    if (onFrame) onFrame(frame);
    std::lock_guard<std::mutex> lock(m_lock);
    pictures.push_back(p);
    events.push_back("frame");
    m_changed.notify_all();
  }
  void OnStateChange(vxrtc::VideoCapture::CaptureState state) override {
    Record("state " + std::to_string(state));
  }
  void OnDeviceConditionChange(vxrtc::VideoCapture::CaptureDeviceCondition condition, void* data) override {
    Record("condition " + std::to_string(condition) + (data ? " with data" : ""));
  }

  // True once `done` holds, false after a hang guard of 60 s.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(60), done);
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return pictures.size();
  }
  // The events other than frames, in order.
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e != "frame") out.push_back(e);
    }
    return out;
  }
  int Count(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    events.clear();
    pictures.clear();
  }

  std::function<void(const vxrtc::VideoFrame*)> onFrame;
  std::vector<Picture> pictures;
  std::vector<std::string> events;

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> lock(m_lock);
    events.push_back(event);
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
};

// Sets an environment setting while alive.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedSetting() {
    if (m_had) {
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

inline vxrtc::VideoFormat Format(int width, int height, int64_t interval) {
  vxrtc::VideoFormat format;
  format.width = width;
  format.height = height;
  format.interval = interval;
  return format;
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_CAPTURE_TEST_SUPPORT_H_

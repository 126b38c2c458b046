// What the webcam tests share: fake devices and platform, a recorder of
// notifications and frames, and scratch paths in the build folder.
#ifndef ZORVIK_CAPTURE_TESTS_WCAM_TEST_SUPPORT_H_
#define ZORVIK_CAPTURE_TESTS_WCAM_TEST_SUPPORT_H_

#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/test_paths.h"
#include "zorvik/capture/tests/aven_double.h"
#include "zorvik/capture/tests/x_session.h"
#include "zorvik/capture/wcam.h"
#include "zorvik/capture/wcam_source.h"
#include "zorvik/capture/webcam_platform.h"
#include "zorvik/foundation/pictures.h"
#include "zorvik/platform/kernel_window.h"

namespace wcam_test {

using zorvik::WebcamDeviceInfo;
using zorvik::WebcamFormat;
using zorvik::WebcamRateRange;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;

// Feeds made-up webcams and frames into the capture code and records what comes back. A test fills
// a FakePlatform with Add and installs it through a PlatformScope; Open then looks a device up by
// its id and hands out a FakeDevice, whose own thread pushes frames into the sink from Start until
// Stop. Recorder is passed as the context pointer of its two static callbacks, and its lock covers
// what they write, so the test thread can poll the counts while frames arrive.
inline std::string Tmp(const std::string& name) { return vx_testing::BinaryPath(VX_TEST_TMP) + "/" + name; }

inline WebcamRateRange Rates(double lo, double hi) {
  WebcamRateRange r;
  r.minRate = lo;
  r.maxRate = hi;
  // The highest rate gives the shortest duration, hence the swap: Rates(15, 30) yields minDuration
  // 333333 and maxDuration 666666, fractions cut off. Both rates divide, so neither may be zero.
  r.minDuration = static_cast<int64_t>(10000000 / hi);
  r.maxDuration = static_cast<int64_t>(10000000 / lo);
  return r;
}

inline WebcamFormat Format(int w, int h, std::vector<WebcamRateRange> ranges = {Rates(30, 30)}) {
  WebcamFormat f;
  f.fourcc = V4L2_PIX_FMT_YUYV;
  f.width = w;
  f.height = h;
  f.ranges = ranges;
  return f;
}

// A device that streams blank frames of its active size at its own rate.
class FakeDevice final : public zorvik::IWebcamDevice {
 public:
  FakeDevice(const WebcamDeviceInfo& info, std::vector<WebcamFormat> formats, int rate)
      : m_info(info), m_formats(formats), m_rate(rate) {}
  // Joins the thread before the members it uses go away; destroying a joinable std::thread would
  // end the process.
  ~FakeDevice() override { Stop(); }
  const WebcamDeviceInfo& Info() const override { return m_info; }
  std::vector<WebcamFormat> Formats() override { return m_formats; }
  bool SetActiveFormat(const WebcamFormat& f) override {
    m_active = f;
    return true;
  }
  bool SetFrameDurations(int64_t minDuration, int64_t) override {
    durations.push_back(minDuration);
    return true;
  }
  void GetActiveSize(int* w, int* h) override {
    *w = m_active.width;
    *h = m_active.height;
  }
  bool Start(zorvik::IWebcamFrameSink* sink) override {
    m_stop = false;
    // The thread uses m_active and sink without a lock, so the format is set before Start and the
    // sink has to live until Stop returns. Starting again needs a Stop first: assigning to a
    // joinable thread terminates the program.
    m_thread = std::thread([this, sink] {
      const auto period = std::chrono::microseconds(1000000 / m_rate);
      auto next = std::chrono::steady_clock::now();
      while (!m_stop.load()) {
        vxrtc::PlatformPixelBuffer* frame =
            vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, m_active.width, m_active.height);
        if (frame) {
          ClearCVPixelBuffer(frame);
          sink->OnWebcamFrame(frame);
          frame->Release();
        }
        // Steps from the planned time, not from now, so the cost of a frame does not add up into
        // drift; at rate 60 the period is 16666 microseconds.
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    return true;
  }
  void Stop() override {
    // The flag goes first, or the join would wait for good. The thread may still sleep out its
    // current period, and a second call finds nothing to join.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  std::vector<int64_t> durations;

 private:
  WebcamDeviceInfo m_info;
  std::vector<WebcamFormat> m_formats;
  WebcamFormat m_active;
  int m_rate;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class FakePlatform final : public zorvik::IWebcamPlatform {
 public:
  struct Entry {
    WebcamDeviceInfo info;
    std::vector<WebcamFormat> formats;
  };
  void Add(const std::string& name, std::vector<WebcamFormat> formats) {
    WebcamDeviceInfo info;
    info.name = name;
    // Numbered by the count before the push, so the first device is fake-0 and two devices of the
    // same name still differ by id.
    info.uniqueId = "fake-" + std::to_string(m_entries.size());
    info.path = "/fake/" + std::to_string(m_entries.size());
    m_entries.push_back({info, formats});
  }
  std::vector<WebcamDeviceInfo> ListDevices() override {
    std::vector<WebcamDeviceInfo> list;
    for (const Entry& e : m_entries) list.push_back(e.info);
    return list;
  }
  std::unique_ptr<zorvik::IWebcamDevice> Open(const WebcamDeviceInfo& d) override {
    for (const Entry& e : m_entries) {
      if (e.info.uniqueId == d.uniqueId) {
        auto* device = new FakeDevice(e.info, e.formats, rate);
        // last does not own the device: it is good while the caller holds the returned pointer,
        // and the next successful Open replaces it.
        last = device;
        return std::unique_ptr<zorvik::IWebcamDevice>(device);
      }
    }
    return nullptr;
  }
  int rate = 60;
  FakeDevice* last = nullptr;

 private:
  std::vector<Entry> m_entries;
};

struct PlatformScope {
  explicit PlatformScope(zorvik::IWebcamPlatform* p) { zorvik::SetWebcamPlatformOverride(p); }
  // Goes back to no override, not to an earlier one, so scopes do not nest.
  ~PlatformScope() { zorvik::SetWebcamPlatformOverride(nullptr); }
};

// Notifications and delivered frames of one source.
struct Recorder {
  std::mutex lock;
  std::vector<int> events;
  std::vector<std::chrono::steady_clock::time_point> frames;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> lastFrame;
  bool keepBytes = false;

  static void OnNotify(void* ctx, EWcam_Notify_ID id, unsigned, unsigned, void*) {
    auto* self = static_cast<Recorder*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->events.push_back(id);
  }
  static void OnData(void* ctx, const unsigned char* bytes, unsigned size, int w, int h, long long) {
    auto* self = static_cast<Recorder*>(ctx);
    std::lock_guard<std::mutex> l(self->lock);
    self->frames.push_back(std::chrono::steady_clock::now());
    self->width = w;
    self->height = h;
    if (self->keepBytes) self->lastFrame.assign(bytes, bytes + size);
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> l(lock);
    return frames.size();
  }
  std::vector<int> Events() {
    std::lock_guard<std::mutex> l(lock);
    return events;
  }
  // Frames per second between the first and the last of n frames.
  double Rate(size_t n) {
    std::lock_guard<std::mutex> l(lock);
    // n frames span n - 1 gaps: 61 frames over one second give 60. Too few frames, or n below 2,
    // where there is no gap to divide by, give 0.
    if (frames.size() < n || n < 2) return 0;
    const double s = std::chrono::duration<double>(frames[n - 1] - frames[0]).count();
    return (n - 1) / s;
  }
};

}  // namespace wcam_test

#endif  // ZORVIK_CAPTURE_TESTS_WCAM_TEST_SUPPORT_H_

// A recording stand-in for the outside processing module: every call the
// audio library makes on its objects is kept as one text line, which tests
// read through VXApmDoubleCalls after opening this same file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "aurivox/AudioUtility/apm_processing_interface.h"

namespace {

std::mutex g_lock;
std::string g_calls;
int g_objects = 0;
// Largest magnitude of the last render frame any object analysed.
std::atomic<int> g_last_render_peak{-1};

void Record(const char* format, int object, long a = 0, long b = 0) {
  char line[128];
  snprintf(line, sizeof line, format, object, a, b);
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += line;
  g_calls += '\n';
}

class RecordingApm final : public IApmProcessing {
 public:
  explicit RecordingApm(int id) : id_(id) {}
  int16_t SetFormat(int rate, int channels) override {
    Record("%d format %ld %ld", id_, rate, channels);
    samples_ = rate / 100;
    return static_cast<int16_t>(rate / 100);
  }
  void EnableEchoCancellation(int mode) override { Record("%d aec %ld", id_, mode); }
  void Unused2() override {}
  void Unused3() override {}
  void EnableNoiseSuppression(int level) override { Record("%d ns %ld", id_, level); }
  void EnableGainControl(bool on, int level) override { Record("%d agc %ld %ld", id_, on, level); }
  void Unused6() override {}
  int ProcessCapture(int16_t*, int analog_level, int) override { return analog_level; }
  void AnalyzeRender(int16_t* frame) override {
    int peak = 0;
    for (int i = 0; frame && i < samples_; ++i) peak = std::max(peak, std::abs(static_cast<int>(frame[i])));
    g_last_render_peak = peak;
  }
  int64_t GetEchoStatistics() override { return 4242; }
  void Release() override {
    Record("%d release", id_);
    delete this;
  }
  float SetRenderSpeechDb(float db) override { return db; }
  void EnableOwnGainControl(bool on) override { Record("%d own_agc %ld", id_, on); }

 private:
  int id_;
  int samples_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IApmProcessing* CreateAudioProcessing() {
  int id;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    id = ++g_objects;
  }
  Record("%d create", id);
  return new RecordingApm(id);
}

// Copies the record (cut to size - 1) and returns its full length.
extern "C" __attribute__((visibility("default"))) int VXApmDoubleCalls(char* out, int size) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (out && size > 0) {
    const size_t n = std::min(g_calls.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, g_calls.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(g_calls.size());
}

extern "C" __attribute__((visibility("default"))) void VXApmDoubleClear() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
}

extern "C" __attribute__((visibility("default"))) int VXApmDoubleLastRenderPeak() { return g_last_render_peak.load(); }

// A pass-through stand-in for the audio processing library, loaded by the
// device layer's hub in tests: process_data copies the capture block to the
// output, and every configuration call is kept as one text line that tests
// read through the exported AurivoxDouble* functions.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"

namespace {

std::mutex g_lock;
std::string g_calls;
std::atomic<int> g_live{0};
std::atomic<int> g_made{0};
std::atomic<long> g_processed{0};
std::atomic<int> g_lastLength{0};
std::atomic<int> g_lastRenderSilent{1};

void Record(int id, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += std::to_string(id) + " " + text + "\n";
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
  return out;
}

class PassThrough final : public IAudioAutoVolumeAdjuster {
 public:
  PassThrough() : id_(++g_made) { ++g_live; }
  ~PassThrough() override {
    Record(id_, "delete");
    --g_live;
  }
  int set_format(int bits, int channels, int rate) override {
    Record(id_, "format " + std::to_string(bits) + " " + std::to_string(channels) + " " + std::to_string(rate));
    return 0;
  }
  int process_data(uint8_t* capture, uint8_t* render, uint8_t* out, int length) override {
    if (length <= 0) return 0;
    bool silent = true;
    for (int i = 0; i < length && silent; ++i) silent = render[i] == 0;
    g_lastRenderSilent = silent ? 1 : 0;
    g_lastLength = length;
    ++g_processed;
    memcpy(out, capture, static_cast<size_t>(length));
    return length;
  }
  void feed_audio(uint8_t*, int) override {}
  float get_volume_level(int) override { return 0.0f; }
  void set_parameter(int id, void* value) override {
    std::string text = "param " + std::to_string(id);
    if (id == AUTO_VOLUME_UI_VOLUME) {
      char number[32];
      snprintf(number, sizeof number, " %.1f", *static_cast<float*>(value));
      text += number;
    } else if (id == AUTO_VOLUME_DEVICE_NAME) {
      text += " " + Narrow(static_cast<const wchar_t*>(value));
    } else if (id == AUTO_VOLUME_DSP_PRESET) {
      text += " " + std::to_string(*static_cast<int*>(value));
    } else if (id == AUTO_VOLUME_CAPTURE_DEVICE_ID) {
      text += std::string(" ") + (value ? static_cast<const char*>(value) : "");
    } else if (id == AUTO_VOLUME_DECLICK) {
      text += " " + std::to_string(*static_cast<bool*>(value) ? 1 : 0);
    }
    Record(id_, text);
  }
  void get_parameter(int, void*) override {}
  void set_auto_microphone_volume(bool) override {}
  void get_auto_microphone_volume(bool*) override {}
  void set_echo_listener(IEchoListener* listener) override { Record(id_, listener ? "listener" : "listener null"); }
  void set_echo_dump(IEchoDumpBuffer* dump) override { Record(id_, dump ? "echo_dump" : "echo_dump null"); }
  void get_echo_dump() override { Record(id_, "get_echo_dump"); }
  void SetLogSink(void* sink) override { Record(id_, sink ? "log_sink" : "log_sink null"); }
  void detect_duetto_for_cap_ren_delay() override {}
  void detect_duetto_for_new_comer() override { Record(id_, "detect_duetto"); }
  void update_audio_input_volume(int volume) override { Record(id_, "input_volume " + std::to_string(volume)); }
  void update_audio_output_volume(int volume) override { Record(id_, "output_volume " + std::to_string(volume)); }
  void update_audio_output_mute(bool muted) override { Record(id_, std::string("output_mute ") + (muted ? "1" : "0")); }

 private:
  int id_;
};

}  // namespace

#define DOUBLE_EXPORT __attribute__((visibility("default")))

extern "C" {

DOUBLE_EXPORT IAudioAutoVolumeAdjuster* fnGetAurivoxInstance() { return new PassThrough(); }

#ifndef AURIVOX_DOUBLE_NO_DELETE
DOUBLE_EXPORT void fnDeleteAurivoxInstance(IAudioAutoVolumeAdjuster* instance) {
  delete dynamic_cast<PassThrough*>(instance);
}
#endif

// The call lines so far, cut to size - 1 bytes; returns their full length.
DOUBLE_EXPORT int AurivoxDoubleCalls(char* out, int size) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (out && size > 0) snprintf(out, static_cast<size_t>(size), "%s", g_calls.c_str());
  return static_cast<int>(g_calls.size());
}

DOUBLE_EXPORT void AurivoxDoubleClear() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls.clear();
}

// Live instances, instances made, blocks processed, the last block's
// length and whether its render block was silent.
DOUBLE_EXPORT void AurivoxDoubleCounts(int* live, int* made, long* processed, int* lastLength, int* lastRenderSilent) {
  if (live) *live = g_live;
  if (made) *made = g_made;
  if (processed) *processed = g_processed;
  if (lastLength) *lastLength = g_lastLength;
  if (lastRenderSilent) *lastRenderSilent = g_lastRenderSilent;
}

}  // extern "C"

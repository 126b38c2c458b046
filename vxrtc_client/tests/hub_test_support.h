// Fakes and fixtures for the hub's tests, which run beside the pass-through
// processing library.
#ifndef VXRTC_CLIENT_TESTS_HUB_TEST_SUPPORT_H_
#define VXRTC_CLIENT_TESTS_HUB_TEST_SUPPORT_H_


#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/vxrtc_client/aurivox_double.h"
#include "vxrtc_client/audio/audio_interfaces.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/duetto.h"

namespace vxrtc_client {
namespace testing {

// A remote speaker for the render thread: a constant sample, a tone, or
// nothing at all.
class FakeSpeaker : public IAudioSpeakerRequest {
 public:
  enum Kind { kConstant, kTone, kEmpty };
  FakeSpeaker(Kind kind, double value) : m_kind(kind), m_value(value) {}

  bool OnRequestData(uint8_t* dst, size_t& size, int32_t& streamId) override {
    streamId = 7;
    ++m_pulls;
    if (m_kind == kEmpty) {
      size = 0;
      return false;
    }
    if (size < kFrameBytes) return false;
    int16_t* samples = reinterpret_cast<int16_t*>(dst);
    for (size_t i = 0; i < kFrameSamples; ++i) {
      int16_t v = static_cast<int16_t>(m_value);
      if (m_kind == kTone) {
        const double t = static_cast<double>(m_position++) / 48000.0;
        v = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * m_value * t));
      }
      samples[2 * i] = v;
      samples[2 * i + 1] = v;
    }
    size = kFrameBytes;
    return true;
  }
  uint64_t pulls() const { return m_pulls; }

 private:
  Kind m_kind;
  double m_value;
  uint64_t m_position = 0;
  std::atomic<uint64_t> m_pulls{0};
};

// Polls until done() holds or 10 s passed; the answer of the last poll.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lets the probe finish, so a test sees only what its speakers bring.
inline void SilenceProbe() {
  int16_t frame[Duetto::kSamplesPerCall];
  while (ProcessDuetto().IsPlaying()) ProcessDuetto().getNextSample(frame, Duetto::kSamplesPerCall);
}

// Points the process at a sound server address where nothing listens, so
// tests never touch the user's server.
class NoSoundServer {
 public:
  NoSoundServer() {
    const char* saved = getenv("PULSE_SERVER");
    m_had = saved != nullptr;
    if (saved) m_saved = saved;
    setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc_client_test", 1);
  }
  ~NoSoundServer() {
    if (m_had)
      setenv("PULSE_SERVER", m_saved.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }

 private:
  bool m_had = false;
  std::string m_saved;
};

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_HUB_TEST_SUPPORT_H_

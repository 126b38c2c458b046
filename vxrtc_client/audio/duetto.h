#ifndef VXRTC_CLIENT_AUDIO_DUETTO_H_
#define VXRTC_CLIENT_AUDIO_DUETTO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vxrtc_client {

// The speaker-test probe: 460 ms of silence, a 510 Hz burst and a 770 Hz
// burst with half-sine envelopes, 64 frames of 480 samples in all. The
// processing library finds it in the microphone signal to measure the
// loudspeaker-to-microphone delay.
//
// Render threads generate under a lock of the probe's own (one probe per
// process, one render thread per hub); Restart may come from any thread and
// takes effect at the next frame.
class Duetto {
 public:
  static constexpr uint64_t kLastPosition = 30380;
  static constexpr size_t kSamplesPerCall = 480;

  Duetto() = default;
  virtual ~Duetto() = default;
  Duetto(const Duetto&) = delete;
  Duetto& operator=(const Duetto&) = delete;

  // Writes the next 480 samples; nothing unless count is 480 and the probe
  // plays. Always 0.
  int getNextSample(int16_t* out, size_t count);
  bool IsPlaying() const;
  // Plays the probe again from its start.
  void Restart();
  uint64_t position() const { return m_position.load(std::memory_order_relaxed); }

 private:
  void ApplyRestart();

  std::mutex m_generate;
  std::atomic<uint64_t> m_position{0};
  std::atomic<bool> m_restart{false};
  // Under m_generate.
  float m_tone1 = 0.0f;
  float m_tone2 = 0.0f;
};

// The process's one probe, which every hub's render thread plays.
Duetto& ProcessDuetto();

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_DUETTO_H_

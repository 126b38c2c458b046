#ifndef VXRTC_MEDIA_AUDIO_VOICE_ACTIVITY_DETECTOR_H_
#define VXRTC_MEDIA_AUDIO_VOICE_ACTIVITY_DETECTOR_H_

#include <atomic>
#include <cstdint>

namespace vxrtc {

// Bounded level counters fed with the audio level of each 10 ms frame (0 is
// loudest, 127 silence): a loud frame raises the level by 10, a quiet one
// lowers it by 1, so speech switches them on within a frame or two and they
// stay on through short pauses. The level is one atomic word: the capturer's
// thread updates it while other threads read it.
class VoiceActivityDetector {
 public:
  VoiceActivityDetector() = default;
  ~VoiceActivityDetector() { Finalize(); }

  bool Initialize();
  bool Finalize();
  bool DetermineVoiceActivity(uint8_t audio_level, uint32_t ssrc);
  bool IsVoiceActive();
  void AdjustVoiceActivityLevel();

  int32_t level() const { return level_.load(); }

 private:
  std::atomic<bool> initialized_{false};
  std::atomic<int32_t> level_{0};
};

// The same counter with a more lenient threshold: whether a sent frame
// counts as silent for the statistics.
class SilentDetector {
 public:
  SilentDetector() = default;
  ~SilentDetector() { Finalize(); }

  bool Initialize();
  bool Finalize();
  bool DetermineSilent(uint8_t audio_level);
  bool IsSpeaking() const { return level_.load() > 0; }
  void AdjustVoiceSilentLevel();

  int32_t level() const { return level_.load(); }

 private:
  std::atomic<bool> initialized_{false};
  std::atomic<int32_t> level_{0};
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_AUDIO_VOICE_ACTIVITY_DETECTOR_H_

#ifndef AURIVOX_AUDIOUTILITY_DOUBLE_TALK_HANDLER_H_
#define AURIVOX_AUDIOUTILITY_DOUBLE_TALK_HANDLER_H_

#include <cstdint>
#include <cstddef>
#include <array>
#include <vector>

namespace aurivox {

// Keeps the far-end reference for the echo canceller. When the far end starts
// talking after at least ten silent frames while the near end already talks,
// the reference fades in from 0.2 over the ramp (200 ms), so the canceller
// does not cut into the near-end speech at once.
class DoubleTalkHandler {
 public:
  static constexpr float kSilentRenderDb = -30.0f;
  static constexpr float kTalkingCaptureDb = -30.0f;
  static constexpr int kSilentFramesBeforeFade = 10;
  static constexpr size_t kCaptureLevels = 5;

  DoubleTalkHandler(int channels, int ramp_length, int sample_rate);

  // Copies (or, while fading, fades) `frames` interleaved int16 frames of the
  // render block into the far-end buffer.
  void process(const uint8_t* render, int frames);
  // Levels of the render block's first channel and of the mono capture; may
  // start a fade. Returns the capture level in dB (0 for no frames).
  float analyze(const uint8_t* render, const uint8_t* capture, int frames);
  // The far-end buffer: the last processed block; empty when it could not
  // be allocated.
  const int16_t* get_far() const { return far_.empty() ? nullptr : far_.data(); }
  int16_t* far() { return far_.empty() ? nullptr : far_.data(); }
  void reset();

  bool fading() const { return fading_; }
  int64_t frame_total() const { return frame_total_; }
  int sample_rate() const { return sample_rate_; }

 private:
  int channels_;
  int ramp_length_;
  int sample_rate_;
  int silent_render_count_ = 0;
  std::vector<int16_t> far_;
  // The last kCaptureLevels capture levels; a fixed ring, so blocks never
  // allocate.
  std::array<float, kCaptureLevels> capture_levels_{};
  size_t capture_level_count_ = 0;
  size_t capture_level_next_ = 0;
  bool fading_ = false;
  int fade_position_ = 0;
  int64_t frame_total_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DOUBLE_TALK_HANDLER_H_

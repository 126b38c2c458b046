#ifndef AURIVOX_AUDIOUTILITY_LEVEL_QUEUES_H_
#define AURIVOX_AUDIOUTILITY_LEVEL_QUEUES_H_

#include <array>

namespace aurivox {

// The last few one-second level readings (dB) of the stream analysis and
// their averages. Each queue starts full of its start value.
class LevelQueues {
 public:
  static constexpr int kShort = 5;
  static constexpr int kMicAecSpeech = 7;
  static constexpr int kBackground = 3;
  static constexpr float kStartDb = -100.0f;
  static constexpr float kBackgroundStartDb = -38.0f;

  LevelQueues() { reset(); }

  // Every queue back to its start value.
  void reset();

  void push_to_mic_queue(float db);
  void push_loopback_speech_queue(float db);
  void push_to_denoised_result_queue(float db);
  void push_mic_aec_speech_queue(float db);
  void push_to_bk_queue(float db);

  // (sum - smallest) / 4.
  float get_mic_avg_db() const;
  float get_loopback_speech_avg_db() const;
  float get_denoised_result_avg_db() const;
  // Once the queue is full of readings, (sum - smallest) / 6; before that
  // the mean of the readings among the last six, -100 when there is none.
  float get_mic_aec_speech_avg_db() const;
  float get_bk_avg_db() const;

  const std::array<float, kShort>& mic_queue() const { return mic_; }
  const std::array<float, kMicAecSpeech>& mic_aec_speech_queue() const { return mic_aec_speech_; }
  const std::array<float, kBackground>& bk_queue() const { return bk_; }
  const std::array<float, kShort>& denoised_result_queue() const { return denoised_result_; }

 private:
  std::array<float, kShort> mic_;
  std::array<float, kShort> loopback_speech_;
  std::array<float, kShort> denoised_result_;
  std::array<float, kMicAecSpeech> mic_aec_speech_;
  std::array<float, kBackground> bk_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_LEVEL_QUEUES_H_

#ifndef AURIVOX_AUDIOUTILITY_VOLUME_GATE_H_
#define AURIVOX_AUDIOUTILITY_VOLUME_GATE_H_

#include <cstdint>

namespace aurivox {

// Lowers the processed microphone signal by 10 dB while its 10 ms blocks stay
// at or below -40 dB, ramping down over 500 ms, and ramps back to 0 dB when
// speech returns, faster the louder it is (100 to 300 ms).
class VolumeGate {
 public:
  explicit VolumeGate(int sample_rate);

  // Blocks of rate / 100 samples, the last one taking any shorter remainder;
  // nothing at all when n is below one block. in and out may be the same.
  void process_data(const int16_t* in, int n, int16_t* out);
  void reset();

  bool is_open() const { return open_; }
  float gain_db() const { return gain_; }

 private:
  void Step(float level_db);

  bool open_ = true;
  int block_;
  int attack_divisor_ = 10;
  int release_steps_ = 50;
  int attack_steps_ = 0;
  int step_count_ = 0;
  float closed_gain_ = -10.0f;
  float threshold_ = -40.0f;
  float gain_ = 0.0f;
  float step_ = 0.0f;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VOLUME_GATE_H_

#ifndef AURIVOX_AUDIOUTILITY_RESAMPLE_H_
#define AURIVOX_AUDIOUTILITY_RESAMPLE_H_

#include <memory>
#include <vector>

#include "aurivox/AudioUtility/low_pass_filter.h"
#include "aurivox/AudioUtility/pcm_sample.h"

namespace aurivox {

// Sample-rate converter for interleaved PCM, block by block, keeping its
// history between calls. Rational ratios whose reduced factors are at most
// 321 run a polyphase FIR with a Kaiser-windowed sinc prototype; other ratios
// fall back to four-point cubic interpolation with separate low-pass filters.
//
// Set the fields, then call init(); call init() again after a change (it
// clears the history).
class Resample {
 public:
  static constexpr int kMaxChannels = LowPassFilter::kMaxChannels;
  static constexpr int kMaxPolyphaseFactor = 320;
  static constexpr int kMaxRate = 768000;

  Resample();
  ~Resample();
  Resample(const Resample&) = delete;
  Resample& operator=(const Resample&) = delete;

  int input_rate = 1;
  int output_rate = 1;
  int input_channels = 2;
  int output_channels = 2;
  // Bytes per sample: 1 (unsigned 8-bit), 2, 3 (16-bit precision), 4.
  int input_format = 2;
  int output_format = 2;
  // With format 4: float samples, otherwise signed 32-bit integers.
  bool float_samples = true;

  // False (and run() converts nothing) for rates outside 1..768000,
  // channel counts outside 1..8 or unequal, formats outside 1..4 or unequal,
  // or when memory is short.
  bool init();

  // Converts in_bytes / (format x channels) whole frames and returns the
  // number of output bytes written; out must hold estimateOutputSize(in_bytes).
  long run(const void* in, long in_bytes, void* out);

  // The expected output with a 10 percent margin, never less than the most a
  // block of in_bytes can produce.
  long estimateOutputSize(long in_bytes) const;

  // "out channel:%i, in:%i, out:%i"; returns what snprintf returns.
  int toString(char* buffer, unsigned long size) const;

  // Polyphase prototype for max(L, M) - 1: 60 dB Kaiser design with cutoff
  // and transition pi / (factor + 1). -1 (taps cleared) above 320, else 0.
  static int generateFilter(int factor, std::vector<float>* taps);

  bool polyphase() const { return ready_ && !prototype_.empty(); }
  int up_factor() const { return L_; }
  int down_factor() const { return M_; }
  const std::vector<float>& prototype() const { return prototype_; }
  unsigned anti_alias_tap_count() const { return static_cast<unsigned>(anti_alias_.size()); }
  bool has_output_filter() const { return output_filter_ != nullptr; }

 private:
  int RunPolyphase(const uint8_t* in, int frames, uint8_t* out);
  int RunFallback(const uint8_t* in, int frames, uint8_t* out);

  bool ready_ = false;
  PcmKind kind_ = PcmKind::kS16;
  int channels_ = 0;
  int L_ = 1;
  int M_ = 1;
  std::vector<float> prototype_;
  std::vector<float> anti_alias_;
  // Per-channel circular histories (channels x kHistoryLength): input
  // samples on the polyphase path, anti-alias input on the fallback.
  std::vector<float> history_;
  int position_ = 0;
  // Polyphase: offset of the next output slot from the current frame's
  // first slot on the up-sampled time line (L slots per input frame).
  int next_output_slot_ = 0;
  // Fallback: interpolation numerator (0..L-1), input frames the next output
  // still needs, and the last four inputs of each channel.
  int numerator_ = 0;
  int frames_needed_ = 0;
  std::vector<float> window_;
  std::unique_ptr<LowPassFilter> output_filter_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_RESAMPLE_H_

#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_SPEC_SUB_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_SPEC_SUB_H_

#include <memory>
#include <utility>
#include <vector>

#include "aurivox/AudioUtility/denoise_profile/min_statistics.h"
#include "aurivox/AudioUtility/fft_real_fix_len.h"
#include "aurivox/AudioUtility/platform/transform.h"

namespace aurivox {

// One channel of the noise reducer: half-overlapping 1024-sample frames,
// minimum-statistics noise tracking and magnitude spectral subtraction with
// an SNR-dependent over-subtraction factor, a noise floor, five-frame gain
// smoothing and a roll-off above about 11 kHz.
class SpecSub {
 public:
  enum Mode { ANALYZE_NOISE = 0, REMOVE_NOISE = 1 };

  static constexpr int kMinRate = 25700;
  static constexpr int kMaxRate = 51299;

  SpecSub();
  virtual ~SpecSub();
  SpecSub(const SpecSub&) = delete;
  SpecSub& operator=(const SpecSub&) = delete;

  // Sizes everything for the rate; returns the frame length, or 0 for a rate
  // whose frame is not 1024 samples or when an allocation fails (the
  // processor then passes nothing).
  int set_freq(int rate);
  // The frame-increment sizing: hop round(0.016 x rate), frames of twice
  // the hop, any length the transform layer takes. Returns the frame length,
  // or 0 when the rate gives no frame or an allocation fails.
  int init(int rate);
  void set_mode(Mode mode);
  void Reset();
  // 1 to 5; the caller clamps.
  void set_sensitivity(int s);
  void set_level(int l);

  void set_noise_spec(int count, const float* db);
  void get_noise_spec(float* db) const;

  // Returns the samples written to out, a multiple of the hop; out holds that
  // many plus the overlap.
  int process_data(const float* in, int count, float* out);
  // Ends the stream: writes the pending samples to out (when not null),
  // restarts the noise tracking and returns the pending count.
  int flush(float* out);

  static std::pair<int, int> DeriveSpecLength(int rate);

  int bins() const { return bins_; }
  int frame_length() const { return n_; }
  int hop() const { return h_; }
  int pending() const { return pending_; }
  int taper_start() const { return taper_; }
  Mode mode() const { return mode_; }
  const std::vector<float>& window() const { return window_; }
  // The over-subtraction factor for a signal-to-noise ratio in dB.
  static float OverSubtraction(float snr_db);

 protected:
  // Writes the noise power estimate for the frame's power spectrum.
  virtual void EstimateNoise(const float* power, float* noise);

 private:
  using Transform = FFTRealFixLen<10>;

  void RemoveNoise(const float* frame, float* out);
  void AnalyzeNoise(const float* frame);
  void Frame(const float* frame, float* out);
  void ProcessFFT(const float* frame);
  void ProcessIverseFFT(const float* spectrum, float* samples);
  void push_mp_g_queue(const float* gain);
  void get_average_mp_g_from_queue(float* gain) const;
  void Weighting_mp_g(float* gain) const;
  void ClearStream();
  // Sizes every per-rate array for frames of n samples.
  int Setup(int rate, int n);
  // The per-rate arrays; the noise spectrum survives a new rate.
  void FreeRateArrays();
  void delete_buffer();

  // Fixed configuration.
  const float max_oversub_ = 7.0f;
  const float low_snr_ = -5.0f;
  const float high_snr_ = 20.0f;
  const float max_gain_ = 1.0f;
  float noise_floor_ = 0.1f;
  float noise_gain_ = 1.0f;
  Mode mode_ = ANALYZE_NOISE;

  std::unique_ptr<Transform> fft_;
  // Frames of another length than the fixed transform's go through this one.
  std::unique_ptr<Dft> dft_;
  MinStatistics estimator_;

  int bins_ = 0, n_ = 0, h_ = 0, o_ = 0, taper_ = 0;
  float window_sum_ = 0;
  std::vector<float> window_, overlap_norm_, fft_in_, spectrum_, power_, ratio_, gains_;
  std::vector<float> gain_queue_;
  int queued_gains_ = 0;
  std::vector<float> out_spectrum_, fft_out_, tail_, queue_, flush_work_;
  std::vector<float> m_noise_spec;
  int pending_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_SPEC_SUB_H_

#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MIN_STATISTICS_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MIN_STATISTICS_H_

#include <cstdint>
#include <vector>

namespace aurivox {

// Noise power spectrum of one channel by minimum statistics with optimal
// smoothing and bias compensation, updated once per frame over all bins. No
// voice-activity decision is needed.
class MinStatistics {
 public:
  MinStatistics();
  ~MinStatistics();
  MinStatistics(const MinStatistics&) = delete;
  MinStatistics& operator=(const MinStatistics&) = delete;

  // Sizes the estimator for frames of frame_time seconds and bins bins; false
  // (and no bins) when an allocation fails.
  bool init(float frame_time, int bins);
  // The next frame starts the estimate afresh.
  void reset() { t_ = 0; }
  // power and noise hold bins() values.
  void process_frame(const float* power, float* noise);

  // M(d) and H(d) of the bias-compensation table; returns M.
  static float mhvals(float d, float& m, float& h, float& d_out);

  void delete_buffer();

  int bins() const { return bins_; }
  int subwindow_length() const { return v_; }
  int subwindow_count() const { return nu_; }
  int window_length() const { return d_; }
  float md() const { return md_; }
  float mv() const { return mv_; }

 private:
  void Start(const float* power);
  void EndSubwindow();

  // Configuration.
  const float tcorr_ = 0.0449f;
  const float tmax_ = 0.392f;
  const float tminc_ = 0.0133f;
  const float tpfall_ = 0.064f;
  const float tbmax_ = 0.0717f;
  const float qeqmin_ = 2.0f;
  const float qeqmax_ = 14.0f;
  const float av_ = 2.12f;
  const float td_ = 1.536f;
  const int nu_config_ = 8;

  // Derived by init.
  float ac_ = 0, amax_ = 0, aminh_ = 0, bmax_ = 0, snrexp_ = 0;
  int nu_ = 8, v_ = 0, d_ = 0;
  float md_ = 0, mv_ = 0;
  float slope_[4] = {};
  float qeqimax_ = 0, qeqimin_ = 0;
  int bins_ = 0;

  // State.
  float corr_ = 1;
  std::vector<float> p_, sn_, mean_, msq_, actmin_, actminsub_, pmin_, buffer_;
  std::vector<float> alpha_, beta_, qeqi_, bd_, bv_;
  std::vector<uint8_t> lmin_, kmod_;
  int index_ = 0;
  int subwin_ = 0;
  int32_t t_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MIN_STATISTICS_H_

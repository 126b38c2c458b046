#include "aurivox/AudioUtility/psn_vad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace aurivox {

namespace {

constexpr int kCentre = 3;
constexpr float kMinCentroidHz = 1000.0f;

// Steps from the centre block towards `step` while the means do not rise,
// until a block at most `low`; -1 when the window ends first or a mean rises.
int WalkToLow(const std::vector<float>& means, int step, float low) {
  float previous = means[kCentre];
  int steps = 0;
  for (int i = kCentre + step; i >= 0 && i < static_cast<int>(means.size()); i += step) {
    ++steps;
    if (means[i] > previous) return -1;
    if (means[i] <= low) return steps;
    previous = means[i];
  }
  return -1;
}

}  // namespace

eVAD_Pred PsnVAD::dsp_detect_clicking(const short* samples, int n, eVAD_Pred decision,
                                      int& click_start, int& click_length) {
  click_start = click_length = 0;
  if (!samples || n <= 0 || n > kMaxFrame) return decision;
  float frequency = 0, error = 0, centroid = 0;
  pitch_->process(reinterpret_cast<const unsigned char*>(samples), n, frequency, error, centroid);
  if (decision == VAD_PRED_SPEECH || error > 0) {
    samples_since_voice_ = 0;
    return decision;
  }
  if (samples_since_voice_ < hold_off_) samples_since_voice_ += n;

  scratch_.clear();
  for (int i = 0; i < n; ++i) scratch_.push_back(std::abs(static_cast<int>(samples[i])) / 32768.0f);
  pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
  if (static_cast<int>(pending_.size()) < block_size_) return decision;
  double sum = 0;
  float peak = 0;
  for (float v : pending_) {
    sum += v;
    peak = std::max(peak, v);
  }
  block_means_.push_back(static_cast<float>(sum / pending_.size()));
  block_maxima_.push_back(peak);
  pending_.clear();
  if (static_cast<int>(block_means_.size()) > block_window_) {
    block_means_.erase(block_means_.begin());
    block_maxima_.erase(block_maxima_.begin());
  }
  if (static_cast<int>(centre_means_.size()) < centre_history_) {
    centre_means_.push_back(block_means_.back());
    if (static_cast<int>(centre_means_.size()) == centre_history_)
      centre_deviation_ = calculate_std(centre_means_);
  }
  if (static_cast<int>(block_means_.size()) != block_window_ ||
      static_cast<int>(centre_means_.size()) != centre_history_)
    return decision;

  const float centre = block_means_[kCentre];
  int left = -1, right = -1;
  if (block_maxima_[kCentre] >= std::max(peak_factor_ * centre_deviation_, peak_floor_)) {
    left = WalkToLow(block_means_, -1, centre / edge_ratio_);
    right = WalkToLow(block_means_, 1, centre / edge_ratio_);
  }
  if (left >= 0 && right >= 0 && samples_since_voice_ >= hold_off_ &&
      left + right < click_span_limit_ && centroid > kMinCentroidHz) {
    click_start = kCentre - right;
    click_length = left + right + 1;
    return VAD_PRED_CLICK;
  }
  // Only blocks that were not clicks teach the adaptive threshold.
  centre_means_.push_back(centre);
  centre_means_.erase(centre_means_.begin());
  centre_deviation_ = calculate_std(centre_means_);
  return decision;
}

}  // namespace aurivox

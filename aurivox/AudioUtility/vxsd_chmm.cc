#include "aurivox/AudioUtility/vxsd_chmm.h"

#include <algorithm>

#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

bool VXSD_CHMM::SetNumStateMixture(int states, int mixtures, int dimensions) {
  n_ = states;
  m_ = mixtures;
  d_ = dimensions;
  initial_.clear();
  constants_.clear();
  means_.clear();
  deviations_.clear();
  transitions_.clear();
  return Init();
}

bool VXSD_CHMM::Init() {
  if (n_ < 1 || m_ < 1 || d_ < 1 || n_ > 4096 || m_ > 4096 || d_ > 4096) return false;
  const size_t nm = static_cast<size_t>(n_) * m_;
  if (!TryAssign(&initial_, n_, 0.0f) || !TryAssign(&constants_, nm, 0.0f) ||
      !TryAssign(&means_, nm * d_, 0.0f) || !TryAssign(&deviations_, nm * d_, 0.0f) ||
      !TryAssign(&transitions_, static_cast<size_t>(n_) * n_, 0.0f)) {
    initial_.clear();
    constants_.clear();
    means_.clear();
    deviations_.clear();
    transitions_.clear();
    return false;
  }
  return true;
}

bool VXSD_CHMM::Ready() const { return !initial_.empty() && !means_.empty(); }

bool VXSD_CHMM::InitHMMByParas(int states, int mixtures, int dimensions, const float* initial,
                               const float* constants, const float* transitions,
                               const float* means, const float* deviations, float) {
  if (!Ready() || !initial || !constants || !transitions || !means || !deviations) return false;
  if (states != n_ || mixtures != m_ || dimensions != d_) return false;
  std::copy(initial, initial + initial_.size(), initial_.begin());
  std::copy(constants, constants + constants_.size(), constants_.begin());
  std::copy(transitions, transitions + transitions_.size(), transitions_.begin());
  std::copy(means, means + means_.size(), means_.begin());
  std::copy(deviations, deviations + deviations_.size(), deviations_.begin());
  return true;
}

float VXSD_CHMM::MixtureProbability(int state, int mixture, const float* x) const {
  if (!x || !Ready() || state < 0 || state >= n_ || mixture < 0 || mixture >= m_) return 0.0f;
  const size_t at = static_cast<size_t>(state) * m_ + mixture;
  const float* mean = &means_[at * d_];
  const float* deviation = &deviations_[at * d_];
  float cost = constants_[at];
  for (int d = 0; d < d_; ++d) {
    const float z = (x[d] - mean[d]) / deviation[d];
    cost += 0.5f * z * z;
  }
  return cost;
}

float VXSD_CHMM::StateProbability(int state, const float* x) const {
  if (!x || !Ready() || state < 0 || state >= n_) return 0.0f;
  float best = MixtureProbability(state, 0, x);
  for (int m = 1; m < m_; ++m) best = std::min(best, MixtureProbability(state, m, x));
  return best;
}

float VXSD_CHMM::Viterbi(int T, const float* const* o, int* path) const {
  if (T < 1 || !o || !path || !Ready()) return 0.0f;
  for (int t = 0; t < T; ++t) {
    if (!o[t]) return 0.0f;
  }
  std::vector<float> cost;
  std::vector<int> back;
  const size_t cells = static_cast<size_t>(T) * n_;
  if (!TryAssign(&cost, cells, 0.0f) || !TryAssign(&back, cells, 0)) return 0.0f;
  std::fill(path, path + T, 0);
  for (int i = 0; i < n_; ++i) cost[i] = initial_[i] + StateProbability(i, o[0]);
  for (int t = 1; t < T; ++t) {
    for (int k = 0; k < n_; ++k) {
      int from = 0;
      float best = cost[(t - 1) * n_] + transitions_[k];
      for (int l = 1; l < n_; ++l) {
        const float c = cost[(t - 1) * n_ + l] + transitions_[static_cast<size_t>(l) * n_ + k];
        if (c < best) {
          best = c;
          from = l;
        }
      }
      back[t * n_ + k] = from;
      cost[t * n_ + k] = best + StateProbability(k, o[t]);
    }
  }
  path[T - 1] = n_ - 1;
  for (int t = T - 1; t >= 1; --t) path[t - 1] = back[t * n_ + path[t]];
  return cost[static_cast<size_t>(T - 1) * n_ + n_ - 1];
}

float VXSD_CHMM::Recognition(int T, const float* const* observations) const {
  std::vector<int> path;
  if (T < 1 || !TryAssign(&path, T, 0)) return 0.0f;
  return Viterbi(T, observations, path.data());
}

}  // namespace aurivox

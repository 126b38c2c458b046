#ifndef AURIVOX_AUDIOUTILITY_VXSD_CHMM_H_
#define AURIVOX_AUDIOUTILITY_VXSD_CHMM_H_

#include <vector>

namespace aurivox {

// Continuous-density hidden Markov model with Gaussian-mixture states
// (diagonal covariance), evaluated in costs: a lower cost is a better fit
// and costs add along a path.
class VXSD_CHMM {
 public:
  VXSD_CHMM() = default;

  // Sizes the model (states, mixtures per state, dimensions) with zero
  // tables; false for a count below 1 or when memory is short.
  bool SetNumStateMixture(int states, int mixtures, int dimensions);
  bool Init();
  // Copies the tables: initial costs (N), mixture constants (N x M),
  // transition costs (N x N, row-major), means and deviations (N x M x D,
  // state, mixture, dimension). False, copying nothing, when a pointer is
  // missing or a count differs from the sized one. The last argument is not
  // read.
  bool InitHMMByParas(int states, int mixtures, int dimensions, const float* initial,
                      const float* constants, const float* transitions, const float* means,
                      const float* deviations, float unused);

  // constant + sum over d of 0.5 ((x - mean) / deviation)^2; 0 for a missing
  // observation or table or an index out of range.
  float MixtureProbability(int state, int mixture, const float* observation) const;
  // The cheapest mixture of the state.
  float StateProbability(int state, const float* observation) const;
  // Cost of the best path of T observations that ends in the last state;
  // path receives it. 0 for T below 1, a missing argument or short memory.
  float Viterbi(int T, const float* const* observations, int* path) const;
  float Recognition(int T, const float* const* observations) const;

  int states() const { return n_; }
  int mixtures() const { return m_; }
  int dimensions() const { return d_; }

 private:
  bool Ready() const;

  int n_ = 0;
  int m_ = 0;
  int d_ = 0;
  std::vector<float> initial_;
  std::vector<float> constants_;
  std::vector<float> means_;
  std::vector<float> deviations_;
  std::vector<float> transitions_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VXSD_CHMM_H_

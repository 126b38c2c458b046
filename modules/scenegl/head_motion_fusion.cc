/*
 * Averages accelerometer samples into a gravity direction and extrapolates the head's orientation
 * from its recent movement. PredictionData::update() stores the forward and down directions and
 * the speed as seven parallel series. Once these are full, predictQuaternion() smooths each
 * direction component at five points, fits a polynomial through them, evaluates it ahead of the
 * newest sample and turns the result back into a rotation. Both update() and predictQuaternion()
 * call full() while holding the lock it takes, so the lock must allow re-entry by its owner.
 */
#include "modules/scenegl/head_motion_fusion.h"

#include <array>
#include <cmath>

namespace {

// Neighbours on each side of the centre; 2 * 88 + 1 must equal kTaps, or the weight table would be
// indexed out of range.
constexpr int kHalf = 88;

std::array<float, PredictionData::kTaps> MakeWeights() {
  std::array<float, PredictionData::kTaps> w{};
  const double m = kHalf;
  const double denominator = (2 * m + 3) * (2 * m + 1) * (2 * m - 1);
  for (int k = -kHalf; k <= kHalf; ++k) {
    // The weights fall from 0.012713 at k = 0 to -0.008238 at k = 88 and sum to about 1, so a
    // constant signal passes nearly unchanged.
    const double c = 3 * (3 * m * m + 3 * m - 1 - 5.0 * k * k) / denominator;
    w[k + kHalf] = static_cast<float>(std::round(c * 1e6) / 1e6);
  }
  return w;
}

const std::array<float, PredictionData::kTaps> kWeights = MakeWeights();

// Inverts the 5 x 5 Vandermonde matrix of the look-back times (Gauss-Jordan
// with partial pivoting, in double precision).
void FitMatrix(float (&out)[25]) {
  double a[5][10] = {};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) a[r][c] = std::pow(static_cast<double>(TIME_OF_LOOKBACK_DATA[r]), c);
    a[r][5 + r] = 1;
  }
  for (int col = 0; col < 5; ++col) {
    // In the second column the candidates are 24, 48, 72 and 96, so the last row is swapped up.
    // Distinct look-back times keep the pivots from being zero.
    int pivot = col;
    for (int r = col + 1; r < 5; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int c = 0; c < 10; ++c) std::swap(a[col][c], a[pivot][c]);
    const double p = a[col][col];
    for (int c = 0; c < 10; ++c) a[col][c] /= p;
    for (int r = 0; r < 5; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int c = 0; c < 10; ++c) a[r][c] -= f * a[col][c];
    }
  }
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) out[r * 5 + c] = static_cast<float>(a[r][5 + c]);
}

}  // namespace

const float* const WEIGHTS_NOISE_REDUCTION = kWeights.data();
const int INDICES_OF_LOOKBACK_DATA[5] = {96, 72, 48, 24, 0};
// Counted in samples from the oldest point: 96 samples back is time 0 and the newest sample is
// time 96.
const float TIME_OF_LOOKBACK_DATA[5] = {0, 24, 48, 72, 96};

// Writes from out[0] on: t = 2 with n = 5 gives 1, 2, 4, 8, 16.
void getPowerSeries(float t, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::pow(t, static_cast<float>(i));
}

// |a| and |b| must differ.
float normalstep(float a, float b, float x) { return (x - a) / (b - a); }

// --- GravityData -------------------------------------------------------------

void GravityData::clear() {
  m_samples.clear();
  m_sum = vec3(0, 0, 0);
}

vec3 GravityData::update(const vec3& sample) {
  // Taking the oldest sample out of the sum first keeps the sum equal to the stored samples
  // without adding up all 512 again.
  if (m_samples.size() == kSamples) {
    m_sum -= m_samples.front();
    m_samples.pop_front();
  }
  m_samples.push_back(sample);
  m_sum += sample;
  return normalize(m_sum / static_cast<float>(m_samples.size()));
}

// --- PredictionData ----------------------------------------------------------

PredictionData::PredictionData() { FitMatrix(m_fit); }

bool PredictionData::full() {
  KAutoLock lock(m_lock);
  for (const auto& d : m_data)
    if (d.size() != kHistory) return false;
  return true;
}

void PredictionData::update(const quat& q, float speed) {
  KAutoLock lock(m_lock);
  const vec3 forward = vec3(0, 0, 1) * q.inverse();
  const vec3 down = vec3(0, -1, 0) * q.inverse();
  // Must be read before pushing: afterwards a full series holds 186 values, full() would say false
  // and nothing would be dropped.
  const bool wasFull = full();
  const float values[7] = {forward.x, forward.y, forward.z, down.x, down.y, down.z, speed};
  for (int i = 0; i < 7; ++i) {
    m_data[i].push_back(values[i]);
    if (wasFull) m_data[i].pop_front();
  }
}

void PredictionData::getRawData(const std::deque<float>& samples, float* out, int centre) {
  const int size = static_cast<int>(samples.size());
  for (int k = -kHalf; k <= kHalf; ++k) {
    int j = centre + k;
    if (j < 0) j = -j;
    // With 185 samples, index 185 reads sample 184 and index 272 reads sample 97. The size check
    // avoids a modulo by zero.
    if (j >= size && size > 1) j = size - (j % (size - 1));
    // Short histories never reach here; keep any index inside the samples.
    if (j < 0 || j >= size) j = j < 0 ? 0 : size - 1;
    out[k + kHalf] = size > 0 ? samples[static_cast<size_t>(j)] : 0.0f;
  }
}

float PredictionData::sg_filter(const float* x) {
  float sum = 0;
  for (int k = 0; k < kTaps; ++k) sum += x[k] * WEIGHTS_NOISE_REDUCTION[k];
  return sum;
}

bool PredictionData::getPolynomialCoeffecients(const std::deque<float>& samples, vec& out) {
  float y[5];
  float window[kTaps];
  const int size = static_cast<int>(samples.size());
  for (int j = 0; j < 5; ++j) {
    // With 185 samples the centres are 88, 112, 136, 160 and 184; the first window spans samples 0
    // to 176 and the later ones need mirroring at the end.
    getRawData(samples, window, size - INDICES_OF_LOOKBACK_DATA[j] - 1);
    y[j] = sg_filter(window);
  }
  out = vec(5);
  for (int i = 0; i < 5; ++i) {
    float sum = 0;
    for (int k = 0; k < 5; ++k) sum += m_fit[i * 5 + k] * y[k];
    out[i] = sum;
  }
  return true;
}

quat PredictionData::predictQuaternion(const quat& q) {
  KAutoLock lock(m_lock);
  if (!full()) return q;
  float window[kTaps];
  const std::deque<float>& speeds = m_data[6];
  getRawData(speeds, window, static_cast<int>(speeds.size()) - 1);
  const float speed = sg_filter(window);
  // A speed of pi / 2 gives 0.4 and so 33.6 samples ahead; the clamp holds the range to 24 to 48.
  const float lookAhead = mix(24.0f, 48.0f, clamp(normalstep(3.14159265f / 6, 3.14159265f, speed), 0.0f, 1.0f));
  const float t = 96 + lookAhead;
  float p[5];
  getPowerSeries(t, p, 5);
  float value[6];
  for (int i = 0; i < 6; ++i) {
    vec c;
    getPolynomialCoeffecients(m_data[i], c);
    value[i] = 0;
    for (int k = 0; k < 5; ++k) value[i] += c[k] * p[k];
  }
  // The components were extrapolated separately, so the vector has lost its unit length.
  const vec3 f = normalize(vec3(value[0], value[1], value[2]));
  const vec3 f0(m_data[0].back(), m_data[1].back(), m_data[2].back());
  const quat q1(f0, f);
  const vec3 d = normalize(vec3(value[3], value[4], value[5]));
  // Turning the newest down vector by q1 first leaves q2 only the remaining roll.
  const vec3 d0 = vec3(m_data[3].back(), m_data[4].back(), m_data[5].back()) * q1;
  const quat q2(d0, d);
  return q * (q1 * q2);
}

// Head-motion fusion for sensor presenters: the gravity estimate from the
// accelerometer and the predictor that extrapolates the head's recent
// forward and down directions (177-tap Savitzky-Golay smoothing, a degree-4
// polynomial through five smoothed points).
#ifndef MODULES_SCENEGL_HEAD_MOTION_FUSION_H_
#define MODULES_SCENEGL_HEAD_MOTION_FUSION_H_

#include <deque>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/vecmath.h"

// Smoothing coefficients of order 2 over 177 points, rounded to six places.
extern const float* const WEIGHTS_NOISE_REDUCTION;
extern const int INDICES_OF_LOOKBACK_DATA[5];
extern const float TIME_OF_LOOKBACK_DATA[5];

// Appends t^0 ... t^(n-1) to |out| (which must hold at least n more).
void getPowerSeries(float t, float* out, int n);
// (x - a) / (b - a), not clamped.
float normalstep(float a, float b, float x);

// The running average of the last 512 gravity-like accelerometer samples.
class GravityData {
 public:
  static constexpr size_t kSamples = 512;
  virtual ~GravityData() = default;

  void clear();
  // Adds a sample; the normalised average.
  vec3 update(const vec3& sample);
  bool full() const { return m_samples.size() == kSamples; }
  size_t size() const { return m_samples.size(); }

 private:
  std::deque<vec3> m_samples;
  vec3 m_sum;
};

class PredictionData {
 public:
  static constexpr size_t kHistory = 185;
  static constexpr int kTaps = 177;

  PredictionData();
  virtual ~PredictionData() = default;

  void update(const quat& orientation, float speed);
  bool full();
  // The orientation turned by the predicted change; unchanged until the
  // history is full.
  quat predictQuaternion(const quat& current);

  // The window of 177 samples around |centre|, mirrored at both ends.
  static void getRawData(const std::deque<float>& samples, float* out, int centre);
  static float sg_filter(const float* samples);
  // Coefficients, ascending powers, of the polynomial through the five
  // smoothed look-back points.
  bool getPolynomialCoeffecients(const std::deque<float>& samples, vec& out);
  // 5 x 5, by rows: the inverse of the Vandermonde matrix of the look-back
  // times.
  const float* fitMatrix() const { return m_fit; }

 private:
  float m_fit[25];
  KCritSec m_lock;
  // forward x, y, z, down x, y, z, angular speed
  std::deque<float> m_data[7];
};

#endif  // MODULES_SCENEGL_HEAD_MOTION_FUSION_H_

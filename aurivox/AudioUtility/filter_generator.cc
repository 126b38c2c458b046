#include "aurivox/AudioUtility/filter_generator.h"

#include <cmath>
#include <new>

#include "aurivox/AudioUtility/polynomial.h"

namespace aurivox {
namespace {

constexpr double kPi = FilterGenerator::kPi;

double KaiserBeta(double attenuation_db) {
  return 0.1102 * (attenuation_db - 8.7);
}

// Kaiser window value at n for a filter centred on alpha. A single-tap
// window (alpha 0) is 1.
double KaiserWindow(double n, double alpha, double beta) {
  if (alpha == 0.0) return 1.0;
  const double r = (n - alpha) / alpha;
  const double arg = 1.0 - r * r;
  return bessel_i0(beta * std::sqrt(arg > 0.0 ? arg : 0.0)) / bessel_i0(beta);
}

float StoreTap(double value) {
  return std::fabs(value) < 1e-6 ? 0.0f : static_cast<float>(value);
}

}  // namespace

double bessel_i0(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double y = (x / 3.75) * (x / 3.75);
    return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 +
           y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
  }
  const double y = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 + y * (0.01328592 + y * (0.00225319 +
          y * (-0.00157565 + y * (0.00916281 + y * (-0.02057706 +
          y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

unsigned FilterGenerator::DesignLength(double attenuation_db,
                                       double transition) {
  const double n = std::ceil((attenuation_db - 7.95) / (2.285 * transition));
  if (!(n >= 1.0)) return 2;
  unsigned count = static_cast<unsigned>(n);
  if (count % 2) ++count;
  return count;
}

int FilterGenerator::getLowPassFilter(float** taps, unsigned& count,
                                      double attenuation_db, double transition,
                                      double cutoff) const {
  if (!taps) return 0;
  delete[] *taps;
  const unsigned n_taps = DesignLength(attenuation_db, transition);
  *taps = new (std::nothrow) float[n_taps];
  if (!*taps) {
    count = 0;
    return 1;
  }
  count = n_taps;
  const double alpha = (n_taps - 1) / 2.0;
  const double beta = KaiserBeta(attenuation_db);
  for (unsigned n = 0; n < n_taps; ++n) {
    const double m = n - alpha;
    const double ideal = m == 0.0 ? 1.0 : std::sin(cutoff * m) / (kPi * m);
    (*taps)[n] = StoreTap(ideal * KaiserWindow(n, alpha, beta));
  }
  return 1;
}

int FilterGenerator::getHighPassFilter(std::vector<float>* taps,
                                       double attenuation_db, double transition,
                                       double cutoff) const {
  if (!taps) return 0;
  const unsigned n_taps = DesignLength(attenuation_db, transition);
  taps->resize(n_taps);
  const double alpha = (n_taps - 1) / 2.0;
  const double beta = KaiserBeta(attenuation_db);
  for (unsigned n = 0; n < n_taps; ++n) {
    const double m = n - alpha;
    const double ideal =
        m == 0.0 ? 1.0
                 : (std::sin(kPi * m) - std::sin(cutoff * m)) / (kPi * m);
    (*taps)[n] = StoreTap(ideal * KaiserWindow(n, alpha, beta));
  }
  return 1;
}

int FilterGenerator::getDifferentiator(std::vector<float>* taps,
                                       double attenuation_db, int order) const {
  if (!taps) return 0;
  if (order < 0) {
    taps->clear();
    return 1;
  }
  taps->resize(order + 1);
  const double alpha = order / 2.0;
  const double beta = KaiserBeta(attenuation_db);
  for (int n = 0; n <= order; ++n) {
    const double m = n - alpha;
    const double ideal = m == 0.0 ? 1.0
                                  : std::cos(kPi * m) / m -
                                        std::sin(kPi * m) / (kPi * m * m);
    (*taps)[n] = StoreTap(ideal * KaiserWindow(n, alpha, beta));
  }
  return 1;
}

int FilterGenerator::getCustomFIRLinearPhaseFilter(
    std::vector<float>* taps, const std::vector<double>& radii,
    const std::vector<double>& angles) const {
  if (!taps || radii.size() != angles.size()) return 0;
  for (double r : radii) {
    if (r == 0.0) return 0;
  }
  Polynomial p({1.0});
  for (size_t i = 0; i < radii.size(); ++i) {
    const double r = radii[i];
    const double c = std::cos(angles[i]);
    p *= Polynomial({1.0, -2.0 * r * c, r * r});
    p *= Polynomial({1.0, -2.0 * c / r, 1.0 / (r * r)});
  }
  const std::vector<double>& coef = p.getPolynomial();
  double sum = 0.0;
  for (double v : coef) sum += std::fabs(v);
  taps->resize(coef.size());
  for (size_t i = 0; i < coef.size(); ++i)
    (*taps)[i] = static_cast<float>(sum != 0.0 ? coef[i] / sum : coef[i]);
  return 1;
}

int FilterGenerator::getQuantizedFilter(const std::vector<float>& taps,
                                        std::vector<int>* out, int bits,
                                        int* shift) const {
  if (!out || !shift) return 0;
  out->resize(taps.size());
  double s = 0.0;
  for (float t : taps) s += std::fabs(t);
  *shift = bits;
  while (s > 1.0) {
    s /= 2.0;
    --*shift;
  }
  const double scale = std::ldexp(1.0, *shift);
  for (size_t i = 0; i < taps.size(); ++i) {
    const double v = scale * taps[i];
    int q = static_cast<int>(v);
    if (std::fabs(v - q) > 0.5) q += v > 0 ? 1 : -1;
    (*out)[i] = q;
  }
  return 1;
}

}  // namespace aurivox

#ifndef AURIVOX_AUDIOUTILITY_FILTER_GENERATOR_H_
#define AURIVOX_AUDIOUTILITY_FILTER_GENERATOR_H_

#include <vector>

namespace aurivox {

// Modified Bessel function of the first kind, order zero, by the polynomial
// approximations of Abramowitz and Stegun (9.8.1 and 9.8.2).
double bessel_i0(double x);

// Linear-phase FIR design by the Kaiser window method. Angles, transition
// widths and cut-offs are in radians per sample (pi is the Nyquist
// frequency). Every design uses the rounded pi below.
class FilterGenerator {
 public:
  static constexpr double kPi = 3.1415926;

  // Low-pass of an even number of taps. *taps is replaced by a new array
  // (new[], the old one is delete[]d). When the array cannot be allocated
  // *taps is null and count 0. Returns 0 for a null taps pointer, else 1.
  int getLowPassFilter(float** taps, unsigned& count, double attenuation_db,
                       double transition, double cutoff) const;
  int getHighPassFilter(std::vector<float>* taps, double attenuation_db,
                        double transition, double cutoff) const;
  // order + 1 taps; a negative order gives an empty design.
  int getDifferentiator(std::vector<float>* taps, double attenuation_db,
                        int order) const;
  // Zero pairs at (radius, angle) and their mirrors at 1 / radius; 0 for
  // vectors of different length or a radius of 0.
  int getCustomFIRLinearPhaseFilter(std::vector<float>* taps,
                                    const std::vector<double>& radii,
                                    const std::vector<double>& angles) const;
  // Integer taps with a power-of-two scale 2^shift whose sum of magnitudes
  // stays below 2^bits.
  int getQuantizedFilter(const std::vector<float>& taps, std::vector<int>* out,
                         int bits, int* shift) const;

  // Even tap count of a low-pass or high-pass design.
  static unsigned DesignLength(double attenuation_db, double transition);
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_FILTER_GENERATOR_H_

#ifndef AURIVOX_AUDIOUTILITY_FFT_REAL_FIX_LEN_H_
#define AURIVOX_AUDIOUTILITY_FFT_REAL_FIX_LEN_H_

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

namespace aurivox {

// Real FFT of the fixed length N = 2^kBits, through a complex FFT of N / 2
// points. The spectrum is packed in N floats: the real parts of bins 0 to
// N / 2 first, then the imaginary parts of bins 1 to N / 2 - 1, bin k's at
// N / 2 + k. The forward transform is unscaled (X[k] = sum x[n] e^-2pi i kn/N);
// do_ifft of a spectrum gives N times the signal, rescale divides by N.
template <int kBits>
class FFTRealFixLen {
 public:
  static_assert(kBits >= 2 && kBits <= 16, "length 4 to 65536");
  static constexpr int kLength = 1 << kBits;
  static constexpr int kHalf = kLength / 2;

  FFTRealFixLen() {
    for (int k = 0; k < kHalf; ++k) {
      const double a = -2.0 * M_PI * k / kLength;
      twiddle_[k] = std::complex<float>(static_cast<float>(std::cos(a)),
                                        static_cast<float>(std::sin(a)));
    }
    int bits = 0;
    while ((1 << bits) < kHalf) ++bits;
    for (int i = 0; i < kHalf; ++i) {
      int r = 0;
      for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
      reverse_[i] = r;
    }
  }

  static constexpr int get_length() { return kLength; }

  void do_fft(float* f, const float* x) {
    for (int n = 0; n < kHalf; ++n) z_[reverse_[n]] = {x[2 * n], x[2 * n + 1]};
    Complex(false);
    f[0] = z_[0].real() + z_[0].imag();
    f[kHalf] = z_[0].real() - z_[0].imag();
    for (int k = 1; k < kHalf; ++k) {
      const std::complex<float> a = z_[k];
      const std::complex<float> b = std::conj(z_[kHalf - k]);
      const std::complex<float> even = 0.5f * (a + b);
      const std::complex<float> odd = Mul(std::complex<float>(0.0f, -0.5f), a - b);
      const std::complex<float> X = even + Mul(twiddle_[k], odd);
      f[k] = X.real();
      f[kHalf + k] = X.imag();
    }
  }

  void do_ifft(const float* f, float* x) {
    for (int k = 0; k < kHalf; ++k) {
      const std::complex<float> a = Bin(f, k);
      const std::complex<float> b = std::conj(Bin(f, kHalf - k));
      const std::complex<float> even = a + b;
      const std::complex<float> odd = Mul(a - b, std::conj(twiddle_[k]));
      scratch_[k] = even + std::complex<float>(-odd.imag(), odd.real());
    }
    for (int k = 0; k < kHalf; ++k) z_[reverse_[k]] = scratch_[k];
    Complex(true);
    for (int n = 0; n < kHalf; ++n) {
      x[2 * n] = z_[n].real();
      x[2 * n + 1] = z_[n].imag();
    }
  }

  void rescale(float* x) const {
    const float s = 1.0f / kLength;
    for (int i = 0; i < kLength; ++i) x[i] *= s;
  }

 private:
  // Plain product: std::complex's operator* checks for infinities on every
  // call.
  static std::complex<float> Mul(std::complex<float> a, std::complex<float> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
  }

  std::complex<float> Bin(const float* f, int k) const {
    if (k == 0) return {f[0], 0.0f};
    if (k == kHalf) return {f[kHalf], 0.0f};
    return {f[k], f[kHalf + k]};
  }

  // In-place radix-2 butterflies over bit-reversed z_; the inverse runs with
  // conjugate twiddles and no scaling.
  void Complex(bool inverse) {
    for (int size = 2; size <= kHalf; size *= 2) {
      const int step = kLength / size;  // twiddle_ holds e^-2pi i k/N
      for (int start = 0; start < kHalf; start += size) {
        for (int j = 0; j < size / 2; ++j) {
          std::complex<float> w = twiddle_[j * step];
          if (inverse) w = std::conj(w);
          const std::complex<float> t = Mul(w, z_[start + j + size / 2]);
          z_[start + j + size / 2] = z_[start + j] - t;
          z_[start + j] += t;
        }
      }
    }
  }

  std::array<std::complex<float>, kHalf> twiddle_;
  std::array<int, kHalf> reverse_;
  std::array<std::complex<float>, kHalf> z_;
  std::array<std::complex<float>, kHalf> scratch_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_FFT_REAL_FIX_LEN_H_

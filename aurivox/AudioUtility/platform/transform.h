#ifndef AURIVOX_AUDIOUTILITY_PLATFORM_TRANSFORM_H_
#define AURIVOX_AUDIOUTILITY_PLATFORM_TRANSFORM_H_

#include <memory>
#include <string>

namespace aurivox {

// Owner of a forward and an inverse real transform of one length N. The
// spectrum is packed as CCS: real and imaginary part of bin 0, of bin 1, ...
// up to bin N / 2 (N + 2 floats; the imaginary parts of bin 0 and, for even
// N, of bin N / 2 are 0). The forward transform is unscaled, the inverse
// divides by N. All memory is allocated at creation; one object serves one
// thread at a time.
class Transform {
 public:
  virtual ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // N input samples into output(); 0 on success.
  int Forward(const float* input);
  // output() back into N samples; 0 on success.
  int Inverse(float* destination);

  float* output() { return output_; }
  const float* output() const { return output_; }
  unsigned length() const { return n_; }

 protected:
  explicit Transform(unsigned n);
  // Plans both directions; false when the library refuses.
  bool Plan();

 private:
  struct Plans;
  float* output_ = nullptr;   // N + 2 floats
  float* samples_ = nullptr;  // N floats: the planned real-side array
  float* work_ = nullptr;     // N + 2 floats: the inverse destroys its input
  unsigned n_;
  std::unique_ptr<Plans> plans_;
};

// Power-of-two lengths 512, 1024, 2048 and 4096.
class Fft : public Transform {
 public:
  // Null, with *error "ippsFFTInitAlloc_R_32f() fail", for another length
  // or when the transform cannot be set up.
  static std::unique_ptr<Fft> Create(unsigned n, std::string* error);
  ~Fft() override;

  // Circular shift by half the length: destination[N/2 ..] = source[0 ..
  // N/2 - 1] and destination[0 .. N/2 - 1] = source[N/2 ..]. Nothing for
  // N of 0 or 1; source and destination must not overlap.
  void ZeroPhaseShift(const float* source, float* destination) const;

 private:
  explicit Fft(unsigned n) : Transform(n) {}
};

// Any length from 1 up.
class Dft : public Transform {
 public:
  // Null, with *error "ippsDFTInitAlloc_R_32f() fail", when the transform
  // cannot be set up.
  static std::unique_ptr<Dft> Create(unsigned n, std::string* error);
  ~Dft() override;

 private:
  explicit Dft(unsigned n) : Transform(n) {}
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_PLATFORM_TRANSFORM_H_

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>

#include "aurivox/AudioUtility/platform/transform.h"

namespace aurivox {
namespace {

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

struct Transform::Plans {
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  ~Plans() {
    std::lock_guard<std::mutex> hold(PlannerLock());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
  }
};

Transform::Transform(unsigned n) : n_(n) {}

Transform::~Transform() {
  plans_.reset();
  fftwf_free(output_);
  fftwf_free(samples_);
  fftwf_free(work_);
}

bool Transform::Plan() {
  if (n_ == 0 || n_ > (1u << 24)) return false;
  output_ = fftwf_alloc_real(n_ + 2);
  samples_ = fftwf_alloc_real(n_);
  work_ = fftwf_alloc_real(n_ + 2);
  plans_.reset(new (std::nothrow) Plans());
  if (!output_ || !samples_ || !work_ || !plans_) return false;
  std::memset(output_, 0, (n_ + 2) * sizeof(float));
  std::lock_guard<std::mutex> hold(PlannerLock());
  // r2c output is N / 2 + 1 interleaved complex values: the CCS layout.
  plans_->forward = fftwf_plan_dft_r2c_1d(static_cast<int>(n_), samples_,
                                          reinterpret_cast<fftwf_complex*>(output_),
                                          FFTW_ESTIMATE);
  plans_->inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(n_),
                                          reinterpret_cast<fftwf_complex*>(work_), samples_,
                                          FFTW_ESTIMATE);
  return plans_->forward && plans_->inverse;
}

int Transform::Forward(const float* input) {
  if (!input) return -1;
  std::memcpy(samples_, input, n_ * sizeof(float));
  fftwf_execute(plans_->forward);
  return 0;
}

int Transform::Inverse(float* destination) {
  if (!destination) return -1;
  std::memcpy(work_, output_, (n_ + 2) * sizeof(float));
  fftwf_execute(plans_->inverse);
  const float scale = 1.0f / static_cast<float>(n_);
  for (unsigned i = 0; i < n_; ++i) destination[i] = samples_[i] * scale;
  return 0;
}

std::unique_ptr<Fft> Fft::Create(unsigned n, std::string* error) {
  const bool supported = n == 512 || n == 1024 || n == 2048 || n == 4096;
  std::unique_ptr<Fft> fft;
  if (supported) fft.reset(new (std::nothrow) Fft(n));
  if (!fft || !fft->Plan()) {
    if (error) *error = "ippsFFTInitAlloc_R_32f() fail";
    return nullptr;
  }
  return fft;
}

Fft::~Fft() = default;

void Fft::ZeroPhaseShift(const float* source, float* destination) const {
  const unsigned n = length();
  if (n <= 1 || !source || !destination) return;
  const unsigned half = n / 2;
  std::memcpy(destination + half, source, half * sizeof(float));
  std::memcpy(destination, source + half, half * sizeof(float));
}

std::unique_ptr<Dft> Dft::Create(unsigned n, std::string* error) {
  std::unique_ptr<Dft> dft(new (std::nothrow) Dft(n));
  if (!dft || !dft->Plan()) {
    if (error) *error = "ippsDFTInitAlloc_R_32f() fail";
    return nullptr;
  }
  return dft;
}

Dft::~Dft() = default;

}  // namespace aurivox

#include "aurivox/AudioUtility/denoise_profile/spec_sub.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

namespace {

constexpr int kGainFrames = 5;
constexpr float kNoiseGainTab[5] = {2.0f, 1.5f, 1.0f, 0.7f, 0.4f};
constexpr float kNoiseAttenuationTab[5] = {0.5f, 0.2f, 0.1f, 0.01f, 0.001f};
constexpr int kTransformLength = 1024;

int HalfFrame(int rate) {
  int a = 128;
  while (a < rate / 100) a *= 2;
  return a;
}

void Clamp(float* x, int count) {
  for (int i = 0; i < count; ++i) x[i] = std::min(1.0f, std::max(-1.0f, x[i]));
}

// First bin of the roll-off: where the running frequency sum first reaches
// 12001 Hz after passing 201 and 1001 Hz.
int TaperStart(int rate, int bins) {
  const int step = (rate / 2) / bins;
  int f = 0;
  for (int i = 0; i < bins && f < 201; ++i) f += step;
  for (int i = 0; i < bins && f < 1001; ++i) f += step;
  f -= step;
  for (int i = 0; i < bins; ++i) {
    f += step;
    if (f >= 12001) return i;
  }
  return 0;
}

}  // namespace

SpecSub::SpecSub() : fft_(new (std::nothrow) Transform()) {}

SpecSub::~SpecSub() { delete_buffer(); }

std::pair<int, int> SpecSub::DeriveSpecLength(int rate) {
  const int a = HalfFrame(rate);
  return {a + 1, 2 * a};
}

float SpecSub::OverSubtraction(float snr_db) {
  const float snr = std::min(20.0f, std::max(-5.0f, snr_db));
  return 1.0f + (7.0f - 1.0f) * (snr - 20.0f) / (-5.0f - 20.0f);
}

int SpecSub::set_freq(int rate) {
  FreeRateArrays();
  const std::pair<int, int> sizes = DeriveSpecLength(rate);
  if (sizes.second != kTransformLength || fft_ == nullptr) return 0;
  return Setup(rate, sizes.second);
}

int SpecSub::init(int rate) {
  FreeRateArrays();
  const int h = static_cast<int>(std::lround(0.016 * rate));
  if (h < 1 || h > (1 << 20)) return 0;
  const int n = 2 * h;
  if (n == kTransformLength) {
    if (fft_ == nullptr) return 0;
  } else {
    std::string error;
    dft_ = Dft::Create(static_cast<unsigned>(n), &error);
    if (!dft_) return 0;
  }
  return Setup(rate, n);
}

int SpecSub::Setup(int rate, int n) {
  const int bins = n / 2 + 1, h = n / 2, o = n - h;
  const size_t spectrum_length = 2 * static_cast<size_t>(bins);

  bool ok = TryAssign(&window_, n, 0.0f) && TryAssign(&overlap_norm_, o, 0.0f) &&
            TryAssign(&fft_in_, n, 0.0f) && TryAssign(&spectrum_, spectrum_length, 0.0f) &&
            TryAssign(&power_, bins, 0.0f) && TryAssign(&ratio_, bins, 0.0f) &&
            TryAssign(&gains_, bins, 0.0f) &&
            TryAssign(&gain_queue_, static_cast<size_t>(kGainFrames) * bins, 0.0f) &&
            TryAssign(&out_spectrum_, n, 0.0f) && TryAssign(&fft_out_, spectrum_length, 0.0f) &&
            TryAssign(&tail_, o, 0.0f) && TryAssign(&queue_, n + h, 0.0f) &&
            TryAssign(&flush_work_, o + 2 * static_cast<size_t>(h), 0.0f);
  if (ok) {
    try {
      m_noise_spec.resize(bins, 0.0f);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && estimator_.init(static_cast<float>(h) / static_cast<float>(rate), bins);
  if (!ok) {
    FreeRateArrays();
    return 0;
  }

  bins_ = bins;
  n_ = n;
  h_ = h;
  o_ = o;
  window_sum_ = 0;
  for (int i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1))));
    window_sum_ += window_[i];
  }
  for (int i = 0; i < o; ++i)
    overlap_norm_[i] = 1.0f / (window_[i] * window_[i] + window_[o + i] * window_[o + i]);
  queued_gains_ = 0;
  taper_ = TaperStart(rate, bins);
  ClearStream();
  return n;
}

void SpecSub::ClearStream() {
  estimator_.reset();
  std::fill(tail_.begin(), tail_.end(), 0.0f);
  std::fill(queue_.begin(), queue_.end(), 0.0f);
  pending_ = 0;
}

void SpecSub::set_mode(Mode mode) {
  ClearStream();
  mode_ = mode;
}

void SpecSub::Reset() { ClearStream(); }

void SpecSub::set_sensitivity(int s) { noise_gain_ = kNoiseGainTab[std::min(5, std::max(1, s)) - 1]; }

void SpecSub::set_level(int l) {
  noise_floor_ = kNoiseAttenuationTab[std::min(5, std::max(1, l)) - 1];
}

void SpecSub::set_noise_spec(int count, const float* db) {
  const int n = static_cast<int>(m_noise_spec.size());
  const int given = db == nullptr ? 0 : std::min(std::max(count, 0), n);
  for (int i = 0; i < given; ++i) {
    const float magnitude = window_sum_ * std::pow(10.0f, db[i] / 20.0f);
    m_noise_spec[i] = magnitude * magnitude;
  }
  for (int i = given; i < n; ++i) m_noise_spec[i] = 0.0f;
}

void SpecSub::get_noise_spec(float* db) const {
  if (db == nullptr) return;
  for (size_t i = 0; i < m_noise_spec.size(); ++i)
    db[i] = m_noise_spec[i] == 0.0f
                ? -200.0f
                : 20.0f * std::log10(std::sqrt(m_noise_spec[i]) / window_sum_);
}

void SpecSub::EstimateNoise(const float* power, float* noise) {
  estimator_.process_frame(power, noise);
}

void SpecSub::ProcessFFT(const float* frame) {
  for (int i = 0; i < n_; ++i) fft_in_[i] = frame[i] * window_[i];
  const int half = n_ / 2;
  if (dft_) {
    // Packed as the fixed transform packs: real parts 0..N/2, then the
    // imaginary parts of bins 1..N/2-1.
    dft_->Forward(fft_in_.data());
    const float* ccs = dft_->output();
    for (int k = 0; k <= half; ++k) spectrum_[k] = ccs[2 * k];
    for (int k = 1; k < half; ++k) spectrum_[half + k] = ccs[2 * k + 1];
  } else {
    fft_->do_fft(spectrum_.data(), fft_in_.data());
  }
  power_[0] = spectrum_[0] * spectrum_[0];
  for (int k = 1; k < half; ++k)
    power_[k] = spectrum_[k] * spectrum_[k] + spectrum_[half + k] * spectrum_[half + k];
  power_[half] = spectrum_[half] * spectrum_[half];
}

void SpecSub::AnalyzeNoise(const float* frame) {
  ProcessFFT(frame);
  EstimateNoise(power_.data(), m_noise_spec.data());
}

void SpecSub::RemoveNoise(const float* frame, float* out) {
  AnalyzeNoise(frame);
  float sum_p = 0, sum_d = 0;
  for (int k = 0; k < bins_; ++k) {
    sum_p += power_[k];
    sum_d += m_noise_spec[k] * noise_gain_;
  }
  const float factor = sum_d == 0.0f ? 1.0f : OverSubtraction(10.0f * std::log10(sum_p / sum_d));
  const float a = std::sqrt(factor);
  const float b = std::sqrt(noise_floor_);
  const float knee = 1.0f / (a + b);
  for (int k = 0; k < bins_; ++k) {
    ratio_[k] = power_[k] == 0.0f ? 1.0f : power_[k];
    ratio_[k] = std::sqrt(m_noise_spec[k] * noise_gain_ / ratio_[k]);
    gains_[k] = ratio_[k] >= knee ? std::min(b * ratio_[k], max_gain_) : 1.0f - a * ratio_[k];
  }
  push_mp_g_queue(gains_.data());
  get_average_mp_g_from_queue(gains_.data());
  Weighting_mp_g(gains_.data());

  const int half = n_ / 2;
  out_spectrum_[0] = spectrum_[0] * gains_[0];
  out_spectrum_[half] = spectrum_[half] * gains_[half];
  for (int k = 1; k < half; ++k) {
    out_spectrum_[k] = spectrum_[k] * gains_[k];
    out_spectrum_[half + k] = spectrum_[half + k] * gains_[k];
  }
  ProcessIverseFFT(out_spectrum_.data(), fft_out_.data());
  const float* y = fft_out_.data();
  for (int i = 0; i < o_; ++i) out[i] = (out[i] + y[i]) * overlap_norm_[i];
  for (int i = 0; i < h_; ++i) out[o_ + i] = y[o_ + i];
}

void SpecSub::ProcessIverseFFT(const float* spectrum, float* samples) {
  if (dft_) {
    const int half = n_ / 2;
    float* ccs = dft_->output();
    for (int k = 0; k <= half; ++k) {
      ccs[2 * k] = spectrum[k];
      ccs[2 * k + 1] = k > 0 && k < half ? spectrum[half + k] : 0.0f;
    }
    dft_->Inverse(samples);  // scaled by 1 / N already
  } else {
    fft_->do_ifft(spectrum, samples);
    fft_->rescale(samples);
  }
  for (int i = 0; i < n_; ++i) samples[i] *= window_[i];
}

void SpecSub::push_mp_g_queue(const float* gain) {
  const size_t row = static_cast<size_t>(bins_);
  if (queued_gains_ < kGainFrames) {
    std::copy(gain, gain + row, gain_queue_.begin() + queued_gains_ * row);
    ++queued_gains_;
    return;
  }
  std::copy(gain_queue_.begin() + row, gain_queue_.end(), gain_queue_.begin());
  std::copy(gain, gain + row, gain_queue_.begin() + (kGainFrames - 1) * row);
}

void SpecSub::get_average_mp_g_from_queue(float* gain) const {
  const size_t row = static_cast<size_t>(bins_);
  for (int k = 0; k < bins_; ++k) {
    float sum = 0;
    for (int f = 0; f < queued_gains_; ++f) sum += gain_queue_[f * row + k];
    gain[k] = sum / static_cast<float>(queued_gains_);
  }
}

void SpecSub::Weighting_mp_g(float* gain) const {
  float factor = 1.1f;
  for (int k = taper_; k < bins_; ++k) {
    gain[k] = std::min(1.0f, gain[k] * factor);
    factor = std::max(0.25f, factor - 0.1f);
  }
}

void SpecSub::Frame(const float* frame, float* out) {
  if (mode_ == REMOVE_NOISE)
    RemoveNoise(frame, out);
  else
    AnalyzeNoise(frame);
}

int SpecSub::process_data(const float* in, int count, float* out) {
  if (n_ == 0 || in == nullptr || out == nullptr || count < 0) return 0;
  const int n = std::min(count, n_ + h_ - pending_);
  std::copy(in, in + n, queue_.begin() + pending_);
  std::copy(tail_.begin(), tail_.end(), out);

  const int f1 = std::max(0, (n + pending_ - o_) / h_);
  for (int j = 0; j < f1; ++j) Frame(&queue_[static_cast<size_t>(j) * h_], out + j * h_);
  const int e = f1 * h_;
  int s;
  if (pending_ < e) {
    s = e - pending_;
    pending_ = 0;
  } else {
    const int keep = n + pending_ - e;
    std::copy(queue_.begin() + e, queue_.begin() + e + keep, queue_.begin());
    pending_ = keep;
    s = count;
  }
  const int f2 = std::max(0, (count - s - o_) / h_);
  for (int j = 0; j < f2; ++j) Frame(in + s + j * h_, out + (f1 + j) * h_);

  const int total = (f1 + f2) * h_;
  if (total > 0) std::copy(out + total, out + total + o_, tail_.begin());
  const int rest = s + f2 * h_;
  if (rest < count) {
    std::copy(in + rest, in + count, queue_.begin() + pending_);
    pending_ += count - rest;
  }
  Clamp(out, total);
  return total;
}

int SpecSub::flush(float* out) {
  const int result = pending_;
  if (out != nullptr && pending_ > 0 && n_ != 0) {
    const int frames = (pending_ + h_ - 1) / h_;
    std::fill(flush_work_.begin(), flush_work_.end(), 0.0f);
    std::copy(tail_.begin(), tail_.end(), flush_work_.begin());
    std::fill(queue_.begin() + pending_, queue_.end(), 0.0f);
    for (int j = 0; j < frames; ++j)
      Frame(&queue_[static_cast<size_t>(j) * h_], &flush_work_[static_cast<size_t>(j) * h_]);
    std::copy(flush_work_.begin(), flush_work_.begin() + pending_, out);
    Clamp(out, pending_);
  }
  ClearStream();
  return result;
}

void SpecSub::delete_buffer() {
  FreeRateArrays();
  std::vector<float>().swap(m_noise_spec);
}

void SpecSub::FreeRateArrays() {
  for (std::vector<float>* v : {&window_, &overlap_norm_, &fft_in_, &spectrum_, &power_, &ratio_,
                                &gains_, &gain_queue_, &out_spectrum_, &fft_out_, &tail_, &queue_,
                                &flush_work_})
    std::vector<float>().swap(*v);
  estimator_.delete_buffer();
  dft_.reset();
  bins_ = n_ = h_ = o_ = taper_ = 0;
  pending_ = 0;
  queued_gains_ = 0;
}

}  // namespace aurivox

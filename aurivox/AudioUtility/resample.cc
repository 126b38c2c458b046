#include "aurivox/AudioUtility/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "aurivox/AudioUtility/filter_generator.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {
namespace {

// I0 of the prototype's Kaiser beta (60 dB).
constexpr double kPrototypeBeta = 5.65326;
constexpr double kI0PrototypeBeta = 49.04847021078404;

}  // namespace

Resample::Resample() = default;
Resample::~Resample() = default;

int Resample::generateFilter(int factor, std::vector<float>* taps) {
  taps->clear();
  if (factor > kMaxPolyphaseFactor || factor < 0) return -1;
  const double w = M_PI / (factor + 1);
  unsigned n_taps = static_cast<unsigned>(std::ceil(52.05 / (2.285 * w)));
  if (n_taps % 2) ++n_taps;
  if (!TryAssign(taps, n_taps, 0.0f)) return -1;
  const double alpha = (n_taps - 1) / 2.0;
  for (unsigned n = 0; n < n_taps; ++n) {
    const double m = n - alpha;
    const double r = m / alpha;
    const double window =
        bessel_i0(kPrototypeBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / kI0PrototypeBeta;
    (*taps)[n] = static_cast<float>(std::sin(w * m) / (M_PI * m) * window);
  }
  return 0;
}

bool Resample::init() {
  ready_ = false;
  prototype_.clear();
  anti_alias_.clear();
  output_filter_.reset();
  position_ = 0;
  next_output_slot_ = 0;
  numerator_ = 0;
  frames_needed_ = 3;
  if (input_rate <= 0 || output_rate <= 0 || input_rate > kMaxRate || output_rate > kMaxRate)
    return false;
  if (input_channels != output_channels || input_channels < 1 ||
      input_channels > kMaxChannels)
    return false;
  if (input_format != output_format ||
      !PcmKindFromBytes(input_format, float_samples, &kind_))
    return false;
  channels_ = input_channels;
  const int g = std::gcd(input_rate, output_rate);
  L_ = output_rate / g;
  M_ = input_rate / g;
  // The stream starts from silence, which is not 0 in unsigned 8 bits.
  const float silence = PcmSilence(kind_);
  if (!TryAssign(&history_, static_cast<size_t>(channels_) * kHistoryLength, silence) ||
      !TryAssign(&window_, static_cast<size_t>(channels_) * 4, silence))
    return false;

  if (generateFilter(std::max(L_, M_) - 1, &prototype_) != 0) {
    prototype_.clear();
    if (output_rate < input_rate) {
      float* taps = nullptr;
      unsigned count = 0;
      const double pi = FilterGenerator::kPi;
      FilterGenerator().getLowPassFilter(
          &taps, count, 40.0, 0.2 * pi,
          pi / std::ceil(static_cast<double>(input_rate) / output_rate));
      std::unique_ptr<float[]> owned(taps);
      if (!owned || !TryAssign(&anti_alias_, count, 0.0f)) return false;
      std::copy(owned.get(), owned.get() + count, anti_alias_.begin());
    }
  }
  if (output_rate > input_rate) {
    const int bits = kind_ == PcmKind::kF32 ? 0 : input_format * 8;
    // Without the filter the output is simply not filtered.
    output_filter_ = LowPassFilter::Create(
        static_cast<float>(input_rate) / (2.0f * output_rate), channels_, bits);
  }
  ready_ = true;
  return true;
}

int Resample::RunPolyphase(const uint8_t* in, int frames, uint8_t* out) {
  const int n_taps = static_cast<int>(prototype_.size());
  const float* h = prototype_.data();
  // Each phase of an up-converting prototype carries 1 / L of the gain.
  const float gain = static_cast<float>(L_);
  int produced = 0;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c)
      history_[static_cast<size_t>(c) * kHistoryLength + position_] = ReadPcm(kind_, in);
    for (; next_output_slot_ < L_; next_output_slot_ += M_) {
      for (int c = 0; c < channels_; ++c) {
        const float* x = &history_[static_cast<size_t>(c) * kHistoryLength];
        float y;
        if (L_ == 1) {
          y = do_Convolution(x, h, n_taps, position_, kHistoryLength);
        } else {
          y = 0.0f;
          int pos = position_;
          for (int t = next_output_slot_; t < n_taps; t += L_) {
            y += h[t] * x[pos];
            if (--pos < 0) pos += kHistoryLength;
          }
          y *= gain;
        }
        WritePcm(kind_, y, out);
      }
      ++produced;
    }
    next_output_slot_ -= L_;
    if (++position_ == kHistoryLength) position_ = 0;
  }
  return produced;
}

int Resample::RunFallback(const uint8_t* in, int frames, uint8_t* out) {
  const int n_taps = static_cast<int>(anti_alias_.size());
  int produced = 0;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) {
      float v = ReadPcm(kind_, in);
      if (n_taps) {
        float* x = &history_[static_cast<size_t>(c) * kHistoryLength];
        x[position_] = v;
        v = do_Convolution(x, anti_alias_.data(), n_taps, position_, kHistoryLength);
      }
      float* w = &window_[static_cast<size_t>(c) * 4];
      w[0] = w[1];
      w[1] = w[2];
      w[2] = w[3];
      w[3] = v;
    }
    if (n_taps && ++position_ == kHistoryLength) position_ = 0;
    --frames_needed_;
    while (frames_needed_ == 0) {
      const double d = static_cast<double>(numerator_) / L_;
      const double w0 = -d * (d - 1) * (d - 2) / 6;
      const double w1 = (d + 1) * (d - 1) * (d - 2) / 2;
      const double w2 = -(d + 1) * d * (d - 2) / 2;
      const double w3 = (d + 1) * d * (d - 1) / 6;
      for (int c = 0; c < channels_; ++c) {
        const float* w = &window_[static_cast<size_t>(c) * 4];
        WritePcm(kind_, static_cast<float>(w0 * w[0] + w1 * w[1] + w2 * w[2] + w3 * w[3]),
                 out);
      }
      ++produced;
      numerator_ += M_;
      frames_needed_ += numerator_ / L_;
      numerator_ %= L_;
    }
  }
  return produced;
}

long Resample::run(const void* in, long in_bytes, void* out) {
  if (!ready_ || !in || !out || in_bytes <= 0) return 0;
  const long frame_bytes = static_cast<long>(input_format) * channels_;
  const long frames = in_bytes / frame_bytes;
  if (frames <= 0) return 0;
  if (input_rate == output_rate) {
    const long bytes = frames * frame_bytes;
    std::memmove(out, in, bytes);
    return bytes;
  }
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  long produced = 0;
  // Blocks of at most INT_MAX frames keep the per-call counters in int.
  for (long done = 0; done < frames;) {
    const int chunk = static_cast<int>(std::min<long>(frames - done, 1 << 20));
    const int n = polyphase() ? RunPolyphase(src, chunk, dst) : RunFallback(src, chunk, dst);
    if (output_filter_) output_filter_->run(n, dst);
    src += chunk * frame_bytes;
    dst += static_cast<long>(n) * channels_ * output_format;
    produced += n;
    done += chunk;
  }
  return produced * channels_ * output_format;
}

long Resample::estimateOutputSize(long in_bytes) const {
  if (input_rate <= 0 || input_channels <= 0 || input_format <= 0 || in_bytes <= 0) return 0;
  const long estimate = static_cast<long>(
      static_cast<double>(output_format) * output_channels * output_rate *
      (in_bytes * 1.1) / (static_cast<double>(input_channels) * input_rate * input_format));
  // A small block may produce one output more than its share, and the
  // margin above rounds away for a block of a few frames.
  const long frames = in_bytes / (static_cast<long>(input_channels) * input_format);
  const double most = std::ceil(static_cast<double>(frames) * output_rate / input_rate) + 2;
  const long bound = static_cast<long>(most) * output_channels * output_format;
  return std::max(estimate, bound);
}

int Resample::toString(char* buffer, unsigned long size) const {
  if (!buffer || size == 0) return 0;
  return std::snprintf(buffer, size, "out channel:%i, in:%i, out:%i", output_channels,
                       input_rate, output_rate);
}

}  // namespace aurivox

/*
 * Hides cuts in interleaved PCM by finding where two stretches of sound line up and crossfading
 * them there. Fit scores a pair of 120-frame windows; Period, ShortenPcm and BridgePcm each try a
 * range of offsets with it and keep the best. ExtendBy repeats the last period of past sound,
 * which BridgePcm and ExtendPcm build on. The public overloads only pick the sample type, and no
 * state is kept between calls.
 */
#include "vx_utility/pcm_splice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx_utility {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kW = PcmSplice::kOverlapFrames;

int16_t ToSample(double v, int16_t*) {
  return static_cast<int16_t>(std::lround(std::min(32767.0, std::max(-32768.0, v))));
}

float ToSample(double v, float*) { return static_cast<float>(v); }

// The channels of one frame summed: a fit is judged on all of them at once.
template <typename S>
double Mono(const S* pcm, size_t channels, size_t frame) {
  double sum = 0;
  for (size_t c = 0; c < channels; ++c) sum += pcm[frame * channels + c];
  return sum;
}

// How well kW frames at `a` and at `b` match in shape: 1 alike, 0 unlike or
// silent.
template <typename S>
double Fit(const S* a, const S* b, size_t channels) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t n = 0; n < kW; ++n) {
    const double x = Mono(a, channels, n), y = Mono(b, channels, n);
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  // Dividing by both energies makes the score independent of loudness; a shape turned upside down
  // gives -1. The test keeps silence from dividing by zero.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// `into` (kW frames) becomes `from` fading into it, by a raised cosine.
template <typename S>
void FadeInto(const S* from, S* into, size_t channels) {
  for (size_t n = 0; n < kW; ++n) {
    // The half-frame offset makes the weights symmetric: about 0.493 at n = 59 and 0.507 at 60.
    // The two weights add up to 1, so equal sides pass unchanged.
    const double w = 0.5 - 0.5 * std::cos(kPi * (static_cast<double>(n) + 0.5) / kW);
    for (size_t c = 0; c < channels; ++c) {
      const size_t i = n * channels + c;
      into[i] = ToSample((1 - w) * from[i] + w * into[i], static_cast<S*>(nullptr));
    }
  }
}

// The period the end of `recent` repeats by (0: silent, or too short).
template <typename S>
size_t Period(const S* recent, size_t frames, size_t channels) {
  if (frames < kW + PcmSplice::kMinPeriodFrames) return 0;
  const S* tail = recent + (frames - kW) * channels;
  // The window p frames before the tail must still begin inside recent.
  const size_t longest = std::min(PcmSplice::kMaxPeriodFrames, frames - kW);
  size_t period = 0;
  double best = 0;
  for (size_t p = PcmSplice::kMinPeriodFrames; p <= longest; ++p) {
    const double fit = Fit(tail - p * channels, tail, channels);
    // Multiples of a period fit about as well as the period itself; asking for a real gain keeps
    // the shortest.
    if (fit > best + 1e-9) {
      best = fit;
      period = p;
    }
  }
  return period;
}

template <typename S>
void ExtendBy(const S* recent, size_t frames, size_t channels, size_t period, S* out, size_t out_frames) {
  // This must return before the pointer arithmetic below, as recent may be null when period is 0.
  if (period == 0) {
    std::fill(out, out + out_frames * channels, S(0));
    return;
  }
  const S* last = recent + (frames - period) * channels;
  for (size_t n = 0; n < out_frames; ++n)
    std::memcpy(out + n * channels, last + (n % period) * channels, channels * sizeof(S));
}

template <typename S>
size_t ShortenPcm(S* pcm, size_t frames, size_t channels, size_t wanted) {
  if (!pcm || channels == 0 || wanted < kW || frames < wanted + kW) return 0;
  // A lag of at least 120 keeps the two faded windows from overlapping. Wanted 600 searches 600
  // down to 240, wanted 200 searches 200 down to 120.
  const size_t lo = std::max(kW, wanted - std::min(wanted, PcmSplice::kSearchFrames));
  // Ties (silence) go to the longest: as much as asked.
  size_t taken = wanted;
  double best = -2;
  for (size_t lag = wanted + 1; lag-- > lo;) {
    const double fit = Fit(pcm, pcm + lag * channels, channels);
    if (fit > best + 1e-9) {
      best = fit;
      taken = lag;
    }
  }
  // The block still opens with its old first frames, now fading out, so it continues whatever came
  // before it.
  FadeInto(pcm, pcm + taken * channels, channels);
  std::memmove(pcm, pcm + taken * channels, (frames - taken) * channels * sizeof(S));
  return taken;
}

template <typename S>
void BridgePcm(const S* recent, size_t recent_frames, S* after, size_t after_frames, size_t channels,
               std::vector<S>* lead) {
  if (lead) lead->clear();
  if (!after || channels == 0 || after_frames < kW) return;
  const size_t period = recent ? Period(recent, recent_frames, channels) : 0;
  // One period plus one window, so the window at the last shift, period - 1, stays inside. With
  // period 0 this is 120 silent frames, and after simply fades in.
  std::vector<S> carried((period + kW) * channels);
  ExtendBy(recent, recent_frames, channels, period, carried.data(), period + kW);
  size_t shift = 0;
  double best = -2;
  for (size_t s = 0; s < std::max<size_t>(period, 1); ++s) {
    const double fit = Fit(carried.data() + s * channels, after, channels);
    if (fit > best + 1e-9) {
      best = fit;
      shift = s;
    }
  }
  FadeInto(carried.data() + shift * channels, after, channels);
  // At shift 60 the fade used carried frames 60 to 179, so frames 0 to 59 have to play before
  // after.
  if (lead) lead->assign(carried.begin(), carried.begin() + static_cast<std::ptrdiff_t>(shift * channels));
}

template <typename S>
void ExtendPcm(const S* recent, size_t recent_frames, size_t channels, S* out, size_t out_frames) {
  if (!out || channels == 0) return;
  const size_t period = recent ? Period(recent, recent_frames, channels) : 0;
  ExtendBy(recent, recent_frames, channels, period, out, out_frames);
}

}  // namespace

size_t PcmSplice::Shorten(int16_t* pcm, size_t frames, size_t channels, size_t wanted) {
  return ShortenPcm(pcm, frames, channels, wanted);
}

size_t PcmSplice::Shorten(float* pcm, size_t frames, size_t channels, size_t wanted) {
  return ShortenPcm(pcm, frames, channels, wanted);
}

void PcmSplice::Bridge(const int16_t* recent, size_t recent_frames, int16_t* after, size_t after_frames,
                       size_t channels, std::vector<int16_t>* lead) {
  BridgePcm(recent, recent_frames, after, after_frames, channels, lead);
}

void PcmSplice::Bridge(const float* recent, size_t recent_frames, float* after, size_t after_frames, size_t channels,
                       std::vector<float>* lead) {
  BridgePcm(recent, recent_frames, after, after_frames, channels, lead);
}

void PcmSplice::Extend(const int16_t* recent, size_t recent_frames, size_t channels, int16_t* out,
                       size_t out_frames) {
  ExtendPcm(recent, recent_frames, channels, out, out_frames);
}

void PcmSplice::Extend(const float* recent, size_t recent_frames, size_t channels, float* out, size_t out_frames) {
  ExtendPcm(recent, recent_frames, channels, out, out_frames);
}

}  // namespace vx_utility

/*
 * Shortens a vector of interleaved samples around a cut in a single call, without keeping state.
 * Join holds the 120 frames before the cut fixed, slides a second window over the sound after it,
 * and picks the distance at which the two correlate best. It then fades the first window into the
 * second and erases everything from the start of the first to the start of the second.
 */
#ifndef VX_UTILITY_PCM_SPLICE_H_
#define VX_UTILITY_PCM_SPLICE_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx_utility {

// Joins interleaved PCM at a cut so that it is not heard: takes out as much
// past the cut as lines the sound after it up with the sound before it, and
// crossfades the two sides.
struct PcmSplice {
  static constexpr size_t kOverlapFrames = 120;
  static constexpr size_t kSearchFrames = 360;
  static constexpr size_t kMaxTakenFrames = kOverlapFrames + kSearchFrames;
  static constexpr size_t kBeforeFrames = kOverlapFrames;
  static constexpr size_t kAfterFrames = kSearchFrames + kOverlapFrames;

  template <typename Sample>
  static size_t Join(std::vector<Sample>* pcm, size_t channels, size_t cut) {
    if (!pcm || channels == 0) return 0;
    const size_t frames = pcm->size() / channels;
    // The furthest window ends at cut - 120 + 480 + 120, hence 480 frames after the cut. With less
    // the vector stays untouched and 0 is returned.
    if (cut < kBeforeFrames || cut > frames || frames - cut < kAfterFrames) return 0;
    const size_t start = cut - kOverlapFrames;
    auto sum = [&](size_t frame) {
      double v = 0;
      for (size_t c = 0; c < channels; ++c) v += (*pcm)[frame * channels + c];
      return v;
    };
    double before = 0;
    for (size_t n = 0; n < kOverlapFrames; ++n) before += sum(start + n) * sum(start + n);
    size_t taken = kMaxTakenFrames;
    double best = -2.0;
    // Starting from the longest lets ties, such as silence with its score of 0, take the full 480
    // frames.
    for (size_t length = kMaxTakenFrames; length >= kOverlapFrames; --length) {
      double product = 0, after = 0;
      for (size_t n = 0; n < kOverlapFrames; ++n) {
        product += sum(start + n) * sum(start + length + n);
        after += sum(start + length + n) * sum(start + length + n);
      }
      const double score = before > 0 && after > 0 ? product / std::sqrt(before * after) : 0.0;
      if (score > best + 1e-9) {
        best = score;
        taken = length;
      }
    }
    Sample* s = pcm->data();
    for (size_t n = 0; n < kOverlapFrames; ++n) {
      const double w = 0.5 - 0.5 * std::cos(3.14159265358979323846 * (static_cast<double>(n) + 0.5) / kOverlapFrames);
      for (size_t c = 0; c < channels; ++c) {
        // A weighted mean lies between its two samples, so the cast below needs no clamping.
        const double v = (1 - w) * s[(start + n) * channels + c] + w * s[(start + taken + n) * channels + c];
        s[(start + taken + n) * channels + c] = static_cast<Sample>(v);
      }
    }
    // With cut 1000 and taken 300, frames 880 to 1179 go and the faded frame 1180 follows frame
    // 879.
    pcm->erase(pcm->begin() + static_cast<std::ptrdiff_t>(start * channels),
               pcm->begin() + static_cast<std::ptrdiff_t>((start + taken) * channels));
    return taken;
  }
};

}  // namespace vx_utility

#endif  // VX_UTILITY_PCM_SPLICE_H_

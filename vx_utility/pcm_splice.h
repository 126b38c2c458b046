#ifndef VX_UTILITY_PCM_SPLICE_H_
#define VX_UTILITY_PCM_SPLICE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx_utility {

// Joins interleaved PCM (48 kHz, any channel count; 16-bit or float) across
// a cut so that the cut is not heard. Where audio must go, a little less than
// asked goes: as much as lines the sound after the cut up with the sound
// before it (whole periods of a steady tone or a voiced sound), and the two
// sides are crossfaded. Where audio stops and later goes on (an underrun, a
// frame that never came), the sound that played last is carried on by whole
// periods up to where the new sound fits it. All counts are frames (one
// sample per channel).
struct PcmSplice {
  // The crossfade, also the stretch the fit is judged over: 5 ms.
  static constexpr size_t kOverlapFrames = 240;
  // How far the fit is searched: one period of any sound above 100 Hz.
  static constexpr size_t kSearchFrames = 480;
  // The periods a sound is carried on by.
  static constexpr size_t kMinPeriodFrames = 24;
  static constexpr size_t kMaxPeriodFrames = 480;
  // What carrying a sound on needs of what played before.
  static constexpr size_t kRecentFrames = kMaxPeriodFrames + kOverlapFrames;

  // Takes between `wanted` - kSearchFrames (kOverlapFrames at least) and
  // `wanted` frames out of the front of `pcm` (`frames` long): its first
  // kOverlapFrames, which follow what played last, fade into the sound that
  // fits them best. The rest moves to the front. Returns the frames taken
  // out, 0 (nothing changed) when fewer than `wanted` + kOverlapFrames are
  // there or `wanted` < kOverlapFrames.
  static size_t Shorten(int16_t* pcm, size_t frames, size_t channels, size_t wanted);
  static size_t Shorten(float* pcm, size_t frames, size_t channels, size_t wanted);

  // `recent` (`recent_frames`, what played or is queued just before
  // `after`) and `after` do not follow each other: fills `lead` with what is
  // to play between them, the end of `recent` carried on by whole periods
  // (shorter than one period), and fades its carried-on sound into the first
  // kOverlapFrames of `after` in place. Nothing happens (an empty lead) when
  // `after` holds fewer than kOverlapFrames; a `recent` too short to find a
  // period in is carried on as silence, so `after` fades in.
  static void Bridge(const int16_t* recent, size_t recent_frames, int16_t* after, size_t after_frames, size_t channels,
                     std::vector<int16_t>* lead);
  static void Bridge(const float* recent, size_t recent_frames, float* after, size_t after_frames, size_t channels,
                     std::vector<float>* lead);

  // `out_frames` frames of `recent` carried on by whole periods past its end
  // (silence when it is too short to find a period in).
  static void Extend(const int16_t* recent, size_t recent_frames, size_t channels, int16_t* out, size_t out_frames);
  static void Extend(const float* recent, size_t recent_frames, size_t channels, float* out, size_t out_frames);
};

}  // namespace vx_utility

#endif  // VX_UTILITY_PCM_SPLICE_H_

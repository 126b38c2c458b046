#ifndef VX_UTILITY_PCM_SPLICE_H_
#define VX_UTILITY_PCM_SPLICE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vx_utility {

// Joins two stretches of interleaved 16-bit PCM that meet at a cut so that
// the cut is not heard: a little more is taken out around the join, as much
// as lines the sound after it up with the sound before it (a whole number of
// its periods for a steady tone or a voiced sound), and the two sides are
// crossfaded over a few milliseconds.
struct PcmSplice {
  // Frames (one sample per channel) of the crossfade: 2.5 ms at 48 kHz.
  static constexpr size_t kOverlapFrames = 120;
  // How far past the crossfade the search for the best fit reaches; one
  // period of any sound above 133 Hz at 48 kHz fits in it.
  static constexpr size_t kSearchFrames = 360;
  // Frames a join takes out beyond the cut itself: kOverlapFrames at least,
  // kOverlapFrames + kSearchFrames at most.
  static constexpr size_t kMaxTakenFrames = kOverlapFrames + kSearchFrames;
  // Frames a join needs before the cut and after it.
  static constexpr size_t kBeforeFrames = kOverlapFrames;
  static constexpr size_t kAfterFrames = kSearchFrames + kOverlapFrames;

  // Joins `pcm` (whole frames of `channels` samples) at frame `cut`, where
  // the sound before and the sound after do not follow each other: takes out
  // the frames that make the best fit and returns how many. Returns 0 and
  // leaves `pcm` alone when fewer than kBeforeFrames precede the cut or
  // fewer than kAfterFrames follow it.
  static size_t Join(std::vector<int16_t>* pcm, size_t channels, size_t cut);
};

// A playout queue of interleaved 16-bit PCM taken one chunk at a time, whose
// oldest audio can be dropped with a join that is not heard. Joins take out
// a little more than whole chunks, so the samples beyond the last whole
// chunk wait for the next chunk to be queued. Not thread-safe.
class PcmChunkQueue {
 public:
  PcmChunkQueue(size_t chunk_frames, size_t channels);

  // Appends `bytes` of PCM (whole samples).
  void Push(const uint8_t* data, size_t bytes);
  // Whole chunks queued.
  size_t size() const { return samples_.size() / chunk_samples_; }
  bool empty() const { return size() == 0; }
  size_t chunk_bytes() const { return chunk_samples_ * sizeof(int16_t); }
  // Takes the oldest chunk into `dst` (chunk_bytes(), or nowhere when null);
  // false when no whole chunk is queued.
  bool Take(uint8_t* dst);
  // Drops `chunks` chunks' worth of the oldest audio after the next chunk
  // to play, joined: the next chunk plays as it is up to the crossfade. Of
  // the last chunk dropped only what makes the best fit goes, so at most
  // `chunks` chunks go. Returns the whole chunks fewer in the queue.
  size_t Drop(size_t chunks);
  // Joins the audio queued so far with what is pushed next, which does not
  // follow it (a frame was lost or thinned out): the join is made at that
  // push, when it brings enough.
  void MarkCut();
  void clear();

 private:
  void JoinAt(size_t cut_frame);

  const size_t channels_;
  const size_t chunk_samples_;
  std::deque<int16_t> samples_;
  // Frame of a cut still to join, or SIZE_MAX.
  size_t pending_cut_ = SIZE_MAX;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_PCM_SPLICE_H_

#ifndef VX_UTILITY_PCM_SPLICE_QUEUE_H_
#define VX_UTILITY_PCM_SPLICE_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace vx_utility {

// A playout queue of interleaved 16-bit PCM, pushed in any lengths and
// taken one chunk at a time, that joins its cuts so that they are not heard
// (PcmSplice): what is dropped goes joined; where it ran dry, or audio was
// pushed that does not follow what came before, the sound that played last
// is carried on up to where the next fits it. A join never takes out more
// than asked, and a carried-on sound only lengthens the queue, so the queue
// never runs dry sooner than one of whole chunks would. Depths are whole
// chunks; the frames joins left in beyond them go with the next drop. Not
// thread-safe: used under its owner's lock.
class PcmSpliceQueue {
 public:
  enum class Took {
    kQueued,     // a chunk of the queued audio
    kConcealed,  // a stand-in: too little was queued
    kNothing,    // too little was queued and nothing stood in
  };

  // `conceal_chunks`: how many chunks in a row stand in when the queue runs
  // dry: the sound that played last carried on for kHoldFrames and faded out
  // over kFadeFrames (silence after it), or a caller's stand-in where too
  // little played to carry on; 0 for none. What is queued next within them is
  // joined to what stood in.
  PcmSpliceQueue(size_t chunk_frames, size_t channels, size_t conceal_chunks = 0);

  // A carried-on sound is one period repeated: held longer at full level it
  // is heard as a buzz of that period. Unbroken tones keep their phase
  // through the fade.
  static constexpr size_t kHoldFrames = 240;
  static constexpr size_t kFadeFrames = 480;

  // Appends `frames` frames. `follows` false: they do not follow what was
  // pushed before (a frame was lost or thinned out in between).
  void Push(const int16_t* pcm, size_t frames, bool follows = true);

  // Takes the oldest chunk (chunk_samples() samples) into `dst`, or drops it
  // unplayed when `dst` is null (what follows is joined to what played).
  // When less than a chunk is queued, one of the stand-ins fills `dst`: the
  // queue's own concealment, or where too little played for it, `stand_in`
  // (a decoder's concealment), which may fill `dst` and return true; what is
  // queued next is joined to what stood in. Otherwise `dst` is left alone
  // (silence plays) and what is queued next starts afresh.
  Took Take(int16_t* dst, const std::function<bool(int16_t*)>& stand_in = nullptr);

  // Drops `chunks` chunks' worth of the oldest audio, joined to what played
  // last; returns the whole chunks fewer in the queue.
  size_t Drop(size_t chunks);

  void clear();
  // Whole chunks queued.
  size_t size() const { return samples_.size() / chunk_samples_; }
  bool empty() const { return size() == 0; }
  // Frames queued, whole chunks or not.
  size_t frames() const { return samples_.size() / channels_; }
  size_t chunk_samples() const { return chunk_samples_; }

 private:
  void Played(const int16_t* chunk);
  bool Conceal(int16_t* dst);
  // The whole stand-in of a dry spell, carried on from what played and
  // faded; empty when too little played.
  void CarryOn();
  // Joins the head of the queue to what played last.
  void BridgeHead();
  // Joins `pcm` to the tail of the queue.
  void BridgeTail(std::vector<int16_t>* pcm);

  const size_t channels_;
  const size_t chunk_samples_;
  const size_t conceal_chunks_;
  std::deque<int16_t> samples_;
  // The end of what played, kRecentFrames at most.
  std::deque<int16_t> recent_;
  // What plays next does not follow what played last.
  bool gap_ = false;
  size_t concealed_ = 0;
  std::vector<int16_t> carried_;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_PCM_SPLICE_QUEUE_H_

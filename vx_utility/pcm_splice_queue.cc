/*
 * Queues PCM and hands it out in fixed chunks, smoothing the places where sound is missing. Push
 * joins a block that does not follow on to the end of the queue, or sets gap_ when the queue is
 * empty; Take, finding gap_ set, joins the head of the queue to recent_, the last sound played.
 * With less than a chunk queued, Take carries that sound on for up to conceal_chunks_ chunks
 * before it reports nothing.
 */
#include "vx_utility/pcm_splice_queue.h"

#include <algorithm>
#include <cmath>

#include "vx_utility/pcm_splice.h"

namespace vx_utility {

namespace {

constexpr double kFadeOutPi = 3.14159265358979323846;

// Reads the two queues as one and copies its end: for 10 samples with 4 in second, 6 come from the
// end of first.
std::vector<int16_t> Last(const std::deque<int16_t>& first, const std::deque<int16_t>& second, size_t samples) {
  std::vector<int16_t> out;
  const size_t from_second = std::min(samples, second.size());
  const size_t from_first = std::min(samples - from_second, first.size());
  out.reserve(from_first + from_second);
  out.insert(out.end(), first.end() - static_cast<std::ptrdiff_t>(from_first), first.end());
  out.insert(out.end(), second.end() - static_cast<std::ptrdiff_t>(from_second), second.end());
  return out;
}

}  // namespace

// A chunk has at least 120 frames, so BridgeHead finds a full overlap in whatever Take is about to
// play. Lengths count samples: 480 frames of 2 channels are 960.
PcmSpliceQueue::PcmSpliceQueue(size_t chunk_frames, size_t channels, size_t conceal_chunks)
    : channels_(channels == 0 ? 1 : channels),
      chunk_samples_(std::max(chunk_frames, PcmSplice::kOverlapFrames) * channels_),
      conceal_chunks_(conceal_chunks) {}

void PcmSpliceQueue::Push(const int16_t* pcm, size_t frames, bool follows) {
  if (!pcm || frames == 0) return;
  std::vector<int16_t> in(pcm, pcm + frames * channels_);
  if (!follows) {
    if (samples_.empty()) {
      // What will play before this block is not known yet, as Take may conceal in between, so the
      // join waits until then.
      gap_ = true;
    } else {
      BridgeTail(&in);
    }
  }
  samples_.insert(samples_.end(), in.begin(), in.end());
}

PcmSpliceQueue::Took PcmSpliceQueue::Take(int16_t* dst, const std::function<bool(int16_t*)>& stand_in) {
  if (samples_.size() >= chunk_samples_) {
    if (!dst) {
      // Dropped unplayed: what follows is joined to what played.
      samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(chunk_samples_));
      gap_ = true;
      return Took::kQueued;
    }
    // The join can lengthen the queue but not shorten it, so a whole chunk is still there to copy.
    if (gap_ && !recent_.empty()) BridgeHead();
    gap_ = false;
    concealed_ = 0;
    std::copy(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(chunk_samples_), dst);
    Played(dst);
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(chunk_samples_));
    return Took::kQueued;
  }
  // What played is carried on first: a decoder's stand-in continues from the
  // last frame it decoded, which need not be what played last, and the late
  // frame it decodes next is faded in from its stand-in, out of line with
  // both. Either only goes on with a sound that played.
  if (dst && concealed_ < conceal_chunks_ && !recent_.empty() &&
      (Conceal(dst) || (stand_in && stand_in(dst)))) {
    // Counted only now, because Conceal uses concealed_ as the index of its chunk. The concealment
    // also enters recent_, so the next queued chunk is joined to it.
    ++concealed_;
    Played(dst);
    gap_ = true;
    return Took::kConcealed;
  }
  // Silence plays: what comes next starts afresh.
  recent_.clear();
  gap_ = false;
  return Took::kNothing;
}

size_t PcmSpliceQueue::Drop(size_t chunks) {
  if (chunks == 0 || samples_.empty()) return 0;
  const size_t before = size();
  const size_t chunk_frames = chunk_samples_ / channels_;
  const size_t frames = samples_.size() / channels_;
  // As much as whole chunks would take, and what earlier joins left in
  // beyond whole chunks, but never into the whole chunks that are to stay.
  const size_t wanted = chunks * chunk_frames + frames % chunk_frames;
  std::vector<int16_t> pcm(samples_.begin(), samples_.end());
  // With 480-frame chunks, 1500 frames queued and chunks 1, wanted is 540, which leaves at least
  // 960 frames: two whole chunks.
  const size_t taken = PcmSplice::Shorten(pcm.data(), frames, channels_, wanted);
  if (taken != 0) {
    // The queue still opens with the same sound, so gap_ keeps its value.
    samples_.assign(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>((frames - taken) * channels_));
  } else {
    // Too little behind the cut to fit: whole chunks, joined to what played.
    const size_t n = std::min(chunks * chunk_samples_, samples_.size());
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    gap_ = true;
  }
  return before - size();
}

void PcmSpliceQueue::clear() {
  samples_.clear();
  recent_.clear();
  gap_ = false;
  concealed_ = 0;
  carried_.clear();
}

void PcmSpliceQueue::Played(const int16_t* chunk) {
  recent_.insert(recent_.end(), chunk, chunk + chunk_samples_);
  const size_t keep = PcmSplice::kRecentFrames * channels_;
  if (recent_.size() > keep) recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(keep));
}

bool PcmSpliceQueue::Conceal(int16_t* dst) {
  // The continuation is computed once per gap and then served in slices: with 960-sample chunks,
  // concealed_ 2 starts at sample 1920. Take's check against conceal_chunks_ keeps the slice
  // inside carried_.
  if (concealed_ == 0) CarryOn();
  if (carried_.empty()) return false;
  const auto from = carried_.begin() + static_cast<std::ptrdiff_t>(concealed_ * chunk_samples_);
  std::copy(from, from + static_cast<std::ptrdiff_t>(chunk_samples_), dst);
  return true;
}

void PcmSpliceQueue::CarryOn() {
  carried_.clear();
  // A short history, or one of zeros only, leaves carried_ empty; Conceal then fails and Take
  // turns to stand_in.
  if (recent_.size() < PcmSplice::kRecentFrames * channels_) return;
  if (std::all_of(recent_.begin(), recent_.end(), [](int16_t v) { return v == 0; })) return;
  const std::vector<int16_t> recent(recent_.begin(), recent_.end());
  const size_t frames = conceal_chunks_ * chunk_samples_ / channels_;
  carried_.assign(frames * channels_, 0);
  // Past the hold and the fade the zeros assigned above remain, so a long concealment ends in
  // silence.
  const size_t sounding = std::min(frames, kHoldFrames + kFadeFrames);
  PcmSplice::Extend(recent.data(), recent.size() / channels_, channels_, carried_.data(), sounding);
  for (size_t n = kHoldFrames; n < sounding; ++n) {
    const double w = 0.5 + 0.5 * std::cos(kFadeOutPi * (static_cast<double>(n - kHoldFrames) + 0.5) / kFadeFrames);
    for (size_t c = 0; c < channels_; ++c)
      carried_[n * channels_ + c] = static_cast<int16_t>(std::lround(w * carried_[n * channels_ + c]));
  }
}

void PcmSpliceQueue::BridgeHead() {
  const std::vector<int16_t> recent(recent_.begin(), recent_.end());
  const size_t head_samples = PcmSplice::kOverlapFrames * channels_;
  // A deque is not contiguous, and Bridge needs plain arrays.
  std::vector<int16_t> head(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_samples));
  std::vector<int16_t> lead;
  PcmSplice::Bridge(recent.data(), recent.size() / channels_, head.data(), PcmSplice::kOverlapFrames, channels_,
                    &lead);
  // The faded head goes back before the lead is inserted, since the insertion moves the front.
  std::copy(head.begin(), head.end(), samples_.begin());
  samples_.insert(samples_.begin(), lead.begin(), lead.end());
}

void PcmSpliceQueue::BridgeTail(std::vector<int16_t>* pcm) {
  // The queue alone may hold less than the wanted history, so played sound fills it up from the
  // front.
  const std::vector<int16_t> recent = Last(recent_, samples_, PcmSplice::kRecentFrames * channels_);
  std::vector<int16_t> lead;
  PcmSplice::Bridge(recent.data(), recent.size() / channels_, pcm->data(), pcm->size() / channels_, channels_, &lead);
  pcm->insert(pcm->begin(), lead.begin(), lead.end());
}

}  // namespace vx_utility

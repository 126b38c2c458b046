#include "vx_utility/pcm_splice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx_utility {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The channels of one frame summed: the fit is judged on what all of them
// carry together.
double FrameSum(const std::vector<int16_t>& pcm, size_t channels, size_t frame) {
  double sum = 0;
  for (size_t c = 0; c < channels; ++c) sum += pcm[frame * channels + c];
  return sum;
}

double Energy(const std::vector<int16_t>& pcm, size_t channels, size_t first, size_t frames) {
  double energy = 0;
  for (size_t n = 0; n < frames; ++n) {
    const double v = FrameSum(pcm, channels, first + n);
    energy += v * v;
  }
  return energy;
}

}  // namespace

size_t PcmSplice::Join(std::vector<int16_t>* pcm, size_t channels, size_t cut) {
  if (!pcm || channels == 0) return 0;
  const size_t frames = pcm->size() / channels;
  if (cut < kBeforeFrames || cut > frames || frames - cut < kAfterFrames) return 0;
  const size_t start = cut - kOverlapFrames;
  const double before = Energy(*pcm, channels, start, kOverlapFrames);
  // Ties (silence, a constant level) go to the longest stretch: the most
  // that a join may take is what its caller wanted gone.
  size_t taken = kMaxTakenFrames;
  double best = -2.0;
  for (size_t length = kMaxTakenFrames; length >= kOverlapFrames; --length) {
    double product = 0;
    for (size_t n = 0; n < kOverlapFrames; ++n)
      product += FrameSum(*pcm, channels, start + n) * FrameSum(*pcm, channels, start + length + n);
    const double after = Energy(*pcm, channels, start + length, kOverlapFrames);
    const double score = before > 0 && after > 0 ? product / std::sqrt(before * after) : 0.0;
    if (score > best + 1e-9) {
      best = score;
      taken = length;
    }
  }
  // A raised-cosine crossfade from the sound before the cut into the sound
  // that fits it, written over the start of the latter.
  int16_t* samples = pcm->data();
  for (size_t n = 0; n < kOverlapFrames; ++n) {
    const double w = 0.5 - 0.5 * std::cos(kPi * (static_cast<double>(n) + 0.5) / kOverlapFrames);
    for (size_t c = 0; c < channels; ++c) {
      const double from = samples[(start + n) * channels + c];
      const double to = samples[(start + taken + n) * channels + c];
      samples[(start + taken + n) * channels + c] = static_cast<int16_t>(std::lround((1 - w) * from + w * to));
    }
  }
  pcm->erase(pcm->begin() + static_cast<std::ptrdiff_t>(start * channels),
             pcm->begin() + static_cast<std::ptrdiff_t>((start + taken) * channels));
  return taken;
}

PcmChunkQueue::PcmChunkQueue(size_t chunk_frames, size_t channels)
    : channels_(channels == 0 ? 1 : channels), chunk_samples_((chunk_frames == 0 ? 1 : chunk_frames) * channels_) {}

void PcmChunkQueue::Push(const uint8_t* data, size_t bytes) {
  if (!data) return;
  const size_t count = bytes / sizeof(int16_t);
  for (size_t i = 0; i < count; ++i) {
    int16_t v;
    std::memcpy(&v, data + i * sizeof(int16_t), sizeof v);
    samples_.push_back(v);
  }
  if (pending_cut_ == SIZE_MAX) return;
  const size_t frames = samples_.size() / channels_;
  if (frames - pending_cut_ < PcmSplice::kAfterFrames) return;
  const size_t cut = pending_cut_;
  pending_cut_ = SIZE_MAX;
  JoinAt(cut);
}

bool PcmChunkQueue::Take(uint8_t* dst) {
  if (empty()) return false;
  if (dst) {
    for (size_t i = 0; i < chunk_samples_; ++i) {
      const int16_t v = samples_[i];
      std::memcpy(dst + i * sizeof(int16_t), &v, sizeof v);
    }
  }
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(chunk_samples_));
  if (pending_cut_ != SIZE_MAX) {
    const size_t chunk_frames = chunk_samples_ / channels_;
    // What played cannot be joined any more.
    pending_cut_ = pending_cut_ < chunk_frames + PcmSplice::kBeforeFrames ? SIZE_MAX : pending_cut_ - chunk_frames;
  }
  return true;
}

size_t PcmChunkQueue::Drop(size_t chunks) {
  if (chunks == 0 || empty()) return 0;
  const size_t before = size();
  pending_cut_ = SIZE_MAX;
  const size_t chunk_frames = chunk_samples_ / channels_;
  const size_t whole = chunks - 1;
  const size_t frames = samples_.size() / channels_;
  if (frames < (1 + whole) * chunk_frames + PcmSplice::kAfterFrames) {
    // Too little behind the cut to join: whole chunks, as many as there are.
    const size_t n = std::min(chunks, before) * chunk_samples_;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n));
    return before - size();
  }
  // The next chunk stays; the audio after it goes up to the join.
  samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(chunk_samples_),
                 samples_.begin() + static_cast<std::ptrdiff_t>((1 + whole) * chunk_samples_));
  JoinAt(chunk_frames);
  return before - size();
}

void PcmChunkQueue::MarkCut() {
  const size_t frames = samples_.size() / channels_;
  pending_cut_ = frames < PcmSplice::kBeforeFrames ? SIZE_MAX : frames;
}

void PcmChunkQueue::clear() {
  samples_.clear();
  pending_cut_ = SIZE_MAX;
}

void PcmChunkQueue::JoinAt(size_t cut_frame) {
  const size_t first = cut_frame - PcmSplice::kBeforeFrames;
  const size_t last = cut_frame + PcmSplice::kAfterFrames;
  const auto begin = samples_.begin() + static_cast<std::ptrdiff_t>(first * channels_);
  const auto end = samples_.begin() + static_cast<std::ptrdiff_t>(last * channels_);
  std::vector<int16_t> piece(begin, end);
  if (PcmSplice::Join(&piece, channels_, PcmSplice::kBeforeFrames) == 0) return;
  const auto at = samples_.erase(begin, end);
  samples_.insert(at, piece.begin(), piece.end());
}

}  // namespace vx_utility

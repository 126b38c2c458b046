#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/clip_align/clip_grouping.h"
#include "aurivox/AudioUtility/try_alloc.h"
#include "vx_utility/logging.h"

namespace aurivox {
namespace {

constexpr int kRate = 8000;
constexpr size_t kWindow = LandmarkSpectrum::kLength;
constexpr size_t kHop = 128;
constexpr int kBinLimit = 256;
constexpr size_t kPeaksPerBatch = 30;
constexpr int32_t kPeakFloor = -8640000;  // -86.4 dB

WAVEFORMATEXTENSIBLE AnalysisFormat() { return MakeWaveFormat(kWaveFormatIeeeFloat, 1, kRate, 32); }

bool IsAnalysisFormat(const WAVEFORMATEXTENSIBLE& f) {
  return FormatConverter::IsFloat(f) && f.Format.nChannels == 1 &&
         f.Format.nSamplesPerSec == kRate && f.Format.wBitsPerSample == 32;
}

}  // namespace

VXMulCam::VXMulCam() = default;
VXMulCam::~VXMulCam() = default;

void VXMulCam::init() {
  initialised_ = false;
  converter_.reset();
  format_ok_ = false;
  clip_open_ = false;
  spectrum_.reset(new (std::nothrow) LandmarkSpectrum);
  if (!spectrum_ || !TryAssign(&ring_, static_cast<size_t>(kRingFrames) * LandmarkSpectrum::kBins,
                               int32_t{0})) {
    VX_LOG(LS_ERROR) << "VXMulCam::init: out of memory";
    spectrum_.reset();
    return;
  }
  clip_peaks_.clear();
  initialised_ = true;
}

bool VXMulCam::ApplyFormat() {
  converter_.reset();
  format_ok_ = false;
  if (!FormatConverter::Usable(input_format_)) {
    VX_LOG(LS_WARNING) << "VXMulCam: unusable input format (" << input_format_.Format.nChannels
                       << " channels, " << input_format_.Format.wBitsPerSample << " bits, "
                       << input_format_.Format.nSamplesPerSec << " Hz, block "
                       << input_format_.Format.nBlockAlign << "); data is ignored";
    return false;
  }
  if (!IsAnalysisFormat(input_format_)) {
    std::unique_ptr<FormatConverter> converter(new (std::nothrow) FormatConverter);
    if (!converter || !converter->set_input_format(input_format_) ||
        !converter->set_output_format(AnalysisFormat())) {
      VX_LOG(LS_ERROR) << "VXMulCam: no converter for the input format; data is ignored";
      return false;
    }
    converter_ = std::move(converter);
    rate_ratio_ = static_cast<double>(kRate) / static_cast<double>(input_format_.Format.nSamplesPerSec);
  }
  format_ok_ = true;
  return true;
}

void VXMulCam::set_input_format(const WAVEFORMATEXTENSIBLE& format) {
  input_format_ = format;
  has_input_format_ = true;
  ApplyFormat();
}

void VXMulCam::set_samplerate_info(const SamplingRateInfo*, uint32_t) {}

void VXMulCam::start_clip(uint32_t clip_id, uint32_t track, uint32_t priority, uint32_t duration_ms) {
  if (!initialised_) return;
  clips_.push_back({clip_id, track, priority, 0.0, duration_ms / 1000.0, 0});
  clip_peaks_.emplace_back();
  std::fill(ring_.begin(), ring_.end(), 0);
  frames_analysed_ = 0;
  pending_ = 0;
  ring_base_ = 0;
  first_window_done_ = false;
  partial_.clear();
  clip_open_ = true;
}

bool VXMulCam::GrowSamples(size_t count) {
  if (count <= samples_.size()) return true;
  try {
    samples_.resize(count);
    return true;
  } catch (const std::bad_alloc&) {
    VX_LOG(LS_ERROR) << "VXMulCam: no memory for " << count << " samples";
    return false;
  }
}

bool VXMulCam::Append(const uint8_t* data, size_t bytes) {
  const size_t block = input_format_.Format.nBlockAlign;
  const size_t frames = bytes / block;
  if (frames == 0) return true;
  if (!converter_) {
    if (!GrowSamples(std::max<size_t>(pending_ + frames, kWindow + 16 * kHop))) return false;
    std::memcpy(&samples_[pending_], data, frames * 4);
    pending_ += frames;
    return true;
  }
  if (!GrowSamples(static_cast<size_t>(frames * rate_ratio_ * 1.1) + kWindow + 16 * kHop))
    return false;
  const size_t piece = block * (input_format_.Format.nSamplesPerSec / 10);
  FormatConverter::State* state = converter_->state();
  for (size_t at = 0; at < frames * block; at += piece) {
    const int n = static_cast<int>(std::min(piece, frames * block - at));
    const size_t room = static_cast<size_t>(state->MaxOutputBytes(n)) / 4;
    if (!GrowSamples(pending_ + room)) return false;
    const int written = state->run(data + at, n, &samples_[pending_]);
    pending_ += static_cast<size_t>(std::max(written, 0)) / 4;
  }
  return true;
}

size_t VXMulCam::WholeFrames(size_t from, size_t available) const {
  return available >= from + kWindow ? (available - from - kWindow) / kHop + 1 : 0;
}

void VXMulCam::process_data(const void* data, uint32_t bytes) {
  if (data == nullptr || bytes == 0 || !initialised_ || !clip_open_ || !format_ok_) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t n = bytes;
  const size_t block = input_format_.Format.nBlockAlign;
  // A frame split across calls is joined before it is converted.
  if (!partial_.empty()) {
    const size_t take = std::min(block - partial_.size(), n);
    partial_.insert(partial_.end(), p, p + take);
    p += take;
    n -= take;
    if (partial_.size() < block) return;
    const bool ok = Append(partial_.data(), block);
    partial_.clear();
    if (!ok) return;
  }
  const size_t whole = n / block * block;
  if (!Append(p, whole)) return;
  partial_.assign(p + whole, p + n);
  Analyse(pending_);
}

void VXMulCam::Analyse(size_t available) {
  size_t read = 0;
  if (!first_window_done_) {
    if (available < kWindow) return;
    spectrum_->Compute(samples_.data(), Slot(2));
    read = kHop;
    first_window_done_ = true;
  }
  const size_t batches = WholeFrames(read, available) / kBatchFrames;
  for (size_t b = 0; b < batches; ++b) find_peaks(kBatchFrames, &read);
  if (read > 0) std::memmove(samples_.data(), samples_.data() + read, (available - read) * 4);
  pending_ = available - read;
}

void VXMulCam::find_peaks(int frames, size_t* read) {
  for (int i = 0; i < frames; ++i, *read += kHop) spectrum_->Compute(&samples_[*read], Slot(3 + i));
  std::vector<PeakInfo> batch;
  for (int c = 2; c <= frames + 1; ++c) {
    const int64_t frame = static_cast<int64_t>(c) + frames_analysed_ - 2;
    if (frame < 2) continue;
    const int32_t* p = Slot(c);
    for (int k = 1; k < LandmarkSpectrum::kBins - 1 && k < kBinLimit; ++k) {
      if (!is_onset(p, Slot(c - 1), Slot(c - 2), Slot(c + 1), k) || p[k] < kPeakFloor) continue;
      // Strongest first; an equal level goes before the ones already in.
      const PeakInfo peak{static_cast<int32_t>(frame), static_cast<int16_t>(k), p[k]};
      auto at = std::find_if(batch.begin(), batch.end(),
                             [&](const PeakInfo& q) { return q.level <= peak.level; });
      batch.insert(at, peak);
      if (batch.size() > kPeaksPerBatch) batch.pop_back();
    }
  }
  std::vector<PeakInfo>& peaks = clip_peaks_.back();
  peaks.insert(peaks.end(), batch.begin(), batch.end());
  ring_base_ = (ring_base_ + frames) % kRingFrames;
  frames_analysed_ += static_cast<uint32_t>(frames);
}

void VXMulCam::end_clip() {
  if (!clip_open_ || !format_ok_) return;
  partial_.clear();
  const size_t pending_frames = WholeFrames(0, pending_);
  if (first_window_done_ && pending_frames + 1 >= kBatchFrames) {
    size_t read = 0;
    find_peaks(static_cast<int>(pending_frames), &read);
    pending_ -= read;
  }
  ClipInfo& clip = clips_.back();
  clip.frame_count = frames_analysed_ + static_cast<uint32_t>(WholeFrames(0, pending_)) + 1;
  const double analysed =
      frames_analysed_ > 0 ? static_cast<double>(kHop) * (frames_analysed_ - 1) + kWindow : 0.0;
  clip.measured_duration = (static_cast<double>(pending_) + analysed) / kRate;
  clip_open_ = false;
}

void VXMulCam::reset() {
  if (has_input_format_) ApplyFormat();
  clips_.clear();
  pending_ = 0;
  partial_.clear();
  results_.clear();
  group_count_ = 0;
  frames_analysed_ = 0;
  clip_peaks_.clear();
  clip_open_ = false;
  std::vector<float>().swap(samples_);
}

void VXMulCam::analyze(bool raise_thresholds) {
  if (!initialised_ || clips_.empty()) return;
  LandmarkMap map = create_landmark_map(clip_peaks_);
  const GroupingThresholds thresholds(raise_thresholds);
  const size_t n = clips_.size();
  std::vector<ConfidenceInfo> confidences;
  for (uint32_t a = 0; a + 1 < n; ++a) {
    const std::vector<RelationMap> relations = relate_clip(&map, a, n);
    for (uint32_t b = a + 1; b < n; ++b) {
      std::vector<ClipRelationship> candidates = select_candidates(relations[b]);
      if (candidates.empty()) continue;
      merge_adjacent_diff_around_top_1(&candidates);
      confidences.push_back(rate_pair(a, b, candidates, clips_, thresholds));
    }
  }
  results_.clear();
  group_count_ = static_cast<uint32_t>(place_groups(group_clips(confidences, clips_, thresholds),
                                                    &clips_, audio_only_track_, max_track_,
                                                    &results_));
}

void VXMulCam::get_result(uint32_t clip_id, uint32_t& track, uint32_t& offset_ms) const {
  const auto found = results_.find(clip_id);
  if (found == results_.end()) return;
  track = static_cast<uint32_t>(found->second.track);
  offset_ms = static_cast<uint32_t>(found->second.offset_ms);
}

void VXMulCam::calculate_relationship_statistics(uint32_t a, uint32_t b,
                                                 const ClipRelationship& relation,
                                                 RelationshipStatistics& statistics) const {
  if (a >= clips_.size() || b >= clips_.size()) return;
  statistics = {relation.count,
                clip_overlap(clips_[a].frame_count, clips_[b].frame_count, relation.offset),
                relation.latest_anchor - relation.earliest_anchor, relation.offset};
}

}  // namespace aurivox

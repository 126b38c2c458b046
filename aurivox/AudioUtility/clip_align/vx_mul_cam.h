#ifndef AURIVOX_AUDIOUTILITY_CLIP_ALIGN_VX_MUL_CAM_H_
#define AURIVOX_AUDIOUTILITY_CLIP_ALIGN_VX_MUL_CAM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "aurivox/AudioUtility/clip_align/clip_records.h"
#include "aurivox/AudioUtility/clip_align/landmarks.h"
#include "aurivox/AudioUtility/convert/format_converter.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

struct SamplingRateInfo;

// Lines up audio clips in time by the spectral landmarks they share. Each
// clip is streamed in (start_clip, process_data, end_clip) and reduced to
// its onset peaks at 8000 Hz; analyze relates every pair, groups the clips
// that match and gives each a track and a start offset in milliseconds on
// one timeline.
//
// Order: init, set_input_format, clips, analyze, get_result, reset.
class VXMulCam {
 public:
  VXMulCam();
  ~VXMulCam();
  VXMulCam(const VXMulCam&) = delete;
  VXMulCam& operator=(const VXMulCam&) = delete;

  void init();
  // Data is ignored until a format the converter takes is set.
  void set_input_format(const WAVEFORMATEXTENSIBLE& format);
  void start_clip(uint32_t clip_id, uint32_t track, uint32_t priority, uint32_t duration_ms);
  void process_data(const void* data, uint32_t bytes);
  void end_clip();
  void set_samplerate_info(const SamplingRateInfo* info, uint32_t count);
  void set_max_track(uint32_t max_track) { max_track_ = max_track; }
  void set_audio_only_track(int track) { audio_only_track_ = track; }
  int get_audio_only_track(int& track) const {
    track = audio_only_track_;
    return track;
  }
  void reset();

  void analyze(bool raise_thresholds);
  uint32_t get_group_count() const { return group_count_; }
  void get_result(uint32_t clip_id, uint32_t& track, uint32_t& offset_ms) const;

  void calculate_relationship_statistics(uint32_t a, uint32_t b, const ClipRelationship& relation,
                                         RelationshipStatistics& statistics) const;

  // Read-only views of what the front end kept.
  const std::vector<ClipInfo>& clips() const { return clips_; }
  const std::vector<std::vector<PeakInfo>>& clip_peaks() const { return clip_peaks_; }

 private:
  static constexpr int kRingFrames = 17;
  static constexpr int kBatchFrames = 14;

  bool ApplyFormat();
  bool GrowSamples(size_t count);
  int32_t* Slot(int index) { return &ring_[static_cast<size_t>((ring_base_ + index) % kRingFrames) * LandmarkSpectrum::kBins]; }
  size_t WholeFrames(size_t from, size_t available) const;
  // Appends the block's samples at 8000 Hz behind the pending ones; false
  // when memory is short.
  bool Append(const uint8_t* data, size_t bytes);
  void Analyse(size_t available);
  void find_peaks(int frames, size_t* read);

  bool initialised_ = false;
  bool format_ok_ = false;
  bool clip_open_ = false;
  std::unique_ptr<LandmarkSpectrum> spectrum_;
  std::vector<int32_t> ring_;
  int ring_base_ = 0;
  uint32_t frames_analysed_ = 0;
  bool first_window_done_ = false;
  std::vector<float> samples_;
  size_t pending_ = 0;
  // Bytes of an input frame split across calls.
  std::vector<uint8_t> partial_;
  std::vector<std::vector<PeakInfo>> clip_peaks_;
  std::unique_ptr<FormatConverter> converter_;
  WAVEFORMATEXTENSIBLE input_format_{};
  bool has_input_format_ = false;
  double rate_ratio_ = 0.0;
  std::vector<ClipInfo> clips_;
  std::map<uint32_t, ResultInfo> results_;
  uint32_t group_count_ = 0;
  int32_t audio_only_track_ = -1;
  uint32_t max_track_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CLIP_ALIGN_VX_MUL_CAM_H_

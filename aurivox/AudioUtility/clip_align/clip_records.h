#ifndef AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_RECORDS_H_
#define AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace aurivox {

// Time is counted in frames of 128 samples at 8000 Hz (16 ms) and frequency
// in bins of 15.625 Hz throughout the clip aligner.
struct ClipInfo {
  uint32_t clip_id;
  uint32_t track;
  uint32_t priority;
  double measured_duration;  // seconds, set by end_clip
  double given_duration;     // seconds, 0 when the caller gives none
  uint32_t frame_count;
};

struct PeakInfo {
  int32_t frame;
  int16_t bin;
  int32_t level;  // 0.00001 dB units
};

struct LandmarkOccurrenceInfo {
  int32_t anchor_frame;
  int32_t clip;  // position in start order
};

using LandmarkMap = std::map<uint32_t, std::vector<LandmarkOccurrenceInfo>>;

// One candidate offset of a clip pair (a, b).
struct ClipRelationship {
  uint32_t count;
  int32_t latest_anchor;
  int32_t earliest_anchor;
  int32_t offset;  // frame in b minus frame in a
};

struct TailCandidateInfo {
  int32_t distance;
  ClipRelationship relationship;
};

struct ConfidenceInfo {
  uint32_t clip_a;
  uint32_t clip_b;
  float confidence;
  uint32_t count;
  uint32_t overlap;
  int32_t span;
  int32_t offset;
};

struct ClipOffsetInGroupInfo {
  uint32_t clip;
  int32_t offset;
};

struct GroupInfo {
  std::vector<ClipOffsetInGroupInfo> members;
  float score;
};

struct TimeLineInfo {
  double start;
  double end;
};

struct ResultInfo {
  int32_t track;
  int32_t offset_ms;
};

struct RelationshipStatistics {
  uint32_t count;
  uint32_t overlap;
  int32_t span;
  int32_t offset;
};

struct RhythmOffsetDiffInfo {
  int32_t interval;
  uint32_t matched_count;
  std::vector<size_t> members;  // candidate positions
};

// Stable-sort orders of the aligner.
bool compare_peak(const PeakInfo& a, const PeakInfo& b);
bool compare_clip_relationship(const ClipRelationship& a, const ClipRelationship& b);
bool compare_tail_candidate(const TailCandidateInfo& a, const TailCandidateInfo& b);
bool compare_confidence(const ConfidenceInfo& a, const ConfidenceInfo& b);
bool compare_group_members_by_time(const ClipOffsetInGroupInfo& a, const ClipOffsetInGroupInfo& b);
bool compare_group_order(const GroupInfo& a, const GroupInfo& b);
bool comare_rhythm_offset_by_interval(const RhythmOffsetDiffInfo& a, const RhythmOffsetDiffInfo& b);
bool comare_rhythm_offset_by_matched_landmark_count(const RhythmOffsetDiffInfo& a,
                                                    const RhythmOffsetDiffInfo& b);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_RECORDS_H_

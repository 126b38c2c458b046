#ifndef AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_GROUPING_H_
#define AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_GROUPING_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "aurivox/AudioUtility/clip_align/clip_records.h"

namespace aurivox {

// Thresholds of one analysis; raised doubles the confidences and asks for
// more matched landmarks.
struct GroupingThresholds {
  explicit GroupingThresholds(bool raised)
      : confidence_floor(raised ? 6.0f : 3.0f),
        single_candidate_confidence(raised ? 10.0f : 5.0f),
        minimum_matched(raised ? 6u : 4u) {}
  float confidence_floor;
  float single_candidate_confidence;
  uint32_t minimum_matched;  // a pair needs more than this
};

using RelationMap = std::map<int32_t, ClipRelationship>;

// Offsets of each later clip relative to clip a, from the landmarks the
// pair shares; clip a's occurrences leave the map.
std::vector<RelationMap> relate_clip(LandmarkMap* map, uint32_t a, size_t clip_count);

// The at most 11 strongest offsets of a pair, ties at the limit re-ranked
// by their distance to the stronger ones.
std::vector<ClipRelationship> select_candidates(const RelationMap& relations);

// The best candidate absorbs those within 4 frames among the next 9.
void merge_adjacent_diff_around_top_1(std::vector<ClipRelationship>* list);
// Folds candidates that repeat at a bar-like spacing into the strongest.
void merge_diff_with_rhythm_patterns(std::vector<ClipRelationship>* list);
// Folds strong secondary candidates' anchor ranges into the best one.
void handle_edited_segment(std::vector<ClipRelationship>* list);

// Frames two clips of la and lb frames share at offset.
uint32_t clip_overlap(uint32_t la, uint32_t lb, int32_t offset);

// The pair's confidence entry from its merged candidates (none empty).
ConfidenceInfo rate_pair(uint32_t a, uint32_t b, const std::vector<ClipRelationship>& candidates,
                         const std::vector<ClipInfo>& clips, const GroupingThresholds& t);

// Groups clips by the confidence list (sorted here), then orders the groups
// by mean priority with every group's earliest member at 0.
std::vector<GroupInfo> group_clips(std::vector<ConfidenceInfo> confidences,
                                   const std::vector<ClipInfo>& clips, const GroupingThresholds& t);

// Lays the groups end to end and gives every clip a track and a start in
// ms; returns the final group count. Clips moved off the maximum track get
// their track rewritten.
size_t place_groups(std::vector<GroupInfo> groups, std::vector<ClipInfo>* clips,
                    int32_t audio_only_track, uint32_t max_track,
                    std::map<uint32_t, ResultInfo>* results);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CLIP_ALIGN_CLIP_GROUPING_H_

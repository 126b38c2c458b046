#include "aurivox/AudioUtility/clip_align/clip_grouping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace aurivox {
namespace {

constexpr size_t kCandidates = 11;
constexpr int32_t kMergeTolerance = 4;  // frames, 0.1 s around the best
constexpr int kMergeReach = 9;
constexpr float kHighConfidence = 10.0f;
constexpr uint32_t kHighConfidenceCount = 10;
constexpr float kCoverageFloor = 0.0f;
constexpr int kConflictLimit = 3;
constexpr int64_t kConflictDistance = 625;  // 10 s
constexpr double kFrameSeconds = 128.0 / 8000.0;

void Absorb(ClipRelationship* best, const ClipRelationship& other) {
  best->latest_anchor = std::max(best->latest_anchor, other.latest_anchor);
  best->earliest_anchor = std::min(best->earliest_anchor, other.earliest_anchor);
}

int32_t SaturatedMs(double seconds) {
  const double ms = std::trunc(seconds * 1000.0);
  if (!(ms > INT32_MIN)) return INT32_MIN;
  return ms < INT32_MAX ? static_cast<int32_t>(ms) : INT32_MAX;
}

size_t LowestTieGroup(const std::vector<ClipRelationship>& list) {
  size_t s = list.size() - 1;
  while (s > 0 && list[s - 1].count == list.back().count) --s;
  return s;
}

}  // namespace

bool compare_peak(const PeakInfo& a, const PeakInfo& b) {
  return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
}
bool compare_clip_relationship(const ClipRelationship& a, const ClipRelationship& b) {
  return a.count > b.count;
}
bool compare_tail_candidate(const TailCandidateInfo& a, const TailCandidateInfo& b) {
  return a.distance != b.distance ? a.distance < b.distance
                                  : a.relationship.offset < b.relationship.offset;
}
bool compare_confidence(const ConfidenceInfo& a, const ConfidenceInfo& b) {
  return a.confidence > b.confidence;
}
bool compare_group_members_by_time(const ClipOffsetInGroupInfo& a, const ClipOffsetInGroupInfo& b) {
  return a.offset < b.offset;
}
bool compare_group_order(const GroupInfo& a, const GroupInfo& b) { return a.score < b.score; }
bool comare_rhythm_offset_by_interval(const RhythmOffsetDiffInfo& a, const RhythmOffsetDiffInfo& b) {
  return a.interval < b.interval;
}
bool comare_rhythm_offset_by_matched_landmark_count(const RhythmOffsetDiffInfo& a,
                                                    const RhythmOffsetDiffInfo& b) {
  return a.matched_count > b.matched_count;
}

std::vector<RelationMap> relate_clip(LandmarkMap* map, uint32_t a, size_t clip_count) {
  std::vector<RelationMap> relations(clip_count);
  for (auto it = map->begin(); it != map->end();) {
    std::vector<LandmarkOccurrenceInfo>& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
      const LandmarkOccurrenceInfo& o = list[i];
      if (static_cast<uint32_t>(o.clip) != a) continue;
      for (size_t j = i + 1; j < list.size(); ++j) {
        const LandmarkOccurrenceInfo& p = list[j];
        if (static_cast<uint32_t>(p.clip) <= a || static_cast<size_t>(p.clip) >= clip_count) continue;
        const int32_t offset = p.anchor_frame - o.anchor_frame;
        auto found = relations[p.clip].find(offset);
        if (found == relations[p.clip].end()) {
          relations[p.clip].emplace(offset, ClipRelationship{1, o.anchor_frame, o.anchor_frame, offset});
        } else {
          ClipRelationship& r = found->second;
          ++r.count;
          r.latest_anchor = std::max(r.latest_anchor, o.anchor_frame);
          r.earliest_anchor = std::min(r.earliest_anchor, o.anchor_frame);
        }
      }
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [a](const LandmarkOccurrenceInfo& o) {
                                return static_cast<uint32_t>(o.clip) == a;
                              }),
               list.end());
    it = list.empty() ? map->erase(it) : std::next(it);
  }
  return relations;
}

std::vector<ClipRelationship> select_candidates(const RelationMap& relations) {
  std::vector<ClipRelationship> list;
  for (const auto& entry : relations) {
    const ClipRelationship& r = entry.second;
    if (list.size() > kCandidates && r.count < list.back().count) continue;
    // Equal counts: the newcomer goes before them.
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const ClipRelationship& c) { return c.count <= r.count; });
    list.insert(at, r);
    if (list.size() > kCandidates) {
      const size_t s = LowestTieGroup(list);
      if (s >= kCandidates) list.resize(s);
    }
  }
  if (list.size() > kCandidates) {
    const size_t s = LowestTieGroup(list);
    std::vector<TailCandidateInfo> tail;
    for (size_t i = s; i < list.size(); ++i) {
      int64_t distance = INT32_MAX;
      for (size_t j = 0; j < s; ++j)
        distance = std::min<int64_t>(
            distance, std::llabs(static_cast<int64_t>(list[i].offset) - list[j].offset));
      tail.push_back({static_cast<int32_t>(distance), list[i]});
    }
    std::stable_sort(tail.begin(), tail.end(), compare_tail_candidate);
    list.resize(s);
    for (size_t i = 0; i < tail.size() && list.size() < kCandidates; ++i)
      list.push_back(tail[i].relationship);
  }
  return list;
}

void merge_adjacent_diff_around_top_1(std::vector<ClipRelationship>* list) {
  if (list->empty()) return;
  ClipRelationship& best = list->front();
  size_t i = 1;
  for (int examined = 0; i < list->size() && examined < kMergeReach; ++examined) {
    const ClipRelationship other = (*list)[i];
    if (std::llabs(static_cast<int64_t>(other.offset) - best.offset) <= kMergeTolerance) {
      best.count += other.count;
      Absorb(&best, other);
      list->erase(list->begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void merge_diff_with_rhythm_patterns(std::vector<ClipRelationship>* list) {
  std::vector<ClipRelationship>& c = *list;
  if (c.size() < 4 || c[0].count < 20 || c[1].count == 0) return;
  const float ratio = static_cast<float>(c[0].count) / static_cast<float>(c[1].count);
  if (!(ratio > 1.5f && ratio < 3.0f)) return;

  // 8 beats at 200 and at 80 beats per minute.
  constexpr int64_t kShortestBar = 150;
  constexpr int64_t kLongestBar = 375;
  constexpr int32_t kIntervalTolerance = 6;
  std::vector<RhythmOffsetDiffInfo> patterns;
  for (size_t i = 0; i < c.size(); ++i) {
    for (size_t j = i + 1; j < c.size(); ++j) {
      const int64_t d = std::llabs(static_cast<int64_t>(c[i].offset) - c[j].offset);
      if (d >= kShortestBar && d <= kLongestBar)
        patterns.push_back({static_cast<int32_t>(d), 0, {i, j}});
    }
  }
  std::stable_sort(patterns.begin(), patterns.end(), comare_rhythm_offset_by_interval);
  for (size_t i = 0; i < patterns.size(); ++i) {
    while (i + 1 < patterns.size() &&
           patterns[i + 1].interval - patterns[i].interval <= kIntervalTolerance) {
      patterns[i].members.insert(patterns[i].members.end(), patterns[i + 1].members.begin(),
                                 patterns[i + 1].members.end());
      patterns.erase(patterns.begin() + static_cast<long>(i) + 1);
    }
  }
  std::vector<RhythmOffsetDiffInfo> kept;
  for (RhythmOffsetDiffInfo& p : patterns) {
    std::sort(p.members.begin(), p.members.end());
    p.members.erase(std::unique(p.members.begin(), p.members.end()), p.members.end());
    if (p.members.size() < 4) continue;
    for (size_t m : p.members) p.matched_count += c[m].count;
    kept.push_back(p);
  }
  if (kept.empty()) return;
  std::stable_sort(kept.begin(), kept.end(), comare_rhythm_offset_by_matched_landmark_count);
  const std::vector<size_t>& members = kept.front().members;
  size_t strongest = members.front();
  for (size_t m : members)
    if (c[m].count > c[strongest].count) strongest = m;
  c[strongest].count = kept.front().matched_count;
  std::vector<ClipRelationship> rest;
  for (size_t i = 0; i < c.size(); ++i)
    if (i == strongest || std::find(members.begin(), members.end(), i) == members.end())
      rest.push_back(c[i]);
  c.swap(rest);
  std::stable_sort(c.begin(), c.end(), compare_clip_relationship);
}

void handle_edited_segment(std::vector<ClipRelationship>* list) {
  std::vector<ClipRelationship>& c = *list;
  if (c.size() < 3 || c[0].count < 20) return;
  const double floor = 4.0 * c.back().count;
  const size_t end = std::min<size_t>(9, c.size() - 1);
  std::vector<ClipRelationship> kept{c[0]};
  for (size_t i = 1; i < c.size(); ++i) {
    if (i < end && c[i].count >= floor)
      Absorb(&kept[0], c[i]);
    else
      kept.push_back(c[i]);
  }
  c.swap(kept);
}

uint32_t clip_overlap(uint32_t la, uint32_t lb, int32_t offset) {
  const uint32_t d = static_cast<uint32_t>(offset);
  if (offset == 0) return std::min(la, lb);
  if (offset > 0) return std::min(la, lb - d);
  return std::min(lb, la + d);
}

ConfidenceInfo rate_pair(uint32_t a, uint32_t b, const std::vector<ClipRelationship>& candidates,
                         const std::vector<ClipInfo>& clips, const GroupingThresholds& t) {
  const ClipRelationship& best = candidates.front();
  const float confidence = candidates.size() >= 2
                               ? static_cast<float>(best.count) / static_cast<float>(candidates[1].count)
                               : t.single_candidate_confidence;
  return {a,          b,
          confidence, best.count,
          clip_overlap(clips[a].frame_count, clips[b].frame_count, best.offset),
          best.latest_anchor - best.earliest_anchor,
          best.offset};
}

std::vector<GroupInfo> group_clips(std::vector<ConfidenceInfo> confidences,
                                   const std::vector<ClipInfo>& clips, const GroupingThresholds& t) {
  std::vector<GroupInfo> groups;
  for (uint32_t i = 0; i < clips.size(); ++i) groups.push_back({{{i, 0}}, 0.0f});
  auto group_of = [&groups](uint32_t clip) {
    for (size_t g = 0; g < groups.size(); ++g)
      for (const auto& m : groups[g].members)
        if (m.clip == clip) return g;
    return groups.size();
  };
  auto offset_in = [](const GroupInfo& g, uint32_t clip) {
    for (const auto& m : g.members)
      if (m.clip == clip) return m.offset;
    return 0;
  };

  std::stable_sort(confidences.begin(), confidences.end(), compare_confidence);
  for (const ConfidenceInfo& e : confidences) {
    if (e.confidence < t.confidence_floor) break;
    if (e.count <= t.minimum_matched) continue;
    if (!(e.confidence > kHighConfidence && e.count > kHighConfidenceCount)) {
      const float coverage = static_cast<float>(e.span) / static_cast<float>(e.overlap);
      if (std::isnan(coverage) || coverage < kCoverageFloor) continue;
    }
    const size_t ga = group_of(e.clip_a);
    const size_t gb = group_of(e.clip_b);
    if (ga == gb || ga == groups.size() || gb == groups.size()) continue;
    const int64_t shift = static_cast<int64_t>(offset_in(groups[ga], e.clip_a)) - e.offset -
                          offset_in(groups[gb], e.clip_b);
    if (e.confidence <= t.single_candidate_confidence) {
      int conflicts = 0;
      const int64_t lb = clips[e.clip_b].frame_count;
      for (const auto& h : groups[gb].members) {
        for (const auto& tm : groups[ga].members) {
          if (tm.clip == e.clip_a && h.clip == e.clip_b) continue;
          const int64_t x = h.offset + shift;
          const int64_t y = tm.offset;
          const int64_t lt = clips[tm.clip].frame_count;
          const bool overlap = x == y || (y < x && x < y + lt) || (x < y && y < x + lb);
          if (overlap && std::llabs(x - y) < kConflictDistance) ++conflicts;
        }
      }
      if (conflicts >= kConflictLimit) continue;
    }
    for (const auto& h : groups[gb].members)
      groups[ga].members.push_back({h.clip, static_cast<int32_t>(h.offset + shift)});
    groups.erase(groups.begin() + static_cast<long>(gb));
  }

  for (GroupInfo& g : groups) {
    double sum = 0.0;
    int32_t earliest = 0;
    for (const auto& m : g.members) {
      sum += clips[m.clip].priority;
      earliest = std::min(earliest, m.offset);
    }
    g.score = static_cast<float>(sum / static_cast<double>(g.members.size()));
    for (auto& m : g.members) m.offset -= earliest;
  }
  std::stable_sort(groups.begin(), groups.end(), compare_group_order);
  return groups;
}

size_t place_groups(std::vector<GroupInfo> groups, std::vector<ClipInfo>* clips,
                    int32_t audio_only_track, uint32_t max_track,
                    std::map<uint32_t, ResultInfo>* results) {
  auto overlaps = [](const TimeLineInfo& other, double start, double end) {
    return other.start == start || (other.start > start && other.start < end) ||
           (start > other.start && start < other.end);
  };
  double timeline = 0.0;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::map<int64_t, std::vector<TimeLineInfo>> tracks;
    auto busy = [&](int64_t track, double start, double end) {
      for (const TimeLineInfo& t : tracks[track])
        if (overlaps(t, start, end)) return true;
      return false;
    };
    double extent = 0.0;
    std::vector<ClipOffsetInGroupInfo> members = groups[g].members;
    std::stable_sort(members.begin(), members.end(), compare_group_members_by_time);
    for (const auto& m : members) {
      ClipInfo& clip = (*clips)[m.clip];
      const double start = m.offset * kFrameSeconds;
      const double end =
          start + (clip.given_duration != 0.0 ? clip.given_duration : clip.measured_duration);
      int64_t track = clip.track;
      if (busy(track, start, end)) {
        // A member alone in its group has nowhere else to go.
        if (track == audio_only_track && groups[g].members.size() > 1) {
          groups.push_back({{{m.clip, 0}}, 0.0f});
          continue;
        }
        int64_t free = 0;
        while (free == static_cast<int64_t>(clip.track) || free == audio_only_track ||
               busy(free, start, end))
          ++free;
        track = free;
      }
      if (max_track != 0 && track >= static_cast<int64_t>(max_track) &&
          groups[g].members.size() > 1) {
        clip.track = audio_only_track == 0 ? 1 : 0;
        groups.push_back({{{m.clip, 0}}, 0.0f});
        continue;
      }
      (*results)[clip.clip_id] = {static_cast<int32_t>(track),
                                  SaturatedMs(timeline + start)};
      tracks[track].push_back({start, end});
      extent = std::max(extent, end);
    }
    timeline += extent;
  }
  return groups.size();
}

}  // namespace aurivox

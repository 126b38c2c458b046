#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "aurivox/AudioUtility/clip_align/clip_grouping.h"
#include "aurivox/AudioUtility/clip_align/landmarks.h"
#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"
#include "gtest/gtest.h"

namespace aurivox {
namespace {

WAVEFORMATEXTENSIBLE AnalysisFormat() { return MakeWaveFormat(kWaveFormatIeeeFloat, 1, 8000, 32); }

// Tone bursts of changing pitch over quiet noise: onsets in every batch.
std::vector<float> Bursts(size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.001f);
  std::uniform_real_distribution<float> pitch(200.0f, 3500.0f);
  std::vector<float> x(samples);
  float f = pitch(rng);
  for (size_t i = 0; i < samples; ++i) {
    if (i % 400 == 0) f = pitch(rng);
    const float on = (i % 400) < 250 ? 0.3f : 0.0f;
    x[i] = on * std::sin(2.0f * 3.14159265f * f * i / 8000.0f) + noise(rng);
  }
  return x;
}

class Engine {
 public:
  Engine() {
    cam.init();
    cam.set_input_format(AnalysisFormat());
  }
  // Feeds one clip in pieces of piece bytes (0: one call).
  void Clip(uint32_t id, const std::vector<float>& x, size_t piece = 0) {
    cam.start_clip(id, id, 0, 0);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(x.data());
    const size_t bytes = x.size() * 4;
    if (piece == 0) piece = bytes;
    for (size_t at = 0; at < bytes; at += piece)
      cam.process_data(p + at, static_cast<uint32_t>(std::min(piece, bytes - at)));
    cam.end_clip();
  }
  VXMulCam cam;
};

bool SamePeaks(const std::vector<PeakInfo>& a, const std::vector<PeakInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].frame != b[i].frame || a[i].bin != b[i].bin || a[i].level != b[i].level) return false;
  return true;
}

TEST(LandmarkFrontEndTest, PiecesOfSevenBytesGiveThePeaksOfOneCall) {
  const std::vector<float> x = Bursts(8000 * 3, 1);
  Engine whole, pieces;
  whole.Clip(0, x);
  pieces.Clip(0, x, 7);
  ASSERT_GT(whole.cam.clip_peaks()[0].size(), 100u);
  EXPECT_TRUE(SamePeaks(whole.cam.clip_peaks()[0], pieces.cam.clip_peaks()[0]));
  EXPECT_EQ(whole.cam.clips()[0].frame_count, pieces.cam.clips()[0].frame_count);
  for (const PeakInfo& p : whole.cam.clip_peaks()[0]) {
    ASSERT_GE(p.frame, 2);
    ASSERT_GE(p.bin, 1);
    ASSERT_LE(p.bin, 254);
    ASSERT_GE(p.level, -8640000);
  }
}

TEST(LandmarkFrontEndTest, ShortAndSilentClipsHaveNoPeaks) {
  Engine e;
  e.Clip(0, Bursts(511, 2));
  e.Clip(1, std::vector<float>(8000 * 2, 0.0f));
  EXPECT_TRUE(e.cam.clip_peaks()[0].empty());
  EXPECT_EQ(e.cam.clips()[0].frame_count, 1u);
  EXPECT_DOUBLE_EQ(e.cam.clips()[0].measured_duration, 511 / 8000.0);
  EXPECT_TRUE(e.cam.clip_peaks()[1].empty());
}

TEST(LandmarkFrontEndTest, ThirteenPendingFramesAreAnalysedAtTheEnd) {
  // First window, one batch of 14, then 13 or 12 whole frames pending.
  for (const int pending : {13, 12}) {
    Engine e;
    const size_t samples = 128 + 512 + (14 + pending - 1) * 128;
    e.Clip(0, Bursts(samples, 3));
    int32_t last = 0;
    for (const PeakInfo& p : e.cam.clip_peaks()[0]) last = std::max(last, p.frame);
    if (pending == 13) {
      EXPECT_GE(last, 14) << pending;
      EXPECT_EQ(e.cam.clips()[0].frame_count, 14u + 13u + 1u);
    } else {
      EXPECT_LT(last, 14) << pending;
      EXPECT_EQ(e.cam.clips()[0].frame_count, 14u + 12u + 1u);
    }
  }
}

TEST(LandmarkFrontEndTest, DataWithoutUsableFormatOrClipIsIgnored) {
  VXMulCam cam;
  cam.start_clip(0, 0, 0, 0);  // before init: nothing
  EXPECT_TRUE(cam.clips().empty());
  cam.init();
  WAVEFORMATEXTENSIBLE odd = AnalysisFormat();
  odd.Format.nChannels = 3;
  odd.Format.nBlockAlign = 12;
  cam.set_input_format(odd);
  const std::vector<float> x = Bursts(8000, 4);
  cam.start_clip(0, 0, 0, 0);
  cam.process_data(x.data(), static_cast<uint32_t>(x.size() * 4));
  cam.end_clip();
  EXPECT_TRUE(cam.clip_peaks()[0].empty());
  cam.analyze(false);  // one clip: its own group
  EXPECT_EQ(cam.get_group_count(), 1u);
}

std::vector<std::vector<PeakInfo>> TwoClips(const std::vector<PeakInfo>& peaks) {
  return {peaks, peaks};
}

TEST(LandmarkMapTest, PartnersWithinTwoSecondsAndFortyTwoBins) {
  const struct {
    const char* what;
    PeakInfo partner;
    bool keyed;
  } cases[] = {
      {"125 frames on", {135, 50, 0}, true},
      {"126 frames on", {136, 50, 0}, false},
      {"same frame", {10, 60, 0}, false},
      {"42 bins up", {20, 92, 0}, true},
      {"43 bins up", {20, 93, 0}, false},
  };
  for (const auto& c : cases) {
    const LandmarkMap map = create_landmark_map(TwoClips({{10, 50, 0}, c.partner}));
    const uint32_t key = 50u << 21 | static_cast<uint32_t>(c.partner.bin) << 10 |
                         static_cast<uint32_t>(c.partner.frame - 10);
    EXPECT_EQ(map.count(key), c.keyed ? 1u : 0u) << c.what;
    EXPECT_EQ(map.size(), c.keyed ? 1u : 0u) << c.what;
  }
  // A key of one clip only is dropped, even when it occurs twice there.
  EXPECT_TRUE(create_landmark_map({{{10, 50, 0}, {20, 50, 0}, {40, 50, 0}, {50, 50, 0}}, {}}).empty());
}

TEST(LandmarkMapTest, KeepsTheThreeNearestPartners) {
  const std::vector<PeakInfo> peaks = {{0, 100, 0}, {1, 100, 0}, {2, 100, 0}, {3, 100, 0}, {4, 100, 0}};
  const LandmarkMap map = create_landmark_map(TwoClips(peaks));
  // The anchor at frame 0 pairs with frames 1 to 3, never 4.
  EXPECT_EQ(map.count(100u << 21 | 100u << 10 | 4u), 0u);
  EXPECT_EQ(map.at(100u << 21 | 100u << 10 | 3u).size(), 4u);  // anchors 0, 1 in both clips
}

ClipRelationship Rel(uint32_t count, int32_t offset) { return {count, 50, 10, offset}; }

std::vector<ClipInfo> Clips(size_t n, uint32_t frames = 1000) {
  std::vector<ClipInfo> clips;
  for (uint32_t i = 0; i < n; ++i) clips.push_back({i, i, 0, frames * 0.016, 0.0, frames});
  return clips;
}

size_t GroupsOf(const std::vector<std::vector<ClipRelationship>>& pairs) {
  // One pair (0, 1) per list, candidates merged as analyze does.
  const std::vector<ClipInfo> clips = Clips(2);
  const GroupingThresholds t(false);
  std::vector<ConfidenceInfo> list;
  for (auto candidates : pairs) {
    merge_adjacent_diff_around_top_1(&candidates);
    list.push_back(rate_pair(0, 1, candidates, clips, t));
  }
  return group_clips(list, clips, t).size();
}

TEST(ClipGroupingTest, CandidatesMergeAndRate) {
  std::vector<ClipRelationship> merged = {Rel(9, 100), Rel(5, 102), Rel(4, 104)};
  merge_adjacent_diff_around_top_1(&merged);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].offset, 100);
  EXPECT_EQ(merged[0].count, 18u);

  const struct {
    const char* what;
    std::vector<ClipRelationship> candidates;
    size_t groups;
  } cases[] = {
      {"12 over 4 merges", {Rel(12, 0), Rel(4, 50)}, 1},
      {"11 over 4 ends the walk", {Rel(11, 0), Rel(4, 50)}, 2},
      {"one candidate of 5 merges", {Rel(5, 0)}, 1},
      {"one candidate of 4 is skipped", {Rel(4, 0)}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupsOf({c.candidates}), c.groups) << c.what;
  // A weak entry ends the walk before a later, stronger-by-count one.
  EXPECT_EQ(GroupsOf({{Rel(11, 0), Rel(4, 50)}, {Rel(5, 3)}}), 1u);

  // Raised thresholds: 5 matched landmarks are no longer enough.
  const std::vector<ClipInfo> clips = Clips(2);
  const GroupingThresholds raised(true);
  EXPECT_EQ(group_clips({rate_pair(0, 1, {Rel(6, 0)}, clips, raised)}, clips, raised).size(), 2u);
  EXPECT_EQ(group_clips({rate_pair(0, 1, {Rel(7, 0)}, clips, raised)}, clips, raised).size(), 1u);
}

TEST(ClipGroupingTest, ElevenCandidatesStayWithTiesReRanked) {
  RelationMap equal;
  for (int32_t off = -7; off <= 7; ++off) equal[off] = Rel(3, off);
  const std::vector<ClipRelationship> smallest = select_candidates(equal);
  ASSERT_EQ(smallest.size(), 11u);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(smallest[i].offset, -7 + static_cast<int>(i));

  // Ties at the limit: offsets nearest the stronger candidates win.
  RelationMap ties;
  ties[0] = Rel(9, 0);
  for (int32_t off = 10; off <= 200; off += 10) ties[off] = Rel(2, off);
  ties[500] = Rel(9, 500);
  const std::vector<ClipRelationship> kept = select_candidates(ties);
  ASSERT_EQ(kept.size(), 11u);
  EXPECT_EQ(kept[0].offset, 500);  // equal counts: the later one goes first
  EXPECT_EQ(kept[1].offset, 0);
  const int32_t expect[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(kept[2 + i].offset, expect[i]);
}

TEST(ClipGroupingTest, ChainedPairsShareOneTimeline) {
  const std::vector<ClipInfo> clips = Clips(3);
  const GroupingThresholds t(false);
  const std::vector<GroupInfo> groups = group_clips(
      {rate_pair(0, 1, {Rel(20, 100), Rel(2, 0)}, clips, t),
       rate_pair(1, 2, {Rel(20, 50), Rel(2, 0)}, clips, t)},
      clips, t);
  ASSERT_EQ(groups.size(), 1u);
  std::map<uint32_t, int32_t> offsets;
  for (const auto& m : groups[0].members) offsets[m.clip] = m.offset;
  EXPECT_EQ(offsets[0], 150);
  EXPECT_EQ(offsets[1], 50);
  EXPECT_EQ(offsets[2], 0);
}

TEST(ClipGroupingTest, LowConfidenceMergeRefusedOnThreeConflicts) {
  // Groups {0, 1} and {2, 3} each start together; the entry (0, 2) would lay
  // them on top of each other.
  const std::vector<ClipInfo> clips = Clips(4);
  const GroupingThresholds t(false);
  const struct {
    const char* what;
    std::vector<ClipRelationship> candidates;
    size_t groups;
  } cases[] = {
      {"confidence 4 with three conflicts", {Rel(8, 0), Rel(2, 90)}, 2},
      {"confidence 6 skips the test", {Rel(12, 0), Rel(2, 90)}, 1},
      {"625 frames apart do not conflict", {Rel(8, -625), Rel(2, 90)}, 1},
      {"624 frames apart do", {Rel(8, -624), Rel(2, 90)}, 2},
  };
  for (const auto& c : cases) {
    const std::vector<ConfidenceInfo> list = {
        rate_pair(0, 1, {Rel(40, 0), Rel(2, 90)}, clips, t),
        rate_pair(2, 3, {Rel(40, 0), Rel(2, 90)}, clips, t),
        rate_pair(0, 2, c.candidates, clips, t)};
    EXPECT_EQ(group_clips(list, clips, t).size(), c.groups) << c.what;
  }
}

TEST(ClipGroupingTest, PlacementMovesOverlapsAndSplitsGroups) {
  std::vector<ClipInfo> clips = Clips(3, 100);  // 1.6 s each
  for (auto& c : clips) c.track = 2;
  const GroupInfo group{{{0, 0}, {1, 10}, {2, 20}}, 0.0f};
  std::map<uint32_t, ResultInfo> results;
  EXPECT_EQ(place_groups({group}, &clips, -1, 0, &results), 1u);
  EXPECT_EQ(results[0].track, 2);
  EXPECT_EQ(results[1].track, 0);
  EXPECT_EQ(results[1].offset_ms, 160);
  EXPECT_EQ(results[2].track, 1);

  // Two tracks at most: the third clip starts a group after the first
  // group's 1.76 s.
  for (auto& c : clips) c.track = 0;
  results.clear();
  EXPECT_EQ(place_groups({group}, &clips, -1, 2, &results), 2u);
  EXPECT_EQ(results[1].track, 1);
  EXPECT_EQ(results[2].track, 0);
  EXPECT_EQ(results[2].offset_ms, 1760);

  // Overlaps on the audio-only track split off at once.
  std::vector<ClipInfo> audio = Clips(2, 100);
  audio[0].track = audio[1].track = 3;
  results.clear();
  EXPECT_EQ(place_groups({GroupInfo{{{0, 0}, {1, 10}}, 0.0f}}, &audio, 3, 0, &results), 2u);
  EXPECT_EQ(results[1].track, 3);
  EXPECT_EQ(results[1].offset_ms, 1600);
}

TEST(ClipGroupingTest, RhythmAndEditedSegmentFolds) {
  std::vector<ClipRelationship> rhythm = {Rel(30, 0), Rel(15, 200), Rel(12, 400), Rel(10, 600),
                                          Rel(8, 1000)};
  merge_diff_with_rhythm_patterns(&rhythm);
  ASSERT_EQ(rhythm.size(), 2u);
  EXPECT_EQ(rhythm[0].offset, 0);
  EXPECT_EQ(rhythm[0].count, 67u);
  EXPECT_EQ(rhythm[1].offset, 1000);

  // Best over second at 3.0 is outside (1.5, 3.0): untouched.
  std::vector<ClipRelationship> strong = {Rel(30, 0), Rel(10, 200), Rel(10, 400), Rel(10, 600)};
  merge_diff_with_rhythm_patterns(&strong);
  EXPECT_EQ(strong.size(), 4u);

  std::vector<ClipRelationship> edited = {{40, 20, 10, 0}, {20, 30, 5, 50}, {3, 7, 7, 90}};
  handle_edited_segment(&edited);
  ASSERT_EQ(edited.size(), 2u);
  EXPECT_EQ(edited[0].count, 40u);
  EXPECT_EQ(edited[0].earliest_anchor, 5);
  EXPECT_EQ(edited[0].latest_anchor, 30);
  EXPECT_EQ(edited[1].offset, 90);
}

TEST(ClipGroupingTest, OverlapComparesUnsigned) {
  EXPECT_EQ(clip_overlap(100, 80, 0), 80u);
  EXPECT_EQ(clip_overlap(100, 80, 30), 50u);
  EXPECT_EQ(clip_overlap(100, 80, -30), 70u);
  EXPECT_EQ(clip_overlap(100, 20, 30), 100u);  // 20 - 30 wraps
}

TEST(ClipAlignTest, DelayedCopyFormsOneGroup) {
  const std::vector<float> x = Bursts(8000 * 4, 5);
  std::vector<float> delayed(384, 0.0f);  // 3 frames
  delayed.insert(delayed.end(), x.begin(), x.end());
  Engine e;
  e.Clip(0, x);
  e.Clip(1, delayed);
  e.cam.analyze(false);
  ASSERT_EQ(e.cam.get_group_count(), 1u);
  uint32_t track = 7, o0 = 0, o1 = 0;
  e.cam.get_result(0, track, o0);
  EXPECT_EQ(track, 0u);
  e.cam.get_result(1, track, o1);
  EXPECT_EQ(track, 1u);
  EXPECT_EQ(o0, 48u);
  EXPECT_EQ(o1, 0u);
  uint32_t untouched = 12345;
  e.cam.get_result(9, track, untouched);
  EXPECT_EQ(untouched, 12345u);
  e.cam.reset();
  EXPECT_EQ(e.cam.get_group_count(), 0u);
  EXPECT_TRUE(e.cam.clips().empty());
}

}  // namespace
}  // namespace aurivox

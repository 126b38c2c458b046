#include "zorvik/playback/m4_mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "testing/support/scratch_dir.h"
#include "zorvik/playback/annexb_scan.h"
#include "zorvik/playback/tests/media_fixtures.h"
#include "zorvik/playback/tests/mp4_file_reader.h"

namespace zorvik {
namespace {

// Where every unit of an Annex-B buffer starts and how long it is, as the
// scanner reads them.
std::vector<std::pair<long, uint32_t>> ScannedUnits(const std::vector<uint8_t>& data) {
  std::vector<std::pair<long, uint32_t>> units;
  AnnexBScanner scanner(data.data(), static_cast<uint32_t>(data.size()));
  const uint8_t* unit;
  uint32_t length;
  while (scanner.Next(&unit, &length)) units.emplace_back(unit - data.data(), length);
  return units;
}

// The same read byte by byte: a code 00 00 01 may start up to five bytes
// before the end; a unit ends at the next code, its trailing zeros off.
std::vector<std::pair<long, uint32_t>> UnitsByBytes(const std::vector<uint8_t>& data) {
  std::vector<long> codes;
  for (size_t i = 0; i + 5 <= data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) codes.push_back(static_cast<long>(i));
  }
  std::vector<std::pair<long, uint32_t>> units;
  for (size_t k = 0; k < codes.size(); ++k) {
    const long begin = codes[k] + 3;
    long end = k + 1 < codes.size() ? codes[k + 1] : static_cast<long>(data.size());
    while (end > begin + 1 && data[end - 1] == 0) --end;
    units.emplace_back(begin, static_cast<uint32_t>(end - begin));
  }
  return units;
}

TEST(AnnexBScannerTest, FindsTheUnitsAByteLoopFinds) {
  const std::vector<std::vector<uint8_t>> cases = {
      {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41, 0xBB, 0xCC, 0xDD},
      {0, 1, 0, 1, 1, 0, 0, 1, 0x67, 1, 1, 0, 1, 0, 0, 1, 0x68, 0xEE, 0xEE},  // 01s that start no code
      {0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x41, 0xBB},                           // a code five bytes from the end
      {0, 0, 1, 0x09, 0x10, 0x20, 0, 0, 1, 0x41},                           // one four bytes from the end
      {0, 0, 1},
      {},
  };
  for (const auto& data : cases) EXPECT_EQ(UnitsByBytes(data), ScannedUnits(data));
  // Bytes that are mostly 00 and 01 put codes everywhere.
  std::mt19937 random(141);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> data(random() % 64);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 2);
    SCOPED_TRACE(round);
    ASSERT_EQ(UnitsByBytes(data), ScannedUnits(data));
  }
}

using testing::BoxRef;
using testing::Mp4FileReader;

using testing::AccessUnit;
using testing::AdtsFrame;
using testing::kPps;
using testing::kSps;

class M4MgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stream = tmpfile();
    ASSERT_NE(nullptr, m_stream);
    m_mgr.SetSegmentCount(4);
    m_mgr.SetFileHandle(m_stream);
  }
  void TearDown() override { fclose(m_stream); }

  void Formats(bool video, bool audio) {
    const M4MgrVideoInfo v{video ? 1u : 0u, 1280, 720};
    const M4MgrAudioInfo a{audio ? 1u : 0u, 48000, 2, 16};
    m_mgr.SetVideoFormat(&v);
    m_mgr.SetAudioFormat(&a);
    ASSERT_TRUE(m_mgr.InitHeader());
    const std::vector<uint8_t> key = AccessUnit(true);
    m_mgr.SetParaSets(key.data(), static_cast<uint32_t>(key.size()));
  }
  // A writer of a case's own on `stream`: 64x64 H.264 and 48 kHz stereo
  // AAC, its header written.
  static void OpenWriter(CM4Mgr* mgr, FILE* stream, uint32_t segments) {
    mgr->SetSegmentCount(segments);
    mgr->SetFileHandle(stream);
    const M4MgrVideoInfo v{1, 64, 64};
    const M4MgrAudioInfo a{1, 48000, 2, 16};
    mgr->SetVideoFormat(&v);
    mgr->SetAudioFormat(&a);
    mgr->InitHeader();
  }
  // One segment of video frames at the given times (the first a key frame).
  void VideoSegment(const std::vector<int64_t>& times) {
    ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackVideo, false));
    for (size_t i = 0; i < times.size(); ++i) {
      const std::vector<uint8_t> au = AccessUnit(i == 0);
      EXPECT_TRUE(m_mgr.InsertFrame(kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), times[i]));
    }
    EXPECT_TRUE(m_mgr.EndInsertFrame(kM4TrackVideo));
  }
  void AudioSegment(const std::vector<int64_t>& times) {
    ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackAudio, false));
    const std::vector<uint8_t> frame = AdtsFrame();
    for (int64_t t : times) EXPECT_TRUE(m_mgr.InsertFrame(kM4TrackAudio, frame.data(), 27, t));
    EXPECT_TRUE(m_mgr.EndInsertFrame(kM4TrackAudio));
  }
  // Sizes of the sample table of a track (0 video, or the only track).
  std::vector<uint32_t> Sizes(const Mp4FileReader& file, int trak) {
    const BoxRef* stsz = file.Find("moov/trak/mdia/minf/stbl/stsz", trak);
    std::vector<uint32_t> sizes;
    if (!stsz) return sizes;
    const uint32_t n = file.U32(file.Body(*stsz) + 4);
    for (uint32_t i = 0; i < n; ++i) sizes.push_back(file.U32(file.Body(*stsz) + 8 + 4 * i));
    return sizes;
  }

  FILE* m_stream = nullptr;
  CM4Mgr m_mgr;
};

TEST_F(M4MgrTest, HeaderAndVideoTrackLayout) {
  Formats(true, true);
  VideoSegment({0, 333333, 666667});
  AudioSegment({0, 213333, 426666});
  EXPECT_TRUE(m_mgr.EndInsertFrame(-1));
  unsigned meta = 9;
  ASSERT_TRUE(m_mgr.Finish(&meta));
  EXPECT_EQ(0u, meta);
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  const std::vector<uint8_t>& b = file.Bytes();
  EXPECT_EQ(0, memcmp(b.data(), "\0\0\0\x1C" "ftypMSNV\x01\x00\x25\x00MSNVisommp42", 28));
  const BoxRef* mdat = file.Find("mdat");
  ASSERT_NE(nullptr, mdat);
  EXPECT_EQ(28u, mdat->offset);
  EXPECT_EQ(16u, mdat->header);
  EXPECT_EQ(2, file.Count("moov/trak"));
  const BoxRef* mvhd = file.Find("moov/mvhd");
  EXPECT_EQ(108u, mvhd->size);
  EXPECT_EQ(90000u, file.U32(file.Body(*mvhd) + 8));
  // Two silent frames bring the audio to 1,066,665, the aligned duration.
  EXPECT_EQ(9599u, file.U32(file.Body(*mvhd) + 12));
  EXPECT_EQ(3u, file.U32(mvhd->offset + 104));
  const BoxRef* avcC = file.Find("moov/trak/mdia/minf/stbl/stsd");
  ASSERT_NE(nullptr, avcC);
  EXPECT_EQ(121u + kSps.size() + kPps.size(), avcC->size);
  // avcC: version, then profile, compatibility and level from the SPS.
  const uint64_t config = avcC->offset + 16 + 86 + 8;
  EXPECT_EQ(1, b[config]);
  EXPECT_EQ(0, memcmp(&b[config + 1], &kSps[1], 3));
  EXPECT_EQ(0, memcmp(&b[config + 8], kSps.data(), kSps.size()));
  // stts: grid deltas, last 2999.
  const BoxRef* stts = file.Find("moov/trak/mdia/minf/stbl/stts");
  const uint64_t s = file.Body(*stts);
  EXPECT_EQ(3u, file.U32(s));
  EXPECT_EQ(2999u, file.U32(s + 8));
  EXPECT_EQ(3001u, file.U32(s + 16));
  EXPECT_EQ(2999u, file.U32(s + 24));
  const BoxRef* stss = file.Find("moov/trak/mdia/minf/stbl/stss");
  EXPECT_EQ(1u, file.U32(file.Body(*stss)));
  EXPECT_EQ(1u, file.U32(file.Body(*stss) + 4));
  // Samples are stored length-prefixed: three units in the key frame.
  const std::vector<uint32_t> sizes = Sizes(file, 0);
  ASSERT_EQ(3u, sizes.size());
  EXPECT_EQ(4 + kSps.size() + 4 + kPps.size() + 4 + 40, sizes[0]);
  EXPECT_EQ(44u, sizes[1]);
  const BoxRef* co64 = file.Find("moov/trak/mdia/minf/stbl/co64");
  EXPECT_EQ(44u, file.U64(file.Body(*co64) + 4));
  EXPECT_EQ(kSps.size(), file.U32(44));  // the first length prefix: the SPS
}

TEST_F(M4MgrTest, AudioOnlyFileHasOneSoundTrackNumberedOne) {
  Formats(false, true);
  AudioSegment({200000, 413333});
  m_mgr.EndInsertFrame(-1);
  ASSERT_TRUE(m_mgr.Finish());
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(1, file.Count("moov/trak"));
  EXPECT_EQ(1u, file.U32(file.Body(*file.Find("moov/trak/tkhd")) + 8));
  EXPECT_EQ(0, memcmp(&file.Bytes()[file.Body(*file.Find("moov/trak/mdia/hdlr")) + 4], "soun", 4));
  EXPECT_EQ(nullptr, file.Find("moov/trak/mdia/minf/stbl/stss"));
  EXPECT_EQ(91u, file.Find("moov/trak/mdia/minf/stbl/stsd")->size);
  // AudioSpecificConfig for AAC LC, 48000 Hz, two channels.
  const uint64_t esds = file.Find("moov/trak/mdia/minf/stbl/stsd")->offset + 16 + 36;
  EXPECT_EQ(0x11, file.Bytes()[esds + 12 + 2 + 3 + 2 + 13 + 2]);
  EXPECT_EQ(0x90, file.Bytes()[esds + 12 + 2 + 3 + 2 + 13 + 3]);
  EXPECT_EQ((std::vector<uint32_t>{20, 20}), Sizes(file, 0));
}

TEST_F(M4MgrTest, VideoOnlyTrackRunsToTheEndOfMoov) {
  Formats(true, false);
  VideoSegment({0, 333333});
  m_mgr.EndInsertFrame(-1);
  ASSERT_TRUE(m_mgr.Finish());
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  const BoxRef* moov = file.Find("moov");
  const BoxRef* trak = file.Find("moov/trak");
  EXPECT_EQ(moov->offset + moov->size, trak->offset + trak->size);
  EXPECT_EQ(moov->offset + moov->size, file.Bytes().size());
}

TEST_F(M4MgrTest, FourteenHoursGiveVersionOneHeaders) {
  Formats(true, false);
  // Seven hours a step: each step fits a 32-bit stts duration, the track does not.
  const int64_t fourteenHours = 14LL * 3600 * 10000000;
  VideoSegment({0, fourteenHours / 2, fourteenHours});
  m_mgr.EndInsertFrame(-1);
  ASSERT_TRUE(m_mgr.Finish());
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  const uint64_t ticks = static_cast<uint64_t>((fourteenHours + 333333) * 0.009);
  ASSERT_GT(ticks, 0xFFFFFFFFull);
  struct Header {
    const char* path;
    uint64_t size;
    uint64_t durationAt;  // behind version and flags
  };
  for (const Header& h : {Header{"moov/mvhd", 120, 20}, Header{"moov/trak/tkhd", 104, 24},
                          Header{"moov/trak/mdia/mdhd", 44, 20}}) {
    const BoxRef* box = file.Find(h.path);
    ASSERT_NE(nullptr, box) << h.path;
    EXPECT_EQ(h.size, box->size) << h.path;
    EXPECT_EQ(1, file.Bytes()[box->offset + 8]) << h.path;
    EXPECT_EQ(ticks, file.U64(file.Body(*box) + h.durationAt)) << h.path;
  }
}

struct PaddingCase {
  int64_t audioStart;
  int videoFrames;
  size_t silentFrames;
};

TEST_F(M4MgrTest, AudioShortOfTheVideoIsPaddedWithSilence) {
  const PaddingCase cases[] = {{0, 1, 1}, {20000, 1, 0}, {0, 10, 15}};
  for (const PaddingCase& c : cases) {
    CM4Mgr mgr;
    FILE* stream = tmpfile();
    OpenWriter(&mgr, stream, 2);
    mgr.BeginInsertFrame(kM4TrackVideo, true);
    for (int i = 0; i < c.videoFrames; ++i) {
      const std::vector<uint8_t> au = AccessUnit(i == 0);
      mgr.InsertFrame(kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), i * 333333LL);
    }
    mgr.EndInsertFrame(kM4TrackVideo);
    mgr.BeginInsertFrame(kM4TrackAudio, true);
    const std::vector<uint8_t> frame = AdtsFrame();
    mgr.InsertFrame(kM4TrackAudio, frame.data(), 27, c.audioStart);
    mgr.EndInsertFrame(kM4TrackAudio);
    mgr.EndInsertFrame(-1);
    ASSERT_TRUE(mgr.Finish());
    Mp4FileReader file(stream);
    ASSERT_TRUE(file.Valid());
    const std::vector<uint32_t> sizes = Sizes(file, 1);
    ASSERT_EQ(1 + c.silentFrames, sizes.size()) << c.audioStart << " " << c.videoFrames;
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_EQ(6u, sizes[i]);
    const BoxRef* mdat = file.Find("mdat");
    EXPECT_EQ(0, memcmp(&file.Bytes()[mdat->offset + mdat->size - 6], "\x21\x00\x03\x40\x68\x1C", c.silentFrames ? 6 : 0));
    fclose(stream);
  }
}

TEST_F(M4MgrTest, RefusedSamplesLeaveTablesAndMdatAgreeing) {
  Formats(true, true);
  const std::vector<uint8_t> au = AccessUnit(true);
  const std::vector<uint8_t> frame = AdtsFrame();
  const std::vector<uint8_t> noStartCode(30, 0x41);
  EXPECT_FALSE(m_mgr.InsertFrame(kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), 0));
  EXPECT_EQ(EM4Refusal::kNoSegment, m_mgr.GetLastRefusal());
  VideoSegment({1000000});
  ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackVideo, false));
  struct Refusal {
    const char* name;
    int track;
    const uint8_t* data;
    uint32_t size;
    int64_t time;
    EM4Refusal why;
  };
  const Refusal video[] = {
      {"time going back", kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), 999999,
       EM4Refusal::kTimeBackwards},
      {"step beyond a 32-bit duration", kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()),
       1000000 + 14LL * 3600 * 10000000, EM4Refusal::kTimeGap},
      {"no start code", kM4TrackVideo, noStartCode.data(), 30, 2000000, EM4Refusal::kEmpty},
      {"audio into a video segment", kM4TrackAudio, frame.data(), 27, 0, EM4Refusal::kNoSegment},
  };
  for (const Refusal& r : video) {
    EXPECT_FALSE(m_mgr.InsertFrame(r.track, r.data, r.size, r.time)) << r.name;
    EXPECT_EQ(r.why, m_mgr.GetLastRefusal()) << r.name;
  }
  m_mgr.EndInsertFrame(kM4TrackVideo);
  ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackAudio, false));
  // Video ends at 1,333,333: audio from 6,333,333 on is more than 0.5 s ahead.
  EXPECT_TRUE(m_mgr.InsertFrame(kM4TrackAudio, frame.data(), 27, 6333332));
  const Refusal audio[] = {
      {"audio far ahead of the video", kM4TrackAudio, frame.data(), 27, 6333333, EM4Refusal::kAudioAhead},
      {"audio going back", kM4TrackAudio, frame.data(), 27, 6000000, EM4Refusal::kTimeBackwards},
      {"header only", kM4TrackAudio, frame.data(), 7, 6333332, EM4Refusal::kEmpty},
  };
  for (const Refusal& r : audio) {
    EXPECT_FALSE(m_mgr.InsertFrame(r.track, r.data, r.size, r.time)) << r.name;
    EXPECT_EQ(r.why, m_mgr.GetLastRefusal()) << r.name;
  }
  m_mgr.EndInsertFrame(kM4TrackAudio);
  m_mgr.EndInsertFrame(-1);
  ASSERT_TRUE(m_mgr.Finish());
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  uint64_t stored = 0;
  for (int trak : {0, 1}) {
    for (uint32_t size : Sizes(file, trak)) stored += size;
  }
  EXPECT_EQ(file.Find("mdat")->size - 16, stored);
  EXPECT_EQ(1u, Sizes(file, 0).size());
}

TEST_F(M4MgrTest, OversizedSpsIsDroppedAndEmptySegmentsAreNoChunks) {
  const M4MgrVideoInfo v{1, 64, 64};
  m_mgr.SetVideoFormat(&v);
  m_mgr.InitHeader();
  std::vector<uint8_t> buffer = {0, 0, 0, 1};
  std::vector<uint8_t> sps(300, 0x11);
  sps[0] = 0x67;
  buffer.insert(buffer.end(), sps.begin(), sps.end());
  for (uint8_t b : {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80, 0, 0, 1, 0x65, 0x88}) buffer.push_back(b);
  m_mgr.SetParaSets(buffer.data(), static_cast<uint32_t>(buffer.size()));
  uint32_t spsLength = 9;
  m_mgr.GetSps(&spsLength);
  EXPECT_EQ(0u, spsLength);
  ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackVideo, false));
  m_mgr.EndInsertFrame(kM4TrackVideo);
  // The segment table doubles past its first capacity of four.
  for (int i = 0; i < 5; ++i) VideoSegment({i * 1000000LL});
  m_mgr.EndInsertFrame(-1);
  ASSERT_TRUE(m_mgr.Finish());
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  const BoxRef* stsc = file.Find("moov/trak/mdia/minf/stbl/stsc");
  const uint64_t s = file.Body(*stsc);
  ASSERT_EQ(5u, file.U32(s));
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(i + 1, file.U32(s + 4 + 12 * i)) << i;
  EXPECT_EQ(5u, file.U32(file.Body(*file.Find("moov/trak/mdia/minf/stbl/co64"))));
  // An empty SPS and the fixed profile bytes.
  const uint64_t config = file.Find("moov/trak/mdia/minf/stbl/stsd")->offset + 16 + 86 + 8;
  EXPECT_EQ(0, memcmp(&file.Bytes()[config], "\x01\x64\x00\x1F\xFF\xE1\x00\x00\x01\x00\x04", 11));
}

TEST_F(M4MgrTest, MetadataFollowsMoovInItsOwnBox) {
  const vx_testing::ScratchDir scratch("m4mgr_meta");
  ASSERT_FALSE(scratch.path().empty());
  const std::string path = scratch.File("meta.bin");
  std::vector<uint8_t> metadata(100);
  for (size_t i = 0; i < metadata.size(); ++i) metadata[i] = static_cast<uint8_t>(i * 7);
  FILE* meta = fopen(path.c_str(), "wb");
  fwrite(metadata.data(), 1, metadata.size(), meta);
  fclose(meta);
  const std::wstring widePath(path.begin(), path.end());
  ASSERT_TRUE(m_mgr.SetMetaData(widePath.c_str()));
  Formats(false, true);
  AudioSegment({0});
  m_mgr.EndInsertFrame(-1);
  unsigned result = 9;
  ASSERT_TRUE(m_mgr.Finish(&result));
  EXPECT_EQ(0u, result);
  Mp4FileReader file(m_stream);
  ASSERT_TRUE(file.Valid());
  const BoxRef* box = file.Find("meta");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(153u, box->size);
  EXPECT_EQ(file.Bytes().size(), box->offset + box->size);
  EXPECT_EQ(108u, file.U32(box->offset + 45));
  EXPECT_EQ(0, memcmp(&file.Bytes()[box->offset + 45 + 4], "cstm", 4));
  EXPECT_EQ(0, memcmp(&file.Bytes()[box->offset + 53], metadata.data(), 100));
  remove(path.c_str());
}

TEST_F(M4MgrTest, MissingMetadataFileIsReportedButTheFileStands) {
  ASSERT_TRUE(m_mgr.SetMetaData(L"/nonexistent/meta.bin"));
  Formats(false, true);
  AudioSegment({0});
  m_mgr.EndInsertFrame(-1);
  unsigned result = 0;
  EXPECT_TRUE(m_mgr.Finish(&result));
  EXPECT_EQ(M4MGREC_WriteMetaFail, result);
  EXPECT_TRUE(Mp4FileReader(m_stream).Valid());
}

// Reordered pictures at 25 per second (decode times 0, 1, 2, 3 frames, shown
// at 2, 5, 3, 4): the next segment goes on after the last picture shown,
// which lasts as long as a decode step, not after the last one decoded.
TEST_F(M4MgrTest, EndIsTheLastPictureShownPlusOneFrame) {
  Formats(true, true);
  constexpr int64_t kFrame = 400000;
  const int64_t shown[] = {2, 5, 3, 4};
  ASSERT_TRUE(m_mgr.BeginInsertFrame(kM4TrackVideo, false));
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> au = AccessUnit(i == 0);
    EXPECT_TRUE(m_mgr.InsertFrame(kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), i * kFrame,
                                  (shown[i] - i) * kFrame));
  }
  EXPECT_TRUE(m_mgr.EndInsertFrame(kM4TrackVideo));
  AudioSegment({kFrame, kFrame + 213333});
  m_mgr.EndInsertFrame(-1);
  EXPECT_EQ(6 * kFrame, m_mgr.GetCurrentEndPTS());
}

// The later track of two waits behind an empty edit, whether the pictures
// are reordered or not; tracks that start together get no edit list.
TEST_F(M4MgrTest, TracksStartingApartKeepTheirPlaces) {
  struct Case {
    const char* name;
    int64_t video;  // first times, 100 ns
    int64_t audio;
    int64_t offset;  // of every picture: shown after its decode time
    int edits;       // edts boxes
    uint32_t videoEmpty;  // empty edit, 90 kHz
    uint32_t audioEmpty;
  };
  const Case cases[] = {
      {"sound 0.3 s later", 0, 3000000, 0, 2, 0, 27000},
      {"pictures 21 ms later", 210000, 0, 0, 2, 1890, 0},
      {"reordered, sound first", 0, 0, 833334, 2, 7500, 0},
      {"together", 400000, 400000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* stream = tmpfile();
    ASSERT_NE(nullptr, stream);
    CM4Mgr mgr;
    OpenWriter(&mgr, stream, 4);
    const std::vector<uint8_t> key = AccessUnit(true);
    mgr.SetParaSets(key.data(), static_cast<uint32_t>(key.size()));
    ASSERT_TRUE(mgr.BeginInsertFrame(kM4TrackVideo, false));
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> au = AccessUnit(i == 0);
      EXPECT_TRUE(mgr.InsertFrame(kM4TrackVideo, au.data(), static_cast<uint32_t>(au.size()), c.video + i * 416667,
                                  c.offset));
    }
    EXPECT_TRUE(mgr.EndInsertFrame(kM4TrackVideo));
    ASSERT_TRUE(mgr.BeginInsertFrame(kM4TrackAudio, false));
    const std::vector<uint8_t> frame = AdtsFrame();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(mgr.InsertFrame(kM4TrackAudio, frame.data(), 27, c.audio + i * 213333));
    EXPECT_TRUE(mgr.EndInsertFrame(kM4TrackAudio));
    mgr.EndInsertFrame(-1);
    ASSERT_TRUE(mgr.Finish());
    Mp4FileReader file(stream);
    ASSERT_TRUE(file.Valid());
    EXPECT_EQ(c.edits, file.Count("moov/trak/edts"));
    for (int trak = 0; trak < c.edits; ++trak) {
      const BoxRef* elst = file.Find("moov/trak/edts/elst", trak);
      ASSERT_NE(nullptr, elst);
      const uint64_t body = file.Body(*elst);
      const uint32_t empty = trak == 0 ? c.videoEmpty : c.audioEmpty;
      // An empty edit (media time -1) comes first when the track starts late.
      ASSERT_EQ(empty ? 2u : 1u, file.U32(body)) << "track " << trak;
      if (empty) {
        // Durations convert to 90 kHz truncating.
        EXPECT_NEAR(empty, file.U32(body + 4), 1) << "track " << trak;
        EXPECT_EQ(0xFFFFFFFFu, file.U32(body + 8)) << "track " << trak;
      }
    }
    fclose(stream);
  }
}

TEST_F(M4MgrTest, FinishWithoutSamplesWritesNothing) {
  Formats(true, true);
  EXPECT_FALSE(m_mgr.Finish());
  fseeko(m_stream, 0, SEEK_END);
  EXPECT_EQ(44, ftello(m_stream));
}

TEST(M4MgrWriteErrorTest, StreamErrorsBecome112AndStopWriting) {
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(nullptr, full);
  setvbuf(full, nullptr, _IONBF, 0);
  CM4Mgr mgr;
  mgr.SetSegmentCount(2);
  mgr.SetFileHandle(full);
  const M4MgrAudioInfo a{1, 48000, 2, 16};
  mgr.SetAudioFormat(&a);
  EXPECT_EQ(0u, mgr.GetLastWriteError());
  EXPECT_FALSE(mgr.InitHeader());
  EXPECT_EQ(kM4WriteError, mgr.GetLastWriteError());
  // The tables still grow; nothing more reaches the stream.
  ASSERT_TRUE(mgr.BeginInsertFrame(kM4TrackAudio, true));
  const std::vector<uint8_t> frame = AdtsFrame();
  EXPECT_TRUE(mgr.InsertFrame(kM4TrackAudio, frame.data(), 27, 0));
  mgr.EndInsertFrame(kM4TrackAudio);
  EXPECT_EQ(213333, mgr.GetCurrentEndPTS());
  EXPECT_EQ(kM4WriteError, mgr.GetLastWriteError());
  fclose(full);
}

}  // namespace
}  // namespace zorvik

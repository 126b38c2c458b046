#include "zorvik/capture/recording_set.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cstring>
#include <string>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::ReadFile;
using testing_support::Wide;

struct Entry {
  int32_t kind;
  uint32_t size;
  int64_t pts;
};

std::vector<Entry> ReadEntries(const std::string& base) {
  const std::string bytes = ReadFile(base + ".idx");
  EXPECT_EQ(0u, bytes.size() % 16);
  std::vector<Entry> entries;
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    Entry e;
    memcpy(&e.kind, &bytes[at], 4);
    memcpy(&e.size, &bytes[at + 4], 4);
    memcpy(&e.pts, &bytes[at + 8], 8);
    entries.push_back(e);
  }
  return entries;
}

class RecordingSetTest : public ::testing::Test {
 protected:
  void SetUp() override { m_base = testing_support::MakeScratchDir() + "/set"; }
  void Video(int64_t in) {
    int64_t out;
    const std::vector<unsigned char> unit(100, 0x11);
    EXPECT_EQ(kSetNoFailure, m_set.StoreVideo(false, "720p", unit.data(), 100, in, &out));
  }
  int64_t Audio(int64_t in) {
    int64_t out;
    const std::vector<unsigned char> frame(40, 0x22);
    EXPECT_EQ(kSetNoFailure, m_set.StoreAudio(kSetAudio, 48000, frame.data(), 40, in, &out));
    return out;
  }
  std::string m_base;
  CRecordingSet m_set;
};

TEST_F(RecordingSetTest, AudioLateByHundredMsIsPrecededBySilence) {
  ASSERT_EQ(kSetNoFailure, m_set.Create(Wide(m_base).c_str()));
  const int64_t t0 = 5000000000;
  for (int i = 0; i < 3; ++i) Video(t0 + i * 416666);
  const int64_t firstAudio = Audio(t0 + 1000000);
  Video(t0 + 3 * 416666);
  m_set.Close(48000);

  const std::vector<Entry> entries = ReadEntries(m_base);
  ASSERT_EQ(9u, entries.size());
  EXPECT_EQ(kVideoOutputStart, entries[0].pts);
  // Audio carries its 200000 on top of the zero the video fixed.
  EXPECT_EQ(1000000 + kVideoOutputStart + kAudioOutputStart, firstAudio);
  // Silence up to the last video time (863332), all below the first frame.
  const int64_t silence[] = {30000 + 213333, 30000 + 2 * 213333, 30000 + 3 * 213333};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(kSetAudio, entries[3 + k].kind);
    EXPECT_EQ(kSilenceFrameBytes, entries[3 + k].size);
    EXPECT_EQ(silence[k], entries[3 + k].pts);
  }
  EXPECT_EQ(firstAudio, entries[6].pts);
  EXPECT_GT(entries[6].pts, entries[5].pts);
  const std::string aac = ReadFile(m_base + ".aac");
  // Three leading frames, the real one, one more filled at the close.
  ASSERT_EQ(4 * 13 + 40u, aac.size());
  EXPECT_EQ(0, memcmp(SilenceFrame(48000), aac.data(), 13));
  std::wstring wide = Wide(m_base);
  EXPECT_TRUE(CheckIndexFile(&wide[0]));
}

TEST_F(RecordingSetTest, AudioFirstGetsNoLeadingSilenceButIsFilledAtClose) {
  ASSERT_EQ(kSetNoFailure, m_set.Create(Wide(m_base).c_str()));
  const int64_t t0 = 7000000000;
  EXPECT_EQ(kAudioOutputStart, Audio(t0));
  Audio(t0 + 213333);
  for (int i = 0; i < 20; ++i) Video(t0 + 100000 + i * 416666);
  m_set.Close(48000);
  const std::vector<Entry> entries = ReadEntries(m_base);
  ASSERT_GE(entries.size(), 23u);
  EXPECT_EQ(kSetAudio, entries[0].kind);
  EXPECT_EQ(40u, entries[0].size);
  EXPECT_EQ(kSetMainVideo, entries[2].kind);
  EXPECT_EQ(100000 + kAudioOutputStart + kVideoOutputStart, entries[2].pts);
  int64_t last = entries[1].pts;
  for (size_t i = 22; i < entries.size(); ++i) {
    EXPECT_EQ(kSilenceFrameBytes, entries[i].size);
    EXPECT_GT(entries[i].pts, last);
    last = entries[i].pts;
  }
  // Filled to within one frame of the last video time.
  EXPECT_LE(last, entries[21].pts);
  EXPECT_GT(last + 213333, entries[21].pts);
  EXPECT_TRUE(m_set.Name().empty());
}

TEST_F(RecordingSetTest, EmptyNameCreatesNothingButResetsTheTimeLine) {
  ASSERT_EQ(kSetNoFailure, m_set.Create(Wide(m_base).c_str()));
  Video(100000000);
  m_set.Close(48000);
  ASSERT_EQ(kSetNoFailure, m_set.Create(L""));
  EXPECT_FALSE(m_set.HasFiles());
  int64_t out;
  const unsigned char unit[4] = {0, 0, 0, 1};
  EXPECT_EQ(kSetNoFailure, m_set.StoreVideo(false, "720p", unit, 4, 900000000, &out));
  EXPECT_EQ(kVideoOutputStart, out);
  EXPECT_EQ(kSetNoFailure, m_set.StoreVideo(true, "480p", unit, 4, 900100000, &out));
  EXPECT_EQ(kVideoOutputStart + 100000, out);
  EXPECT_EQ(kVideoOutputStart + 100000, m_set.HighestVideo());
}

TEST_F(RecordingSetTest, LowStreamUnitsAreNotStoredAndOtherAudioIsKindThree) {
  ASSERT_EQ(kSetNoFailure, m_set.Create(Wide(m_base).c_str()));
  int64_t out;
  const unsigned char unit[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
  m_set.StoreVideo(true, "480p", unit, 8, 100000000, &out);
  m_set.StoreAudio(kSetOtherAudio, 0, unit, 8, 100100000, &out);
  m_set.Close(0);
  const std::vector<Entry> entries = ReadEntries(m_base);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(kSetOtherAudio, entries[0].kind);
  EXPECT_EQ(0u, ReadFile(m_base + ".264").size());
}

TEST_F(RecordingSetTest, UncreatableSetReportsTheIndexFirst) {
  EXPECT_EQ(kSetIndex, m_set.Create(L"/nonexistent-dir/set"));
  EXPECT_FALSE(m_set.HasFiles());
  EXPECT_TRUE(RecordingSetNameFits(L"/tmp/a"));
  EXPECT_FALSE(RecordingSetNameFits(std::wstring(PATH_MAX, L'a').c_str()));
  EXPECT_EQ(nullptr, SilenceFrame(32000));
}

}  // namespace
}  // namespace zorvik

// The network player's own cases: the stream records a list builds, the
// operations' refusals, the interface layout, and the quality measurement.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"
#include "zorvik/playback/fuzz/n_player_probe.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"

namespace zorvik {
namespace {

using zorvik_nplayer_test::FakeWiShow;

// Entries of three NUL-terminated strings, ended by an empty string.
std::wstring List(const std::vector<std::wstring>& strings) {
  // Every string is followed by its own terminator, and the first of the two closing NULs is the
  // empty string that ends the list. Two strings "a" and "b" come out as a, 0, b, 0, 0, 0. The
  // result is never empty, so callers may take &list[0].
  std::wstring out;
  for (const std::wstring& s : strings) {
    out += s;
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// The factory lambda captures this and writes decoder, so the holder must stay at one address for
// as long as the player may call it. decoder is null until the player first asks for one.
struct PlayerHolder {
  PlayerHolder() {
    bool ok = false;
    player = new CnPlayer(&ok, [this](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
      decoder = new FakeWiShow();
      return decoder;
    });
    // EXPECT rather than ASSERT: a fatal assertion returns from the function, which gtest does not
    // support in a constructor.
    EXPECT_TRUE(ok);
  }
  ~PlayerHolder() { player->ReleaseVPlayer(); }
  CnPlayer* player;
  FakeWiShow* decoder = nullptr;
};

TEST(NPlayerInterface, SlotOrderIsFixed) {
  // A virtual inserted or moved ahead of a listed method shifts its number: one more before
  // PlayVideo would make it slot 10.
  EXPECT_EQ(0, VtableSlot(&IvPlayer::SetCallback));
  EXPECT_EQ(3, VtableSlot(&IvPlayer::GetDuration));
  EXPECT_EQ(5, VtableSlot(&IvPlayer::SeekToTime));
  EXPECT_EQ(8, VtableSlot(&IvPlayer::EnableNStream));
  EXPECT_EQ(9, VtableSlot(&IvPlayer::PlayVideo));
  EXPECT_EQ(13, VtableSlot(&IvPlayer::SetProxy));
  EXPECT_EQ(16, VtableSlot(&IvPlayer::Stop));
  EXPECT_EQ(17, VtableSlot(&IvPlayer::ReleaseVPlayer));
  EXPECT_EQ(21, VtableSlot(&IvPlayer::IsMute));
  EXPECT_EQ(40u, sizeof(SvPlayerFrame));
}

// An RTMP read whose tag header claims more data than was read: refused
// without reading past the read (under ASan a read past it fails the test).
TEST(NPlayerRtmpTags, DataSizeBeyondTheReadIsRefused) {
  PlayerHolder h;
  // Both media kinds go through the same length check: 8 is an FLV audio tag, 9 a video tag.
  for (uint8_t type : {uint8_t{8}, uint8_t{9}}) {
    SCOPED_TRACE(static_cast<int>(type));
    // 11-byte header, 12 bytes of data, the 4-byte previous tag size.
    std::vector<uint8_t> read(11 + 12 + 4, 0);
    read[0] = type;
    // The data size is the big-endian 24-bit number in bytes 1 to 3. The two upper bytes stay
    // zero, so this byte alone claims 26 where 12 are present.
    read[3] = 26;  // 11 + 26 > 27 bytes read
    // A plausible first data byte for the tag's type leaves the size as the reason for the
    // refusal.
    read[11] = type == 9 ? 0x17 : 0xAF;
    read[12] = 0;  // a sequence header
    CnPlayerProbe::HandleRtmpTag(h.player, read.data(), static_cast<uint32_t>(read.size()));
    std::lock_guard<std::mutex> lock(h.decoder->mutex());
    // The recorder must have received neither picture nor sound, whichever type was sent.
    EXPECT_TRUE(h.decoder->video().empty());
    EXPECT_TRUE(h.decoder->audio().empty());
  }
}

// The key frame that ends a wait gets the last sequence header put before
// it, as Annex-B SPS and PPS.
TEST(NPlayerFlvTags, KeyFrameEndingAWaitGetsTheSequenceHeader) {
  PlayerHolder h;
  // AVC sequence header: SPS 67 42 00 1e, PPS 68 ce 3c 80.
  const std::vector<uint8_t> config = {0x17, 0x00, 0, 0, 0, 0x01, 0x42, 0x00, 0x1e, 0xff, 0xe1, 0x00, 0x04,
                                       0x67, 0x42, 0x00, 0x1e, 0x01, 0x00, 0x04, 0x68, 0xce, 0x3c, 0x80};
  // A key frame of one IDR slice, four-byte lengths.
  const std::vector<uint8_t> key = {0x17, 0x01, 0, 0, 0, 0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x33};
  // The sequence header has to go in first, since the key frame below carries no SPS or PPS of its
  // own. The last argument is false here because no wait ends with it.
  ASSERT_TRUE(CnPlayerProbe::ReadFlvVideo(h.player, config.data(), static_cast<uint32_t>(config.size()), 0, false));
  ASSERT_TRUE(CnPlayerProbe::ReadFlvVideo(h.player, key.data(), static_cast<uint32_t>(key.size()), 42, true));
  std::lock_guard<std::mutex> lock(h.decoder->mutex());
  // Must be fatal: back() on an empty vector is undefined.
  ASSERT_FALSE(h.decoder->video().empty());
  // Length prefixes become four-byte start codes: the two-byte 00 04 before SPS and PPS, and the
  // four-byte 00 00 00 05 before the slice. The result is 8 + 8 + 9 = 25 bytes.
  const std::vector<uint8_t> expected = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80,
                                         0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
  EXPECT_EQ(expected, h.decoder->video().back().data);
}

TEST(NPlayerRecords, Kind5BuildsThe480pCompanionAndStartsOn720p) {
  PlayerHolder h;
  std::wstring list = List({L"srv:8080", L"media-host.invalid", L"/live/a.flv?x=1"});
  // A lone NUL is an empty durations string. It is not the same as a null pointer, which PlayVideo
  // refuses.
  std::wstring none;
  none.push_back(0);
  ASSERT_TRUE(h.player->PlayVideo(&list[0], vPlayer_Type_FLV_HL, &none[0], 0));
  ASSERT_EQ(2u, h.player->recordCount());
  const nPlayerURLInfo* low = h.player->record(0);
  const nPlayerURLInfo* high = h.player->record(1);
  // The suffix goes in before the extension and the query is dropped, while the 720p record below
  // keeps its path whole.
  EXPECT_EQ(L"/live/a-480p.flv", low->m_GetPath);
  EXPECT_EQ(kStreamType480p, low->m_uStreamType);
  EXPECT_EQ(480u, low->m_uResolution);
  EXPECT_EQ(L"/live/a.flv?x=1", high->m_GetPath);
  EXPECT_EQ(kStreamType720p, high->m_uStreamType);
  for (const nPlayerURLInfo* r : {low, high}) {
    EXPECT_EQ(8080u, r->m_uPort);
    EXPECT_EQ(L"media-host.invalid", r->m_Hostname);
  }
  // The 480p record comes first, yet both the read and the get index start at 1, the 720p one.
  EXPECT_EQ(0u, h.player->indexL());
  EXPECT_EQ(1u, h.player->indexH());
  EXPECT_EQ(1u, h.player->readIndex());
  EXPECT_EQ(1u, h.player->getIndex());
  // Busy: a second PlayVideo leaves the stream alone.
  std::wstring other = List({L"x:1", L"y.invalid", L"/b.flv"});
  EXPECT_FALSE(h.player->PlayVideo(&other[0], vPlayer_Type_FLV_H, &none[0], 0));
  EXPECT_EQ(vPlayer_Type_FLV_HL, h.player->fileType());
  EXPECT_TRUE(h.player->SetQuality(vPlayer_Quality_L));
  EXPECT_EQ(vPlayer_Quality_L, h.player->requestedQuality());
  // The order of these calls matters. Only turning the 480p stream off is accepted, and that
  // changes the kind to plain 720p, after which a request for low quality has nothing to switch
  // to.
  EXPECT_FALSE(h.player->EnableNStream(true, vPlayer_Type_FLV_L));
  EXPECT_FALSE(h.player->EnableNStream(false, vPlayer_Type_FLV_H));
  EXPECT_TRUE(h.player->EnableNStream(false, vPlayer_Type_FLV_L));
  EXPECT_EQ(vPlayer_Type_FLV_H, h.player->fileType());
  EXPECT_FALSE(h.player->SetQuality(vPlayer_Quality_L));
  // Stop empties the records, so low and high must not be used after this.
  h.player->Stop();
  EXPECT_EQ(0u, h.player->recordCount());
  EXPECT_EQ(kCmdIdle, h.player->threadCmd());
}

TEST(NPlayerRecords, SegmentDurationsAndPorts) {
  PlayerHolder h;
  std::wstring list = List({L"srv", L"a.invalid", L"/s0.ts", L"srv:80", L"a.invalid", L"/s1.ts", L"srv:8081",
                            L"a.invalid", L"/s2.ts"});
  // The NULs are appended as characters because a wide literal converted to a string would end at
  // an embedded one.
  std::wstring durations = std::wstring(L"4.0") + L'\0' + L"4.5" + L'\0' + L"3.25" + L'\0';
  ASSERT_TRUE(h.player->PlayVideo(&list[0], vPlayer_Type_TS, &durations[0], 0));
  ASSERT_EQ(3u, h.player->recordCount());
  // Durations are in units of 100 ns: 4.5 s is 45000000. The sums include the clip itself, so the
  // second is 4.0 + 4.5 = 8.5 s.
  const long long clip[] = {40000000, 45000000, 32500000};
  const long long sum[] = {40000000, 85000000, 117500000};
  // An entry without a port gets 443.
  const uint32_t ports[] = {443, 80, 8081};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(clip[i], h.player->record(i)->m_llClipDuration);
    EXPECT_EQ(sum[i], h.player->record(i)->m_llSumDuration);
    EXPECT_EQ(ports[i], h.player->record(i)->m_uPort);
    EXPECT_EQ(kStreamTypeTs, h.player->record(i)->m_uStreamType);
  }
  // The whole duration equals the last record's sum, 11.75 s.
  EXPECT_EQ(117500000, h.player->GetDuration());
  EXPECT_FALSE(h.player->SetQuality(vPlayer_Quality_L));
  h.player->Stop();
}

TEST(NPlayerRecords, Refusals) {
  PlayerHolder h;
  std::wstring none;
  none.push_back(0);
  std::wstring one = List({L"s:1", L"h.invalid", L"/a.ts"});
  std::wstring two = List({L"s:1", L"h.invalid", L"/a.ts", L"s:1", L"h.invalid", L"/b.ts"});
  std::wstring oneDuration = std::wstring(L"4.0") + L'\0';
  std::wstring wholeSeconds = std::wstring(L"4") + L'\0';
  std::wstring noNumber = std::wstring(L"four") + L'\0';
  // The path is 1 + 1023 + 4 = 1028 characters even before the 480p suffix is added.
  std::wstring longPath = List({L"s:1", L"h.invalid", L"/" + std::wstring(1023, L'a') + L".flv"});
  // Fewer durations than entries, no number, long 480p paths, bad kinds.
  EXPECT_FALSE(h.player->PlayVideo(&two[0], vPlayer_Type_TS, &oneDuration[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(&one[0], vPlayer_Type_TS, &noNumber[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(&longPath[0], vPlayer_Type_FLV_HL, &none[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(&one[0], vPlayer_Type_IndexList, &none[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(&one[0], vPlayer_Type_TS_Remux, &none[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(nullptr, vPlayer_Type_FLV_H, &none[0], 0));
  EXPECT_FALSE(h.player->PlayVideo(&one[0], vPlayer_Type_FLV_H, nullptr, 0));
  // The refused calls leave no trace: kind and command are still as in an unused player, so the
  // valid PlayVideo below can start.
  EXPECT_EQ(vPlayer_Type_RTMP, h.player->fileType());
  EXPECT_EQ(kCmdIdle, h.player->threadCmd());
  // A duration without "." is whole seconds.
  ASSERT_TRUE(h.player->PlayVideo(&one[0], vPlayer_Type_TS, &wholeSeconds[0], 0));
  EXPECT_EQ(40000000, h.player->GetDuration());
  // Live kinds have no duration: any positive seek fails.
  h.player->Stop();
  EXPECT_FALSE(h.player->SeekToTime(10000000));
}

TEST(NPlayerRecords, RtmpUrlKeepsEveryCharacterAsUtf8) {
  PlayerHolder h;
  // This kind takes one plain URL, not the three-string entries. The last two characters become
  // two and three UTF-8 bytes.
  std::wstring url = L"rtmp://h.invalid/live/caf\u00E9\u4E2D";
  std::wstring none;
  none.push_back(0);
  ASSERT_TRUE(h.player->PlayVideo(&url[0], vPlayer_Type_RTMP, &none[0], 0));
  EXPECT_EQ("rtmp://h.invalid/live/caf\xC3\xA9\xE4\xB8\xAD", h.player->rtmpUrl());
  h.player->Stop();
}

// One update and the state expected after it. The counts accumulate, so a row holds only after the
// rows before it.
struct QualityStep {
  uint32_t wall;
  int32_t leading;
  uint32_t poor, bad;
  int64_t infoCount;
};

TEST(NPlayerQuality, LeadingTimesCountPoorAndBad) {
  // One record serves all the steps, with the received time fixed, so only the wall time moves the
  // lead.
  nPlayerURLInfo r(L"s:1", L"h", L"/a.flv", 1, kStreamType720p, 720);
  r.m_llFirstVPTS = 0;
  r.m_uReceivedVPts = 10000;
  // Leading time = 10000 - 0 - wall.
  const QualityStep steps[] = {
      {10000, 0, 0, 0, 1},     {11200, -1200, 1, 0, 2}, {11500, -1500, 2, 0, 3},
      {12500, -2500, 4, 1, 4}, {12500, -2500, 4, 1, 4},  {13500, -3500, 8, 2, 5},
      {14500, -4500, 16, 3, 6},
  };
  for (const QualityStep& s : steps) {
    // The poor count grows by 1, 1, 2, 4 and 8 as the lead falls from -1200 to -4500, the bad
    // count by 1 from -2500 down. Repeating -2500 still returns false but adds to no count,
    // because the lead has not changed.
    bool good = r.UpdateQualityInfo(s.wall, s.wall);
    EXPECT_EQ(s.leading >= -1000, good);
    EXPECT_EQ(s.leading, r.m_nLeadingTime.load());
    EXPECT_EQ(s.poor, r.m_uPoorCount.load()) << s.leading;
    EXPECT_EQ(s.bad, r.m_uBadCount.load()) << s.leading;
    EXPECT_EQ(s.infoCount, r.m_llInfoCount.load()) << s.leading;
  }
}

TEST(NPlayerQuality, DecideQuality) {
  // The rows sit at the limits. With 8 readings, 7 poor give 1 and 8 give 2. With 5 readings, 4
  // bad give 2, but 9 poor with 3 bad stay at 0. With 3 readings even 9 bad decide nothing.
  struct Case {
    int32_t state;
    int64_t info;
    uint32_t poor, bad;
    int32_t readerBehind;
    int quality;
  } cases[] = {
      {kStreamReceiving, 8, 7, 0, 1000, 1},  {kStreamReceiving, 8, 8, 0, 1000, 2},
      {kStreamReceiving, 8, 0, 4, 0, 2},     {kStreamReceiving, 8, 0, 0, 2001, 2},
      {kStreamReceiving, 3, 0, 9, 0, 0},     {kStreamReceiving, 5, 0, 4, 0, 2},
      {kStreamReceiving, 5, 9, 3, 0, 0},     {kStreamClosed, 8, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    nPlayerURLInfo r(L"s:1", L"h", L"/a.flv", 1, kStreamType720p, 720);
    r.m_nState = c.state;
    r.m_llInfoCount = c.info;
    r.m_uPoorCount = c.poor;
    r.m_uBadCount = c.bad;
    r.m_uReceivedVPts = 50000;
    // The reader's lag is the received time minus the parsed one: 2001 behind puts it at 47999,
    // enough for 2 without any poor or bad count.
    r.m_uPreParsedVPts = 50000 - c.readerBehind;
    EXPECT_EQ(c.quality, r.DecideQuality(0)) << c.info << " " << c.poor << " " << c.bad << " " << c.readerBehind;
  }
}

TEST(NPlayerQuality, ConstantLeadingTimeStaysUndecided) {
  nPlayerURLInfo r(L"s:1", L"h", L"/a.flv", 1, kStreamType720p, 720);
  r.m_nState = kStreamReceiving;
  r.m_llFirstVPTS = 0;
  for (uint32_t t = 0; t < 20; ++t) {
    // Stream time and wall time advance together, so the lead is 1000 + 40t - 40t = 1000 on every
    // pass.
    r.m_uReceivedVPts = 1000 + t * 40;
    r.UpdateQualityInfo(t * 40, t * 40);
  }
  // Twenty updates with the same lead count as one reading, too few for a decision.
  EXPECT_EQ(1, r.m_llInfoCount.load());
  EXPECT_EQ(0, r.DecideQuality(0));
}

}  // namespace
}  // namespace zorvik

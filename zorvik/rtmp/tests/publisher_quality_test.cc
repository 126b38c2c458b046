// Quality level, QoS level, feeding rules and the GOP drop of the live
// publisher on a clock the test drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvik/rtmp/publisher_data.h"
#include "zorvik/rtmp/tests/publisher_fixture.h"
#include "testing/support/loopback_ports.h"

namespace zorvik_rtmp_test {
namespace {

constexpr uint32_t kStuck = 3, kBusy = 2, k15 = 1;

// Queues `bytes` of video in frames of at most 50,000 bytes.
void QueueVideo(zorvik::CTarnRtmp* p, uint32_t bytes, int64_t time = 0) {
  const std::string frame(50000, '\x01');
  while (bytes) {
    const uint32_t n = std::min<uint32_t>(bytes, 50000);
    ASSERT_TRUE(p->VideoBufferForTest()->AddFrame(reinterpret_cast<const uint8_t*>(frame.data()), n, time));
    bytes -= n;
  }
}

// Input bitrate of `kbps` through two equal 100-ms windows.
void FeedInputRate(zorvik::CTarnRtmp* p, TestClock* clock, uint32_t kbps) {
  const uint32_t perWindow = kbps * 128 / 10;
  for (int i = 0; i < 3; ++i) {
    p->AccInputDataSize(perWindow);
    clock->AdvanceMs(100);
  }
}

TEST(PublisherQuality, FullBuffersTurn30ToStuck) {
  TestClock clock;
  PairedPublisher p(&clock);
  p.session()->m_outputBitrate = 1000;
  QueueVideo(p.get(), 200000);
  uint32_t delay = 7;
  EXPECT_EQ(p->GetQualityLevel(&delay), 0u);  // starts the timer
  clock.AdvanceMs(1000);
  EXPECT_EQ(p->GetQualityLevel(&delay), 0u);  // not after 1 s yet
  clock.AdvanceMs(1);
  EXPECT_EQ(p->GetQualityLevel(&delay), kStuck);
  EXPECT_EQ(delay, 2000u);
  EXPECT_EQ(p.notices().Take(), (std::vector<Notice>{{2, 0, 3}}));
}

TEST(PublisherQuality, PredictedUsageTurns30To15ThenBusyWithBoundedDelay) {
  TestClock clock;
  PairedPublisher p(&clock);
  p.session()->m_outputBitrate = 1000;
  FeedInputRate(p.get(), &clock, 1200);
  QueueVideo(p.get(), 170000);
  uint32_t delay = 7;
  p->GetQualityLevel(&delay);
  clock.AdvanceMs(1001);
  // (1200 - 1000) * 128 + 170,000 = 195,600 > 192,000
  EXPECT_EQ(p->GetQualityLevel(&delay), k15);
  EXPECT_EQ(delay, 0u);
  // Above 10 % of the video ring within 10 s of "15": Busy.
  clock.AdvanceMs(1001);
  EXPECT_EQ(p->GetQualityLevel(&delay), kBusy);
  EXPECT_EQ(delay, 1000u);
  EXPECT_EQ(p.notices().Take(), (std::vector<Notice>{{2, 0, 1}, {2, 0, 2}}));

  // The video ring above 5 % and the audio ring at 3 %: the delay rises by
  // 200 up to its bound.
  const std::string audio(12000, '\x21');
  ASSERT_TRUE(p->AudioBufferForTest()->AddFrame(reinterpret_cast<const uint8_t*>(audio.data()), 12000, 0));
  std::vector<uint32_t> delays;
  for (int i = 0; i < 7; ++i) {
    clock.AdvanceMs(100);
    EXPECT_EQ(p->GetQualityLevel(&delay), kBusy);
    delays.push_back(delay);
  }
  EXPECT_EQ(delays, (std::vector<uint32_t>{1200, 1400, 1600, 1800, 2000, 2000, 2000}));
  // Emptied rings: it falls by 100 and stays at 100.
  p->VideoBufferForTest()->Reset();
  p->AudioBufferForTest()->Reset();
  for (int i = 0; i < 25; ++i) {
    clock.AdvanceMs(100);
    EXPECT_EQ(p->GetQualityLevel(&delay), kBusy);
    EXPECT_GE(delay, 100u);
    EXPECT_LE(delay, 2199u);
  }
  EXPECT_EQ(delay, 100u);
}

TEST(PublisherQuality, NothingEvaluatedWithoutAConnectedSession) {
  TestClock clock;
  PairedPublisher p(&clock);
  RTMP* r = p->DetachSessionForTest();
  uint32_t delay = 7;
  EXPECT_EQ(p->GetQualityLevel(&delay), 0u);
  EXPECT_EQ(delay, 7u);
  p->AttachSessionForTest(r);
}

TEST(PublisherQoS, Level1ReturnsTo0Only10001MsAfterItWasEntered) {
  TestClock clock;
  zorvik::QoSManager qos(&clock);
  zorvik::EQOS_LEVEL level;
  bool flag;
  qos.SetVBufferInfo(10000001, 30);
  ASSERT_TRUE(qos.QueryQoSLevel(&level, &flag));
  EXPECT_EQ(level, 1u);
  qos.SetVBufferInfo(4000000, 10);
  clock.AdvanceMs(10000);
  ASSERT_TRUE(qos.QueryQoSLevel(&level, &flag));
  EXPECT_EQ(level, 1u);
  clock.AdvanceMs(1);
  ASSERT_TRUE(qos.QueryQoSLevel(&level, &flag));
  EXPECT_EQ(level, 0u);
}

TEST(PublisherQoS, Level2WithBufferedVideoAnswersFalseAndDropsTheGop) {
  TestClock clock;
  PairedPublisher p(&clock, 480);
  // 1.1 s and then 2.6 s of buffered video: levels 1 and 2.
  for (int64_t t : {int64_t{0}, int64_t{11000000}}) QueueVideo(p.get(), 100, t);
  zorvik::EQuality_Level level;
  bool flag = true;
  ASSERT_TRUE(p->QueryQoSLevel(&level, &flag, false));
  EXPECT_EQ(level, 1u);
  EXPECT_FALSE(flag);
  QueueVideo(p.get(), 100, 26000000);
  ASSERT_TRUE(p->QueryQoSLevel(&level, &flag, false));
  EXPECT_EQ(level, 2u);
  EXPECT_EQ(p.notices().Take(), (std::vector<Notice>{{2, 0, 1}, {2, 0, 2}}));
  EXPECT_TRUE(p->QoSForTest()->NeedDropGOP());
  // 30 ms still buffered at level 2: no frame wanted, outputs at 0/false.
  p->VideoBufferForTest()->Reset();
  QueueVideo(p.get(), 100, 0);
  QueueVideo(p.get(), 100, 300000);
  level = zorvik::EQuality_Level_Reduced2;
  flag = true;
  EXPECT_FALSE(p->QueryQoSLevel(&level, &flag, false));
  EXPECT_EQ(level, 0u);
  EXPECT_FALSE(flag);
}

TEST(PublisherQoS, A720pPublisherHintsLevel2AfterItsFirstVideo) {
  TestClock clock;
  PairedPublisher p(&clock, 720);
  zorvik::EQuality_Level level;
  ASSERT_TRUE(p->QueryQoSLevel(&level, nullptr, true));
  EXPECT_EQ(level, 0u);  // no video fed yet
  uint8_t frame[] = {0, 0, 0, 1, 0x41, 0x9A};
  p->FeedVideo(frame, sizeof frame, 0);
  ASSERT_TRUE(p->QueryQoSLevel(&level, nullptr, true));
  EXPECT_EQ(level, 2u);
  const std::vector<Notice> n = p.notices().Take();
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(n[0], (Notice{2, 0, 2}));
  ASSERT_TRUE(p->QueryQoSLevel(&level, nullptr, true));
  EXPECT_EQ(level, 0u);  // the hint is given once
}

const uint8_t kIdr[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88};
const uint8_t kInter[] = {0, 0, 0, 1, 0x41, 0x9A};

// Asked as the capture pacer asks (keep false): the hint tells level 2 but
// drops nothing, so the pictures after the first key frame go on.
TEST(PublisherQoS, A720pStartHintKeepsThePicturesAfterTheFirstKeyFrame) {
  TestClock clock;
  PairedPublisher p(&clock, 720);
  ASSERT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kIdr), sizeof kIdr, 0));
  zorvik::EQuality_Level level;
  ASSERT_TRUE(p->QueryQoSLevel(&level, nullptr, false));
  EXPECT_EQ(level, 2u);
  EXPECT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kInter), sizeof kInter, 416667));
  ASSERT_TRUE(p->QueryQoSLevel(&level, nullptr, false));
  EXPECT_EQ(level, 0u);
  EXPECT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kInter), sizeof kInter, 833334));
  EXPECT_EQ(p->VideoBufferForTest()->GetFrameCount(), 3u);
  EXPECT_EQ(p.notices().Take(), (std::vector<Notice>{{2, 0, 2}, {2, 0, 2}, {2, 0, 0}}));
}

TEST(PublisherFeeding, VideoWaitsForAnIdrAndAudioRefusesRollback) {
  PairedPublisher p;
  EXPECT_EQ(p->GetLatestPTS(1), 0);
  EXPECT_FALSE(p->FeedVideo(const_cast<uint8_t*>(kInter), sizeof kInter, 0));
  EXPECT_FALSE(p->FeedVideo(const_cast<uint8_t*>(kInter), sizeof kInter, 416667));
  EXPECT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kIdr), sizeof kIdr, 833334));
  EXPECT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kInter), sizeof kInter, 1250000));
  EXPECT_EQ(p->VideoBufferForTest()->GetFrameCount(), 2u);
  EXPECT_EQ(p->GetLatestPTS(1), 1250000);

  uint8_t* audio = const_cast<uint8_t*>(zorvik::g_Silence_AAC_ADTS48);
  EXPECT_TRUE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, 1000000));
  EXPECT_FALSE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, 999999));
  EXPECT_TRUE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, 1000000));
  EXPECT_EQ(p->AudioBufferForTest()->GetFrameCount(), 2u);
  EXPECT_EQ(p->GetLatestPTS(0), 1000000);
}

TEST(PublisherFeeding, ResyncFillsTheAudioGapWithSilence) {
  PairedPublisher p;
  uint8_t* audio = const_cast<uint8_t*>(zorvik::g_Silence_AAC_ADTS48);
  ASSERT_TRUE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, 99000000));
  ASSERT_TRUE(p->FeedVideo(const_cast<uint8_t*>(kIdr), sizeof kIdr, 100000000));
  p->ResyncBaseTime();
  // 0.1 s / 21.3333 ms: four silent frames.
  EXPECT_EQ(p->AudioBufferForTest()->GetFrameCount(), 5u);
  EXPECT_EQ(p->GetLatestPTS(0), 99000000 + 4 * 213333);
  // The next source time 0 continues one frame after the last silence.
  ASSERT_TRUE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, 0));
  EXPECT_EQ(p->GetLatestPTS(0), 99000000 + 5 * 213333);
}

TEST(PublisherFeeding, DropGopKeepsFromTheLastIdr) {
  PairedPublisher p;
  const int64_t step = 416667;
  for (int i = 0; i < 8; ++i) {
    const bool idr = i == 0 || i == 5;
    ASSERT_TRUE(p->FeedVideo(const_cast<uint8_t*>(idr ? kIdr : kInter), idr ? sizeof kIdr : sizeof kInter, i * step));
  }
  uint8_t* audio = const_cast<uint8_t*>(zorvik::g_Silence_AAC_ADTS48);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(p->FeedAudio(audio, zorvik::kSilenceFrameSize, i * 213333));
  p->DropGOP();
  uint8_t* data;
  uint32_t size;
  int64_t time;
  ASSERT_TRUE(p->VideoBufferForTest()->PeekFrontFrame(&data, &size, &time));
  EXPECT_EQ(time, 5 * step);
  EXPECT_EQ(p->VideoBufferForTest()->GetFrameCount(), 3u);
  ASSERT_TRUE(p->AudioBufferForTest()->PeekFrontFrame(&data, &size, &time));
  // The audio frame that still plays when the IDR frame starts.
  EXPECT_EQ(time, 9 * 213333);
}

TEST(PublisherLifecycle, UnreachableServerNotifiesConnectFailed) {
  vx_testing::RefusingLoopbackPort refused;
  Notices notices;
  zorvik::CTarnRtmp* p = new zorvik::CTarnRtmp();
  p->SetCallbackFunc(&notices, &Notices::Callback);
  p->SetVideoFormat(1280, 720, 24, 1500);
  std::string url = "rtmp://127.0.0.1:" + std::to_string(refused.port()) + "/live/x";
  EXPECT_FALSE(p->StartLive(&url[0]));
  EXPECT_EQ(notices.Take(), (std::vector<Notice>{{1, 9, 0xFFFFFFFFu}}));
  EXPECT_FALSE(p->StopLive(false));
  p->ReleaseRtmp();
  p->SetVideoFormat(1280, 720, 0, 1500);  // refused, the format stays
  EXPECT_EQ(p->FeedVideo(const_cast<uint8_t*>(kIdr), sizeof kIdr, 0), false);
  p->ReleaseTarnRtmp();
}

}  // namespace
}  // namespace zorvik_rtmp_test

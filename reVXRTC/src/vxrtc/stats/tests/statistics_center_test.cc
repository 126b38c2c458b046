#include "vxrtc/stats/statistics_center.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "vxrtc/stats/rtp_loss_counter.h"
#include "vxrtc/stats/tests/stats_test_support.h"
#include "vx_utility/json/json_utils.h"
#include "vx_utility/tests/fs_test_support.h"

namespace vxrtc {
namespace {

using testing::DocumentCollector;
using testing::ObjectsOfType;
using testing::StatsLogCapture;
using vx_utility::LS_ERROR;
using vx_utility::LS_WARNING;

constexpr uint32_t kWebcam = 20000000;
constexpr uint32_t kMicrophone = 20000002;
constexpr uint32_t kRemoteVideo = 1230000000;
constexpr uint32_t kRemoteAudio = 1450000000;

EncodedImage Image(FrameType type, uint64_t size, bool discontinuity = false) {
  EncodedImage image;
  image._frameType = type;
  image._size = size;
  image._length = size;
  image.discontinuity_ = discontinuity;
  return image;
}

// One period's worth of events from every producer kind, as the tracks,
// the receiver, the pacer and the transport raise them.
void ScriptedFeed(StatiscsCenter& center) {
  for (int i = 0; i < 3; ++i) center.OnCaptureVideoFrame(kWebcam);
  center.OnMuteCapturedVideoFrame(kWebcam);
  center.OnEncodeVideoFrame(kWebcam, false);
  center.OnEncodeVideoFrame(kWebcam, true);
  center.OnTraceVideoQSize(kWebcam, 4);
  center.OnTraceVideoQSize(kWebcam, 6);
  center.OnSendEncodedVideoFrame(kWebcam, Image(kVideoFrameKey, 3000));
  center.OnSendEncodedVideoFrame(kWebcam, Image(kVideoFrameDelta, 1000));
  center.OnSendEncodedVideoFrame(kWebcam, Image(kVideoFrameDelta, 1201));

  for (int i = 0; i < 100; ++i) {
    center.OnCaptureAudioFrame(kMicrophone, 160);
    center.OnTraceAudioQSize(kMicrophone, 2);
    center.OnSendAudioFrame(kMicrophone, 160);
    if (i % 10 == 0) center.OnSilentCapturedAudioFrame(kMicrophone);
  }

  // The second remote video SSRC speaks first: the document still lists
  // SSRCs in ascending order.
  center.OnRecvEncodedVideoFrame(kRemoteVideo + 1, Image(kVideoFrameKey, 508), 0);
  const int64_t gaps[] = {0, 40, 40, 40};
  for (int64_t gap : gaps) {
    center.OnRecvEncodedVideoFrame(
        kRemoteVideo, Image(gap == 0 ? kVideoFrameKey : kVideoFrameDelta, 1008, gap == 40), gap);
    center.OnDecodeEncodedVideoFrame(kRemoteVideo);
    center.OnDecodedVideoFrame(kRemoteVideo);
  }
  center.OnDropEncodedVideoFrame(kRemoteVideo);
  center.OnIFrameOnlyFrame(kRemoteVideo);
  center.OnUserChanged(kRemoteVideo);

  const int64_t audio_gaps[] = {0, 20, 20, 20, 20};
  for (int64_t gap : audio_gaps) {
    center.OnRecvAudioFrame(kRemoteAudio, 80, gap != 0, gap);
    center.OnPlayAudioFrame(kRemoteAudio, 80);
  }
  center.OnDropRecvedAudioFrame(kRemoteAudio);

  // Received audio packets around the sequence-number wrap, one late.
  RtpLossCounter loss;
  const uint16_t sequence[] = {65533, 65534, 1, 65535, 2};
  for (uint16_t sn : sequence) {
    center.OnRecvRtpPacket(kRemoteAudio, sn, 960u * sn, 100);
    const uint32_t lost = loss.OnPacket(sn);
    if (lost != 0) center.OnLostRtpPacket(kRemoteAudio, lost);
  }
  center.OnMaxDelay(kRemoteAudio, 35);
  center.OnMaxDelay(kRemoteAudio, 20);
  center.OnRecvDropDummyAudioPacket(kRemoteAudio, 12);

  for (uint32_t sn = 10; sn < 13; ++sn) center.OnSendRtpPacket(kWebcam, sn, 90000 + sn, 1000);
  center.OnDropDummyAudioPacket(kMicrophone, 50);
  center.OnTraceConsumerQSize(1, 7);
  center.OnTraceConsumerQSize(0, 3);
  center.OnTraceConsumerQSize(0, 5);

  for (int i = 0; i < 3; ++i) center.OnSendRtpPacket(1000u, 0);
  center.OnRecvRtpPacket(100u, 1);
  center.OnRecvRtpPacket(100u, 1);
  center.OnRecvStunPacket(60);
  center.OnUnexpectRtpPacket(40);
  center.OnSendDtlsPacket(30, 0);
  center.OnRecvDtlsPacket(20, 1);
  center.OnDisconnect();
  center.OnLogTcpInfo(1500, 0, 800, 14480, 2000, 0);
  center.OnLogTcpInfo(500, 100, 1200, 28960, 4000, 0);
}

std::string Python() {
  const char* python = std::getenv("VX_PYTHON");
  return python ? python : "/usr/bin/python3";
}

std::string ChecksScript() {
  const char* source = std::getenv("VX_SOURCE_DIR");
  const std::string dir = source ? std::string(source) + "/reVXRTC/src/vxrtc/stats/tests"
                                 : std::filesystem::path(__FILE__).parent_path().string();
  return dir + "/check_stats_document.py";
}

class StatisticsCenterTest : public ::testing::Test {
 protected:
  StatiscsCenter center_;
  DocumentCollector collector_;
};

TEST_F(StatisticsCenterTest, ScriptedFeedGivesTheDocumentPythonReads) {
  ASSERT_TRUE(center_.Initialize(&collector_));
  ASSERT_TRUE(center_.SetUpdateDuration(1000));
  ScriptedFeed(center_);
  ASSERT_TRUE(collector_.WaitFor(2, 60000));
  const auto deliveries = collector_.Deliveries();

  vx_utility::testing_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("document.json");
  vx_utility::testing_support::WriteBytes(path,
                                          vx_utility::JsonValueToString(deliveries[0].document));
  const std::string script = ChecksScript();
  ASSERT_TRUE(std::filesystem::exists(script)) << script;
  int status = -1;
  const std::string out = vx_utility::testing_support::RunCommand(
      "'" + Python() + "' '" + script + "' '" + path + "' 2>&1", &status);
  EXPECT_EQ(0, status) << out;
  std::cout << out;

  // The next period had no event: every key is still reported, with zero
  // counts over the whole period, beside unchanged accumulated counts.
  const Json::Value& second = deliveries[1].document;
  const auto audio = ObjectsOfType(second, "latest_local_audio_track_stats");
  ASSERT_EQ(1u, audio.size());
  // Older than the period, every key reports the period's own length.
  const int64_t period_ms =
      ObjectsOfType(second, "latest_total_transport_stats")[0]["duration_ms"].asInt64();
  EXPECT_GT(period_ms, 500);
  EXPECT_EQ(period_ms, audio[0]["duration_ms"].asInt64());
  EXPECT_EQ(0u, audio[0]["send_audio_frame_count"].asUInt());
  EXPECT_EQ(4294967295u, audio[0]["min_sending_queue_size"].asUInt());
  EXPECT_EQ(4294967295u, audio[0]["avg_sending_queue_size"].asUInt());
  EXPECT_EQ(0u, audio[0]["max_sending_queue_size"].asUInt());
  const auto acc = ObjectsOfType(second, "accumulated_local_audio_track_stats");
  ASSERT_EQ(1u, acc.size());
  EXPECT_EQ(100u, acc[0]["send_audio_frame_count"].asUInt());
  EXPECT_GT(acc[0]["duration_ms"].asInt64(), audio[0]["duration_ms"].asInt64());
  const auto inbound = ObjectsOfType(second, "latest_in_bound_rtp_stats");
  ASSERT_EQ(1u, inbound.size());
  EXPECT_EQ(0u, inbound[0]["latest_rtp_sn"].asUInt());
  EXPECT_EQ(0u, inbound[0]["recv_rtp_packet_bitrate"].asUInt());
  EXPECT_EQ(2u,
            ObjectsOfType(second, "accumulated_in_bound_rtp_stats")[0]["latest_rtp_sn"].asUInt());
  const auto tcp = ObjectsOfType(second, "latest_tcpinfo_stats");
  ASSERT_EQ(1u, tcp.size());
  EXPECT_EQ(18446744073709551615ull, tcp[0]["min_cwnd"].asUInt64());
  EXPECT_EQ(18446744073709551615ull, tcp[0]["avg_rtt_us"].asUInt64());
  const auto gaps = ObjectsOfType(second, "latest_remote_video_track_stats");
  ASSERT_EQ(2u, gaps.size());
  EXPECT_EQ(0u, gaps[0]["recv_video_frame_duration_ms_avg"].asUInt());
  EXPECT_EQ(second.size(), deliveries[0].document.size());
}

TEST_F(StatisticsCenterTest, DocumentsArriveOncePerPeriodAndStartEmpty) {
  constexpr int64_t kPeriodMs = 250;
  const int64_t start_us = vx_utility::MonotonicTimeInMicroseconds();
  ASSERT_TRUE(center_.Initialize(&collector_));
  ASSERT_TRUE(center_.SetUpdateDuration(kPeriodMs));
  ASSERT_TRUE(collector_.WaitFor(1, 60000));
  center_.OnDisconnect();
  ASSERT_TRUE(collector_.WaitFor(13, 60000));
  const auto deliveries = collector_.Deliveries();

  // Before any event the document is the null value, not an empty array.
  EXPECT_TRUE(deliveries[0].document.isNull());
  const int64_t first_ms = (deliveries[0].arrival_us - start_us) / 1000;
  EXPECT_GT(first_ms, kPeriodMs);
  std::cout << "first document after " << first_ms << " ms; periods:";
  for (size_t i = 1; i < 13; ++i) {
    const int64_t interval_ms = (deliveries[i].arrival_us - deliveries[i - 1].arrival_us) / 1000;
    std::cout << " " << interval_ms;
    // None doubled. How late a wake-up comes is the machine's business: a
    // loaded one delays the report thread, so no upper bound here.
    EXPECT_GT(interval_ms, kPeriodMs / 5) << i;
    if (i >= 2) {
      const auto total = ObjectsOfType(deliveries[i].document, "latest_total_transport_stats");
      ASSERT_EQ(1u, total.size()) << i;
      EXPECT_GT(total[0]["duration_ms"].asInt64(), kPeriodMs / 5) << i;
    }
  }
  // Posted once more than a period has passed, never earlier.
  const int64_t mean_ms = (deliveries[12].arrival_us - deliveries[0].arrival_us) / 12000;
  std::cout << "; mean " << mean_ms << " ms";
  EXPECT_GE(mean_ms, kPeriodMs);
  std::cout << std::endl;
}

TEST_F(StatisticsCenterTest, RefusesEventsAndSettingsWhileNotRunning) {
  StatsLogCapture log;
  EXPECT_FALSE(center_.SetUpdateDuration(5000));
  EXPECT_EQ(1u, log.Count(LS_ERROR, "SetUpdateDuration", "non_inited"));
  center_.OnCaptureVideoFrame(kWebcam);
  center_.OnSendRtpPacket(1000u, 0);
  center_.OnLogWlanInfo(1, 2, 3, 4, 5, 6, 7, 8, 9, nullptr);
  EXPECT_EQ(1u, log.Count(LS_ERROR, "OnCaptureVideoFrame", "non_inited"));
  EXPECT_EQ(1u, log.Count(LS_ERROR, "OnSendRtpPacket", "non_inited"));
  EXPECT_EQ(1u, log.Count(LS_ERROR, "OnLogWlanInfo", "non_inited"));
  EXPECT_FALSE(center_.Initialize(nullptr));
  EXPECT_EQ(1u, log.Count(LS_ERROR, "Initialize", "observer is null"));
  center_.OnDisconnect();
  EXPECT_EQ(1u, log.Count(LS_ERROR, "OnDisconnect", "non_inited"));
  // The one event without the initialised test is refused by the stopped
  // worker instead, and counted as dropped.
  center_.OnMuteRecvedVideoFrame(kRemoteVideo);
  EXPECT_EQ(1u,
            log.Count(LS_WARNING, "OnMuteRecvedVideoFrame", "failed in task_handler_.PushTask"));
  EXPECT_EQ(1u, center_.DroppedEventCount());
}

TEST_F(StatisticsCenterTest, InitializeAgainDiscardsEveryKey) {
  ASSERT_TRUE(center_.Initialize(&collector_));
  ASSERT_TRUE(center_.SetUpdateDuration(100));
  center_.OnCaptureAudioFrame(kMicrophone, 160);
  center_.OnSendRtpPacket(200u, 2);
  ASSERT_TRUE(collector_.WaitFor(1, 60000));
  ASSERT_FALSE(collector_.Deliveries()[0].document.isNull());

  DocumentCollector second;
  ASSERT_TRUE(center_.Initialize(&second));
  // The period is back at 1000 ms until set again.
  const int64_t start_us = vx_utility::MonotonicTimeInMicroseconds();
  ASSERT_TRUE(second.WaitFor(1, 60000));
  EXPECT_GT((second.Deliveries()[0].arrival_us - start_us) / 1000, 900);
  EXPECT_TRUE(second.Deliveries()[0].document.isNull());
}

TEST_F(StatisticsCenterTest, WlanAndTcpSamplesAloneCreateNoTotalRecords) {
  // On a loaded machine a period can end between the three calls and split
  // the samples over two documents; the scenario then runs again.
  std::deque<DocumentCollector> collectors;
  Json::Value doc;
  for (int attempt = 0; attempt < 10 && doc.size() != 3; ++attempt) {
    collectors.emplace_back();
    ASSERT_TRUE(center_.Initialize(&collectors.back()));
    ASSERT_TRUE(center_.SetUpdateDuration(100));
    char name[] = "wlan0";
    center_.OnLogWlanInfo(1, 2, 3, 4, 5, 6, 7, 8, 9, name);
    name[0] = 'X';  // the center copied the name
    center_.OnLogWlanInfo(1, 1, 1, 1, 1, 1, 1, 1, 1, nullptr);
    center_.OnLogTcpInfo(10, 0, 0, 100, 1000, 3);
    ASSERT_TRUE(collectors.back().WaitFor(1, 60000));
    doc = collectors.back().Deliveries()[0].document;
  }
  center_.Finalize();
  EXPECT_TRUE(ObjectsOfType(doc, "latest_total_transport_stats").empty());
  const auto wlan = ObjectsOfType(doc, "latest_wlaninfo_stats");
  ASSERT_EQ(2u, wlan.size());
  EXPECT_EQ("", wlan[0]["interface_name"].asString());
  EXPECT_EQ("wlan0", wlan[1]["interface_name"].asString());
  EXPECT_EQ(9u, wlan[1]["FCSErrorCount"].asUInt64());
  EXPECT_EQ(1u, wlan[0]["FailedCount"].asUInt64());
  ASSERT_EQ(3u, doc.size());
  EXPECT_EQ("latest_tcpinfo_stats", doc[0]["type"].asString());
  EXPECT_EQ(3, doc[0]["idx"].asInt());
}

TEST_F(StatisticsCenterTest, FinalizeStopsDeliveryAndLaterEventsAreRefused) {
  ASSERT_TRUE(center_.Initialize(&collector_));
  ASSERT_TRUE(center_.SetUpdateDuration(0));  // a report in every pass
  ASSERT_TRUE(collector_.WaitFor(3, 60000));
  ASSERT_TRUE(center_.Finalize());
  const size_t delivered = collector_.Count();
  StatsLogCapture log;
  center_.OnDisconnect();
  EXPECT_EQ(1u, log.Count(LS_ERROR, "OnDisconnect", "non_inited"));
  EXPECT_FALSE(center_.SetUpdateDuration(100));
  // Finalize joined the report thread: nothing can arrive any more.
  EXPECT_EQ(delivered, collector_.Count());
}

}  // namespace
}  // namespace vxrtc

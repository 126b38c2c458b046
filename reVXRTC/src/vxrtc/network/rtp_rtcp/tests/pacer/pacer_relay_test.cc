// The sending side against the relay test peer: real transport channel,
// real relay lines on loopback, the peer reporting every RTP frame with its
// arrival time on the monotonic clock this process shares.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vx_utility/Clock.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/h264_frames.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/stats/statistics_center.h"

namespace vxrtc {
namespace {

using test::WaitUntil;

constexpr uint32_t kWebcam = 20000000;
constexpr uint32_t kMicrophone = 20000002;
const char kRelayUser[] = "rlyU";
const char kRelayPassword[] = "relay-password-0123456789";

double NowSeconds() { return vx_utility::MonotonicTimeInMicroseconds() / 1e6; }

// The conductor's part here: the relay's receive acknowledgements go to the
// pacer.
class AckForwarder : public RelayServerMessageHandlerObserver {
 public:
  explicit AckForwarder(RTPPacedSender* pacer) : pacer_(pacer) {}
  bool OnDataChannelStateChanaged(DATACHANNEL_STATE) override { return true; }
  bool OnAudioUserMapChanged(const unsigned int*, unsigned int) override { return true; }
  bool OnVideoUserMapChanged(const unsigned int*, const StreamMediaType*, unsigned int, bool) override {
    return true;
  }
  bool OnUploadQosChanged(const QosIndexSetting&) override { return true; }
  bool OnGenAnchorSignal(bool, bool) override { return true; }
  bool OnHeartBeat() override { return true; }
  bool OnUploadQosChanged(const QosConfigSetting&, const bool&, bool) override { return true; }
  bool OnPongMsg() override { return true; }
  bool OnUserMsg(unsigned int, const uint8_t*, unsigned int) override { return true; }
  bool OnWebcamResolutionChanged(unsigned int, unsigned int) override { return true; }
  bool OnDowngradeVideoQualityNotify(unsigned int) override { return true; }
  bool OnAudioUploadConfigChanged(unsigned int, unsigned int) override { return true; }
  bool OnMaxAssistantLines(unsigned int) override { return true; }
  bool OnRtpPacketAct(unsigned int line, unsigned int ssrc, unsigned int ts, unsigned int sn) override {
    return pacer_->OnRtpPacketAct(line, ssrc, ts, sn);
  }
  bool OnLogUploadConfig(unsigned int) override { return true; }
  bool OnPinVideoResult(unsigned int, unsigned int) override { return true; }

 private:
  RTPPacedSender* pacer_;
};

// Keeps the order in which the pacer hands packets to the lines.
class HandOrder : public OutBoundRtpObserver {
 public:
  void OnSendRtpPacket(uint32_t ssrc, uint32_t, uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(ssrc);
  }
  void OnDropDummyAudioPacket(uint32_t, uint32_t) override {}
  void OnTraceConsumerQSize(uint32_t, uint32_t) override {}
  std::vector<uint32_t> order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> order_;
};

// Every statistics document, searched for records by type and SSRC.
class Documents : public StatiscsCenterObserver {
 public:
  void OnUpdateStatiscsInfo(const Json::Value* stats) override {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.push_back(*stats);
  }
  uint64_t Sum(const std::string& type, uint32_t ssrc, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t sum = 0;
    for (const Json::Value& doc : documents_) Visit(doc, type, ssrc, key, sum);
    return sum;
  }

 private:
  static void Visit(const Json::Value& v, const std::string& type, uint32_t ssrc, const std::string& key,
                    uint64_t& sum) {
    if (v.isObject()) {
      if (v.get("type", "").asString() == type && v.get("ssrc", 0).asUInt() == ssrc)
        sum += v.get(key, 0).asUInt64();
      for (const std::string& name : v.getMemberNames()) Visit(v[name], type, ssrc, key, sum);
    } else if (v.isArray()) {
      for (const Json::Value& item : v) Visit(item, type, ssrc, key, sum);
    }
  }
  std::mutex mutex_;
  std::vector<Json::Value> documents_;
};

struct Arrival {
  uint32_t ssrc;
  uint16_t seq;
  uint32_t ts;
  int line;
  size_t length;
  std::string custom;
  double t;
};

// Largest number of bits inside any window of `width` seconds.
uint64_t MaxWindowBits(const std::vector<Arrival>& arrivals, double width) {
  uint64_t best = 0, bits = 0;
  size_t head = 0;
  for (size_t i = 0; i < arrivals.size(); ++i) {
    bits += arrivals[i].length * 8;
    while (arrivals[i].t - arrivals[head].t >= width) bits -= arrivals[head++].length * 8;
    best = std::max(best, bits);
  }
  return best;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

class PacerRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unused;
    ASSERT_TRUE(channel_.Initialize(&state_, nullptr, nullptr, &handler_, nullptr, &e2ee_, local_user_,
                                    local_password_, unused, nullptr, nullptr, nullptr, 0));
    handler_.Initialize(&channel_, &acks_, &e2ee_);
    peer_.reset(new test::RelayPeer({"--mode", "full", "--frame-report", "rtp", "--remote-ufrag", local_user_,
                                     "--remote-pwd", local_password_, "--local-ufrag", kRelayUser, "--local-pwd",
                                     kRelayPassword}));
    ASSERT_NE(peer_->port(), 0);
    const Json::Value control = peer_->WaitForEvent("control", 10000);
    ASSERT_FALSE(control.isNull());
    control_port_ = static_cast<uint16_t>(control["port"].asUInt());
    ASSERT_TRUE(channel_.ConnectToPeer({{"127.0.0.1", peer_->port()}}, kRelayUser, kRelayPassword));
    ASSERT_TRUE(WaitUntil([&] { return state_.state() == ChannelState_Connected; }, 60000));
  }
  void TearDown() override {
    pacer_.Finalize();
    handler_.Finalize();
    channel_.Finalize();
  }

  // The next `count` RTP frames the peer reports (of `ssrc` when given).
  std::vector<Arrival> Collect(size_t count, int64_t ssrc = -1) {
    std::vector<Arrival> out;
    while (out.size() < count) {
      const Json::Value e = peer_->WaitForEvent("rtp", 30000);
      if (e.isNull()) break;
      if (ssrc >= 0 && e["ssrc"].asUInt() != static_cast<uint32_t>(ssrc)) continue;
      out.push_back({e["ssrc"].asUInt(), static_cast<uint16_t>(e["seq"].asUInt()), e["ts"].asUInt(),
                     e["line"].asInt(), e["length"].asUInt(), e["custom"].asString(), e["t"].asDouble()});
    }
    return out;
  }
  bool PushVideo(size_t size, uint32_t timestamp) {
    const test::H264Frame frame = test::DeltaFrame(size);
    RTPTypeHeader header;
    return pacer_.SendingOutgoingData(kWebcam, kVideoFrameDelta, 100, timestamp, 0, frame.bytes.data(),
                                      static_cast<unsigned int>(frame.bytes.size()), frame.fragmentation.get(),
                                      &header);
  }
  bool PushAudio(FrameType type, uint32_t timestamp) {
    RTPTypeHeader header;
    header.Audio.voiceActivity = type == kAudioFrameSpeech;
    const std::vector<uint8_t> opus(80, 0x42);
    return pacer_.SendingOutgoingData(kMicrophone, type, 111, timestamp, 0, opus.data(), 80, nullptr, &header);
  }

  test::ChannelStateWatcher state_;
  HandOrder order_;  // outlives the pacer's thread
  test::PlainE2EEMessageHandler e2ee_;
  RTPPacedSender pacer_;
  AckForwarder acks_{&pacer_};
  RelayServerMessageHandler handler_;
  NetworkTransportChannel channel_;
  std::string local_user_, local_password_;
  std::unique_ptr<test::RelayPeer> peer_;
  uint16_t control_port_ = 0;
};

// 1000/1500 kbit/s with 3 Mbit/s of video offered. Bits sent by time t are
// at most one slot budget per slot begun since the rates were set: the
// arrivals the peer sees (which only lag) must keep under that at every
// frame. The sliding windows are printed for the record.
TEST_F(PacerRelayTest, VideoStaysWithinTheSlotBudgets) {
  ASSERT_TRUE(pacer_.Initailize(&channel_, &order_));
  const bool on = true, off = false;
  pacer_.SetLocalMediaActive(on, off, off);
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  // Two seconds of 3 Mbit/s: 60 frames of 12500 bytes, offered at once.
  for (uint32_t i = 0; i < 60; ++i) ASSERT_TRUE(PushVideo(12500, i * 3000));
  const double t_before = NowSeconds();
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  // At 1500 kbit/s the peer needs about two seconds for 375000 bytes.
  std::vector<Arrival> arrivals;
  uint64_t bytes = 0;
  while (bytes < 375000) {
    std::vector<Arrival> more = Collect(1);
    ASSERT_EQ(more.size(), 1u) << "the peer stopped reporting";
    bytes += more[0].length;
    arrivals.push_back(more[0]);
  }
  const uint64_t slot_budget = 1500 * 50;
  uint64_t bits = 0, worst_margin = ~uint64_t{0};
  for (const Arrival& a : arrivals) {
    EXPECT_EQ(a.ssrc, kWebcam);
    EXPECT_EQ(a.line, 0);
    bits += a.length * 8;
    const uint64_t slots = static_cast<uint64_t>((a.t - t_before) / 0.05) + 1;
    ASSERT_LE(bits, slots * slot_budget) << "at " << a.t - t_before << " s";
    worst_margin = std::min(worst_margin, slots * slot_budget - bits);
  }
  // Arrivals bucketed on the pacer's slot grid (from just before the rates
  // were set) and in whole seconds of it.
  std::map<uint64_t, uint64_t> per_slot, per_second;
  for (const Arrival& a : arrivals) {
    const uint64_t slot = static_cast<uint64_t>((a.t - t_before) / 0.05);
    per_slot[slot] += a.length * 8;
    per_second[slot / 20] += a.length * 8;
  }
  uint64_t max_slot = 0, max_second = 0;
  for (const auto& e : per_slot) max_slot = std::max(max_slot, e.second);
  for (const auto& e : per_second) max_second = std::max(max_second, e.second);
  std::printf("pacing: %zu packets, %.0f kbit/s; max per slot %llu bit (budget 75000 + packet 4000), "
              "max per second %llu bit (budget 1500000); sliding windows: 1 s %llu bit, 50 ms %llu bit; "
              "least cumulative margin %llu bit\n",
              arrivals.size(), bits / 1000.0 / (arrivals.back().t - t_before),
              static_cast<unsigned long long>(max_slot), static_cast<unsigned long long>(max_second),
              static_cast<unsigned long long>(MaxWindowBits(arrivals, 1.0)),
              static_cast<unsigned long long>(MaxWindowBits(arrivals, 0.05)),
              static_cast<unsigned long long>(worst_margin));
}

// No media: padding of 500-byte packets brings the total to the average
// rate times the time since the rates were set, and never beyond it by
// more than the slot in progress.
TEST_F(PacerRelayTest, PaddingBringsTheTotalToTheAverageRate) {
  ASSERT_TRUE(pacer_.Initailize(&channel_, &order_));
  const double t_before = NowSeconds();
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  uint64_t bits = 0;
  double t_reached = 0;
  while (bits < 2000000) {
    std::vector<Arrival> more = Collect(1);
    ASSERT_EQ(more.size(), 1u) << "the peer stopped reporting";
    const Arrival& a = more[0];
    EXPECT_EQ(a.length, 500u);
    EXPECT_EQ(a.ssrc, 0u);
    bits += a.length * 8;
    ASSERT_LE(bits, static_cast<uint64_t>((a.t - t_before + 0.051) * 1000 * 1000));
    t_reached = a.t;
  }
  std::printf("padding: 2000 kbit reached after %.3f s (target rate 1000 kbit/s: %.0f kbit/s)\n",
              t_reached - t_before, 2000.0 / (t_reached - t_before));
}

// With the video queue saturated, a microphone frame is handed to the line
// before at most the one video packet already in hand; its latency to the
// peer is printed as p50/p99.
TEST_F(PacerRelayTest, MicrophoneOvertakesSaturatedVideo) {
  ASSERT_TRUE(pacer_.Initailize(&channel_, &order_));
  const bool on = true, off = false;
  pacer_.SetLocalMediaActive(on, off, on);
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kWebcam, false, RTPPacedSender::kLowPriority));
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  for (uint32_t i = 0; i < 90; ++i) ASSERT_TRUE(PushVideo(12500, i * 3000));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  ASSERT_TRUE(WaitUntil([&] { return order_.size() > 20; }));
  std::vector<double> latency_ms;
  uint32_t video_frames = 90;
  for (uint32_t i = 0; i < 60; ++i) {
    // Keep a second's worth of video waiting however slowly this runs.
    while (pacer_.SendingQueueSize(kWebcam) < 400) ASSERT_TRUE(PushVideo(12500, video_frames++ * 3000));
    const size_t handed_before = order_.size();
    const double pushed = NowSeconds();
    ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
    // The pacer runs on while the frame is pushed: count only what it hands
    // over after the push has returned.
    const size_t handed_after_push = order_.size();
    std::vector<Arrival> mic = Collect(1, kMicrophone);
    ASSERT_EQ(mic.size(), 1u);
    latency_ms.push_back((mic[0].t - pushed) * 1000);
    // The peer may see the frame before the pacer has reported handing it.
    std::vector<uint32_t> handed;
    ASSERT_TRUE(WaitUntil([&] {
      handed = order_.order();
      return std::find(handed.begin() + static_cast<long>(handed_before), handed.end(), kMicrophone) !=
             handed.end();
    }));
    const auto at = std::find(handed.begin() + static_cast<long>(handed_before), handed.end(), kMicrophone);
    ASSERT_NE(at, handed.end());
    EXPECT_LE(at - (handed.begin() + static_cast<long>(handed_after_push)), 1) << "video overtook frame " << i;
    usleep(7000);  // spreads the frames over the slots' phases
  }
  std::printf("microphone latency with saturated video: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu frames)\n",
              Percentile(latency_ms, 0.5), Percentile(latency_ms, 0.99),
              *std::max_element(latency_ms.begin(), latency_ms.end()), latency_ms.size());
}

// Three assistant lines: audio goes over lines 1 and 2 with one run of
// sequence numbers; the relay's acknowledgements (message 334) shorten the
// per-line lists.
TEST_F(PacerRelayTest, AudioSpreadsOverAssistantLinesAndAcknowledgementsShortenTheLists) {
  ASSERT_TRUE(pacer_.Initailize(&channel_, &order_));
  channel_.SetMaxAssistantLines(3);
  ASSERT_TRUE(WaitUntil([&] {
    return channel_.IsViceConnectAvailable(1) && channel_.IsViceConnectAvailable(2) &&
           channel_.IsViceConnectAvailable(3);
  }, 20000));
  ASSERT_TRUE(pacer_.SetMaxAssistantLines(3));
  const bool on = true, off = false;
  pacer_.SetLocalMediaActive(off, off, on);
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 60; ++i) ASSERT_TRUE(PushAudio(kAudioFrameSpeech, i * 480));
  const std::vector<Arrival> arrivals = Collect(60, kMicrophone);
  ASSERT_EQ(arrivals.size(), 60u);
  std::map<int, std::vector<Arrival>> by_line;
  std::vector<uint16_t> seqs;
  for (const Arrival& a : arrivals) {
    by_line[a.line].push_back(a);
    seqs.push_back(a.seq);
  }
  EXPECT_EQ(by_line.size(), 2u);
  ASSERT_GE(by_line[1].size(), 5u);
  ASSERT_GE(by_line[2].size(), 3u);
  // Arrival order differs between lines; the numbers still form one run.
  std::vector<int> diffs;
  for (uint16_t s : seqs) diffs.push_back(static_cast<int16_t>(s - seqs[0]));
  const int lowest = *std::min_element(diffs.begin(), diffs.end());
  std::set<int> offsets;
  for (int d : diffs) offsets.insert(d - lowest);
  EXPECT_EQ(offsets.size(), 60u);
  EXPECT_EQ(*offsets.rbegin(), 59) << "sequence numbers are not one run";

  const unsigned int line1 = pacer_.SentInfoSize(1), line2 = pacer_.SentInfoSize(2);
  EXPECT_EQ(line1, by_line[1].size());
  EXPECT_EQ(line2, by_line[2].size());
  // One status message for two lines: line 1's fifth record, line 2's third.
  char hex[160];
  std::snprintf(hex, sizeof hex, "0000014e00000002%08x%08x%08x%08x%08x%08x%08x%08x", 1u, kMicrophone,
                by_line[1][4].ts, static_cast<unsigned>(by_line[1][4].seq), 2u, kMicrophone, by_line[2][2].ts,
                static_cast<unsigned>(by_line[2][2].seq));
  ASSERT_TRUE(test::RelayControl(control_port_, std::string("send 0 ") + hex));
  ASSERT_TRUE(WaitUntil([&] { return pacer_.SentInfoSize(1) == line1 - 4 && pacer_.SentInfoSize(2) == line2 - 2; }));
  std::printf("assistant lines: line 1 %zu packets, line 2 %zu; lists %u/%u, after acknowledgements %u/%u\n",
              by_line[1].size(), by_line[2].size(), line1, line2, pacer_.SentInfoSize(1), pacer_.SentInfoSize(2));
}

// Frames without the speech bit never reach the wire; the statistics
// center counts them as dropped dummy packets.
TEST_F(PacerRelayTest, DummyAudioNeverReachesTheWireAndIsCounted) {
  Documents documents;
  StatiscsCenter stats;
  ASSERT_TRUE(stats.Initialize(&documents));
  // The pacer's thread must be gone before the center, on every way out.
  struct FinalizeFirst {
    RTPPacedSender& pacer;
    ~FinalizeFirst() { pacer.Finalize(); }
  } finalize_first{pacer_};
  ASSERT_TRUE(pacer_.Initailize(&channel_, &stats));
  const bool on = true, off = false;
  pacer_.SetLocalMediaActive(off, off, on);
  ASSERT_TRUE(pacer_.RegisterSendingInfo(kMicrophone, true, RTPPacedSender::kHighPriority));
  ASSERT_TRUE(pacer_.SetCurrentEstimateDataRate(1000, 1500));
  for (uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(PushAudio(i % 2 ? kAudioFrameCN : kAudioFrameSpeech, i * 480));
  const std::vector<Arrival> arrivals = Collect(20, kMicrophone);
  ASSERT_EQ(arrivals.size(), 20u);
  for (const Arrival& a : arrivals) {
    ASSERT_EQ(a.custom.size(), 4u);
    // The custom word's second byte carries the speech bit as its bit 1.
    EXPECT_TRUE(std::stoul(a.custom.substr(2), nullptr, 16) & 0x02) << a.custom;
    EXPECT_EQ((a.ts - arrivals[0].ts) % 960, 0u) << "a dummy frame's timestamp reached the wire";
  }
  ASSERT_TRUE(WaitUntil([&] {
    return documents.Sum("latest_out_bound_rtp_stats", kMicrophone, "drop_dummy_audio_packet_count") == 20;
  }, 30000));
  EXPECT_EQ(documents.Sum("latest_out_bound_rtp_stats", kMicrophone, "send_rtp_packet_count"), 20u);
  std::printf("dummy audio: 20 speech frames on the wire, 20 dummy frames counted as dropped\n");
}

}  // namespace
}  // namespace vxrtc

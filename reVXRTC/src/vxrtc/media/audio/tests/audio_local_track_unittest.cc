#include "vxrtc/media/audio/audio_local_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testing/media_devices/opus_capturer.h"
#include "testing/media_devices/opus_packet_decoder.h"
#include "testing/media_devices/test_device_factories.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"

namespace vxrtc {
namespace {

using test::RecordingChannel;
using test::RecordingOutboundObserver;
using test::WaitUntil;

constexpr uint32_t kMicrophone = 20000002;

class Frame : public EncodedAudioFrame {
 public:
  Frame(std::vector<uint8_t> bytes, uint8_t volume) : bytes_(std::move(bytes)), volume_(volume) {}
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 2; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* GetFrameBuffer() override { return bytes_.data(); }
  uint8_t GetVolume() override { return volume_; }
  AudioCodecType GetCodecType() override { return kAudioCodecOpus; }
  int64_t GetTimestampMs() override { return 0; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t volume_;
};

// A capturer the test drives by hand; it records the calls it gets.
class ScriptedCapturer : public AudioCapturer {
 public:
  bool Configure(const char*, AudioCodecType) override { return ++configures > 0; }
  bool SetBitrate(uint32_t bps) override {
    bitrates.push_back(bps);
    return set_bitrate_ok;
  }
  bool SetSink(AudioCapturerSink* s) override { return (sink = s) != nullptr; }
  bool Start() override { return ++starts > 0; }
  bool Stop() override { return true; }
  bool SetMicrophoneMute(bool) override { return true; }
  bool IsMicrophoneMute() override { return false; }
  bool ResetMicrophoneDsp() override { return false; }
  bool RequestVoiceDump() override { return true; }
  bool EnableHeadphoneDetection(bool) override { return true; }
  bool EnableLoopbackAEC(bool) override { return true; }
  bool EnableLoopbackMixing(bool) override { return true; }
  bool EnableWebinarVoice(bool) override { return true; }
  bool PlayDuetto() override { return true; }
  bool DetectDuetto() override { return true; }
  bool EnableDTX(bool) override { return true; }
  bool Configure(const char*, AudioCodecType, bool) override { return ++configures > 0; }
  bool EnableCBR(bool) override { return true; }
  bool Configure(const char*, AudioCodecType codec, bool, bool) override {
    codecs.push_back(codec);
    return ++configures > 0;
  }
  bool EnableDeclick(bool) override { return true; }

  AudioCapturerSink* sink = nullptr;
  int configures = 0;
  int starts = 0;
  bool set_bitrate_ok = true;
  std::vector<uint32_t> bitrates;
  std::vector<AudioCodecType> codecs;
};

class ScriptedAudioFactory : public vx_testing::TestAudioFactory {
 public:
  bool CreateAudioCapturer(AudioCapturer** out) override {
    ++created;
    *out = &capturer;
    return true;
  }
  bool ReleaseAudioCapturer(AudioCapturer*) override { return ++released > 0; }
  ScriptedCapturer capturer;
  int created = 0;
  int released = 0;
};

class CountingStats : public AudioLocalTrackObserver {
 public:
  void OnCaptureAudioFrame(uint32_t, uint32_t) override { ++captured; }
  void OnMuteCapturedAudioFrame(uint32_t) override { ++muted; }
  void OnSilentCapturedAudioFrame(uint32_t) override { ++silent; }
  void OnDropCapturedAudioFrame(uint32_t) override { ++dropped; }
  void OnSendAudioFrame(uint32_t, uint32_t) override { ++sent; }
  void OnTraceAudioQSize(uint32_t, uint32_t size) override { last_queue = size; }
  void OnSendAudioDummyFrame(uint32_t) override { ++dummies; }
  int captured = 0, muted = 0, silent = 0, dropped = 0, sent = 0, dummies = 0;
  uint32_t last_queue = 0;
};

class RecordingEvents : public LocalTrackEventObserver {
 public:
  bool OnEvent(int32_t id, void*, void* data2) override {
    events.push_back(id);
    if (id == kVoiceDump) dump_size = *static_cast<uint32_t*>(data2);
    return true;
  }
  void OnVideoCaptureNotify(int32_t, const char*, void*) override {}
  void OnAudioCapturerEvent(AudioCapturerEventId id, void*, void*) override { capturer_events.push_back(id); }
  std::vector<int32_t> events;
  std::vector<AudioCapturerEventId> capturer_events;
  uint32_t dump_size = 0;
};

class AudioLocalTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pacer_.Initailize(&channel_, &outbound_));
    const bool on = true;
    pacer_.SetLocalMediaActive(on, on, on);
    ASSERT_TRUE(track_.Initialize(&events_, &stats_, &factory_, kMicrophone));
    ASSERT_TRUE(track_.SelectCapturer("mic", nullptr, true, false));
  }
  void TearDown() override {
    track_.Finalize();
    pacer_.Finalize();
  }
  // Lets the pacer send; Offer then keeps its queue short of the cut-back.
  void Flow() {
    flowing_ = true;
    pacer_.SetCurrentEstimateDataRate(5000, 8000);
  }
  bool Offer(size_t size, uint8_t volume = 20) {
    if (flowing_ && ++offered_ % 50 == 0) {
      EXPECT_TRUE(WaitUntil([&] { return pacer_.SendingQueueSize(kMicrophone) == 0; }));
    }
    Frame frame(std::vector<uint8_t>(size, 0x78), volume);
    return factory_.capturer.sink->OnEncodedData(&frame);
  }
  // Lets the pacer send what is queued and returns the microphone's packets.
  std::vector<RecordingChannel::Sent> Drain(size_t expected) {
    Flow();
    EXPECT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) >= expected; }));
    std::vector<RecordingChannel::Sent> out;
    for (const auto& s : channel_.sent())
      if (s.ssrc == kMicrophone) out.push_back(s);
    return out;
  }

  RecordingChannel channel_;
  RecordingOutboundObserver outbound_;
  RTPPacedSender pacer_;
  ScriptedAudioFactory factory_;
  CountingStats stats_;
  RecordingEvents events_;
  AudioLocalTrack track_;
  bool flowing_ = false;
  int offered_ = 0;
};

TEST_F(AudioLocalTrackTest, TimestampsCountEveryCapturedFrameAfterTheFirstSent) {
  EXPECT_TRUE(Offer(60));  // not streaming yet: dropped, starts no count
  EXPECT_EQ(stats_.dropped, 1);
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  Flow();
  // Frame 0 is sent; frames 1..299 include a muted stretch that is not sent.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(track_.Mute(i >= 100 && i < 150));
    ASSERT_TRUE(Offer(60));
  }
  EXPECT_EQ(stats_.captured, 301);
  EXPECT_EQ(stats_.muted, 50);
  EXPECT_EQ(stats_.sent, 250);
  const auto sent = Drain(250);
  ASSERT_EQ(sent.size(), 250u);
  // The sending queue adds a random base to the track's timestamps.
  const uint32_t base = sent.front().timestamp;
  EXPECT_EQ(sent[1].timestamp - base, 480u);
  EXPECT_EQ(sent[100].timestamp - base, 150u * 480);  // the muted frames still advanced the clock
  EXPECT_EQ(sent.back().timestamp - base, 299u * 480);
}

TEST_F(AudioLocalTrackTest, LongRunOfTinyFramesBecomesDummy) {
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  Flow();
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(Offer(1));
  EXPECT_EQ(stats_.dummies, 0);
  ASSERT_TRUE(Offer(1));
  EXPECT_EQ(stats_.dummies, 1);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(Offer(1));
  EXPECT_EQ(stats_.dummies, 10);
  ASSERT_TRUE(Offer(80));  // follows a tiny frame: still a dummy
  EXPECT_EQ(stats_.dummies, 11);
  ASSERT_TRUE(Offer(80));  // ends the run
  ASSERT_TRUE(Offer(1));
  EXPECT_EQ(stats_.dummies, 11);
  EXPECT_EQ(stats_.sent, 214);
  // Dummy packets never reach the wire.
  ASSERT_TRUE(WaitUntil([&] {
    return outbound_.With([&] { return outbound_.dropped_dummy_sizes[kMicrophone].size(); }) == 11;
  }));
  ASSERT_TRUE(WaitUntil([&] { return channel_.CountSsrc(kMicrophone) == 203; }));
}

TEST_F(AudioLocalTrackTest, MutedTrackSendsNothingAndDropsAnchorRequest) {
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  ASSERT_TRUE(track_.Mute(true));
  ASSERT_TRUE(track_.OnGenAnchorSignal());
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Offer(60));
  EXPECT_EQ(stats_.captured, 40);
  EXPECT_EQ(stats_.muted, 40);
  EXPECT_EQ(stats_.sent, 0);
  EXPECT_EQ(pacer_.SendingQueueSize(kMicrophone), 0u);
  ASSERT_TRUE(track_.Mute(false));
  ASSERT_TRUE(Offer(60));
  const auto sent = Drain(1);
  EXPECT_EQ(sent.size(), 1u);  // no anchor packets
}

TEST_F(AudioLocalTrackTest, AnchorSignalPrecedesTheFrameAndDecodes) {
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  ASSERT_TRUE(Offer(60));
  ASSERT_TRUE(Offer(60));
  ASSERT_TRUE(track_.OnGenAnchorSignal());
  ASSERT_TRUE(Offer(60));
  const auto sent = Drain(23);
  ASSERT_EQ(sent.size(), 23u);
  const uint32_t base = sent.front().timestamp;
  vx_testing::OpusPacketDecoder decoder;
  
  for (size_t i = 2; i < 22; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].timestamp - base, 480u);  // the previous frame's
    RTPPacket packet;
    ASSERT_TRUE(packet.Parse(sent[i].bytes.data(), sent[i].bytes.size()));
    ASSERT_EQ(packet.payload_size(), 20u);
    EXPECT_EQ(0, memcmp(packet.payload(), AudioLocalTrack::kAnchorOpusData + (i - 2) * 22 + 2, 20));
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decoder.Decode(packet.payload(), 20, &pcm));
    EXPECT_EQ(pcm.size(), 480u * vx_testing::OpusPacketDecoder::kChannels);
  }
  EXPECT_EQ(sent[22].timestamp - base, 960u);
}

TEST_F(AudioLocalTrackTest, LongPacerQueueIsCutBack) {
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  // No rate yet, so the pacer keeps everything queued.
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(Offer(60));
  EXPECT_EQ(pacer_.SendingQueueSize(kMicrophone), 101u);
  EXPECT_EQ(stats_.dropped, 0);
  ASSERT_TRUE(Offer(60));
  EXPECT_EQ(stats_.last_queue, 101u);
  EXPECT_EQ(stats_.dropped, 1);
  EXPECT_EQ(stats_.sent, 102);
  EXPECT_EQ(pacer_.SendingQueueSize(kMicrophone), 52u);
}

TEST_F(AudioLocalTrackTest, BitrateChangeReachesCapturerOnceAndRetriesOnFailure) {
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  ASSERT_TRUE(track_.ConfigureQuality(32000));
  ASSERT_TRUE(track_.ConfigureQuality(32000));
  EXPECT_TRUE(factory_.capturer.bitrates.empty());
  ASSERT_TRUE(Offer(60));
  ASSERT_TRUE(Offer(60));
  EXPECT_EQ(factory_.capturer.bitrates, std::vector<uint32_t>({32000}));
  factory_.capturer.set_bitrate_ok = false;
  ASSERT_TRUE(track_.ConfigureQuality(24000));
  ASSERT_TRUE(Offer(60));
  factory_.capturer.set_bitrate_ok = true;
  ASSERT_TRUE(Offer(60));
  ASSERT_TRUE(Offer(60));
  EXPECT_EQ(factory_.capturer.bitrates, std::vector<uint32_t>({32000, 24000, 24000}));
  EXPECT_EQ(stats_.sent, 5);
}

TEST_F(AudioLocalTrackTest, ControlAndForwarding) {
  // A second selection only reconfigures, with the flags passed through.
  ASSERT_TRUE(track_.SelectCapturer("other", nullptr, false, true));
  EXPECT_EQ(factory_.created, 1);
  EXPECT_EQ(factory_.capturer.starts, 1);
  EXPECT_EQ(factory_.capturer.codecs, std::vector<AudioCodecType>({kAudioCodecOpus, kAudioCodecOpus}));
  EXPECT_TRUE(track_.RequestVoiceDump());
  EXPECT_FALSE(track_.ResetMicrophoneDsp());
  const uint8_t dump[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(factory_.capturer.sink->OnVoiceDump(dump, 5));
  factory_.capturer.sink->OnEvent(AUDIO_CAPTURE_AEC_DELAY_CHANGED, nullptr, nullptr);
  EXPECT_EQ(events_.events, std::vector<int32_t>({LocalTrackEventObserver::kVoiceDump}));
  EXPECT_EQ(events_.dump_size, 5u);
  EXPECT_EQ(events_.capturer_events, std::vector<AudioCapturerEventId>({AUDIO_CAPTURE_AEC_DELAY_CHANGED}));
  EXPECT_EQ(track_.GetSendingQueueUpperBound(), 100u);
  ASSERT_TRUE(track_.Finalize());
  EXPECT_EQ(factory_.released, 1);
  EXPECT_FALSE(track_.Mute(true));
  EXPECT_FALSE(track_.StartStreaming(&pacer_));
  EXPECT_FALSE(track_.RequestVoiceDump());
}

class OpusAudioFactory : public vx_testing::TestAudioFactory {
 public:
  bool CreateAudioCapturer(AudioCapturer** out) override {
    *out = &capturer;
    return true;
  }
  bool ReleaseAudioCapturer(AudioCapturer*) override { return true; }
  vx_testing::OpusCapturer capturer;
};

// One second of a tone, then four of silence, through libopus with DTX.
TEST(AudioLocalTrackOpusTest, ToneThenSilenceOnTheWire) {
  RecordingChannel channel;
  RecordingOutboundObserver outbound;
  RTPPacedSender pacer;
  ASSERT_TRUE(pacer.Initailize(&channel, &outbound));
  const bool on = true;
  pacer.SetLocalMediaActive(on, on, on);
  ASSERT_TRUE(pacer.SetCurrentEstimateDataRate(5000, 8000));
  OpusAudioFactory factory;
  CountingStats stats;
  AudioLocalTrack track;
  ASSERT_TRUE(track.Initialize(nullptr, &stats, &factory, kMicrophone));
  ASSERT_TRUE(track.SelectCapturer("mic", nullptr, true, false));  // DTX on
  ASSERT_TRUE(track.StartStreaming(&pacer));

  constexpr int kToneFrames = 100, kSilentFrames = 400;
  std::vector<int16_t> tone(kToneFrames * 480);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(3277 * std::sin(2 * M_PI * 440 * i / 48000.0));  // -20 dBFS peak
  // In slices, so the pacer's queue never reaches the cut-back.
  bool voice = false;
  for (int part = 0; part < 2; ++part) {
    const auto from = tone.begin() + part * 24000;
    ASSERT_TRUE(factory.capturer.Pump(std::vector<int16_t>(from, from + 24000)));
    ASSERT_TRUE(WaitUntil([&] { return pacer.SendingQueueSize(kMicrophone) == 0; }));
    if (part == 0) voice = track.IsVoiceActive(false);  // the conductor's poll marks the next frames
  }
  EXPECT_TRUE(voice);
  for (int part = 0; part < 8; ++part) {
    ASSERT_TRUE(factory.capturer.Pump(std::vector<int16_t>(24000, 0)));
    ASSERT_TRUE(WaitUntil([&] { return pacer.SendingQueueSize(kMicrophone) == 0; }));
  }
  EXPECT_EQ(stats.captured, kToneFrames + kSilentFrames);
  EXPECT_EQ(stats.sent, kToneFrames + kSilentFrames);
  EXPECT_GT(stats.dummies, 0);
  const int on_wire = kToneFrames + kSilentFrames - stats.dummies;
  ASSERT_TRUE(WaitUntil([&] { return channel.CountSsrc(kMicrophone) == static_cast<size_t>(on_wire); }));

  std::vector<RecordingChannel::Sent> sent;
  for (const auto& s : channel.sent())
    if (s.ssrc == kMicrophone) sent.push_back(s);
  vx_testing::OpusPacketDecoder decoder;
  size_t samples = 0;
  uint32_t last_tiny_run_ts = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    RTPPacket packet;
    packet.IdentifyExtensions(*RtpHeaderExtensionMap::GetAudioExtensionMap());
    ASSERT_TRUE(packet.Parse(sent[i].bytes.data(), sent[i].bytes.size()));
    const uint32_t frame = (sent[i].timestamp - sent[0].timestamp) / 480;
    EXPECT_EQ((sent[i].timestamp - sent[0].timestamp) % 480, 0u);
    // Frames go out in order without a gap until the run of 1-byte frames
    // turns them into dummies; none follow on the wire.
    EXPECT_EQ(frame, i);
    if (frame < static_cast<uint32_t>(kToneFrames)) {
      bool voice_bit = false;
      uint8_t level = 0;
      ASSERT_TRUE(packet.GetExtension<AudioLevel>(&voice_bit, &level));
      EXPECT_NEAR(level, 23, 1);  // a -20 dBFS peak sine: -23 dBov
      if (frame >= 50) {
        EXPECT_EQ(voice_bit, voice);
      }
    } else {
      last_tiny_run_ts = frame;
    }
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decoder.Decode(packet.payload(), static_cast<uint32_t>(packet.payload_size()), &pcm));
    samples += pcm.size() / vx_testing::OpusPacketDecoder::kChannels;
  }
  // Packets left out after the run of 1-byte frames are the dummies; the
  // rest decode to their 10 ms each, so the stream covers the input.
  EXPECT_EQ(samples, static_cast<size_t>(on_wire) * 480);
  EXPECT_EQ((sent.size() + stats.dummies) * 480, tone.size() + kSilentFrames * 480u);
  std::printf("opus: %zu packets on the wire, %d dummies held back, last sent frame %u, voice %d\n", sent.size(),
              stats.dummies, last_tiny_run_ts, voice);
  track.Finalize();
  pacer.Finalize();
}

}  // namespace
}  // namespace vxrtc

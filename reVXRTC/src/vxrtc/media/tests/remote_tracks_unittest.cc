#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/support/vtable_slot.h"
#include "vxrtc/media/audio/audio_remote_track.h"
#include "vxrtc/media/tests/receive_test_doubles.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/media/video/black_frame.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

using test::GatedDecoder;
using test::GatedSpeaker;
using test::PollUntil;

const uint32_t kVideoSsrc = kRemoteVideoSsrcBase + 2;
const uint32_t kAudioSsrc = kRemoteAudioSsrcBase + 3;

std::unique_ptr<RtpVideoFrame> VideoFrameOf(FrameType type, uint32_t timestamp, bool iframe_only = false) {
  std::unique_ptr<RtpVideoFrame> frame(new RtpVideoFrame());
  const uint8_t bytes[] = {0, 0, 0, 1, static_cast<uint8_t>(type == kVideoFrameKey ? 0x65 : 0x41), 0x88, 0x80};
  frame->GetBuffer()->SetData(bytes, sizeof bytes);
  EncodedImage image;
  image._frameType = type;
  image._timeStamp = timestamp;
  image._encodedWidth = 320;
  image._encodedHeight = 180;
  frame->SetEncodedImage(&image);
  frame->SetIFrameOnly(iframe_only);
  return frame;
}

std::unique_ptr<RtpAudioFrame> AudioFrameOf(uint32_t size, bool voice = false, bool discontinuity = false) {
  std::unique_ptr<RtpAudioFrame> frame(new RtpAudioFrame());
  frame->SetData(std::vector<uint8_t>(size, 0x11).data(), size);
  frame->SetVoiceActivity(voice);
  frame->SetDiscontinuity(discontinuity);
  return frame;
}

TEST(RemoteTrackLayoutTest, PrimaryTablesStartWithTheRemoteTrackOperations) {
  EXPECT_EQ(2, VtableSlot(&VideoRemoteTrack::OnVideoFrame));
  EXPECT_EQ(8, VtableSlot(&VideoRemoteTrack::EnableTrack));
  EXPECT_EQ(2, VtableSlot(&AudioRemoteTrack::OnVideoFrame));
  EXPECT_EQ(8, VtableSlot(&AudioRemoteTrack::EnableTrack));
  EXPECT_EQ(2, VtableSlot(&VideoFrameRelayCallback::OnEncodedFrame));
  EXPECT_EQ(2, VtableSlot(&VideoRemoteTrackObserver::OnRecvEncodedVideoFrame));
  EXPECT_EQ(2, VtableSlot(&AudioRemoteTrackObserver::OnRecvAudioFrame));
}

class CountingRelay : public VideoFrameRelayCallback {
 public:
  bool OnEncodedFrame(const EncodedImage*, uint32_t ssrc) override {
    last_ssrc = ssrc;
    ++calls;
    return true;
  }
  std::atomic<int> calls{0};
  std::atomic<uint32_t> last_ssrc{0};
};

class VideoRemoteTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(track_.Initailize(&factory_, kVideoSsrc, &observer_, &relay_, 100));
  }
  void TearDown() override {
    decoder_.gate.Open();
    track_.Finalize();
  }
  // Holds the decode thread inside Decode of a first key frame.
  void HoldDecoder() {
    decoder_.gate.Close();
    ASSERT_TRUE(track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 1)));
    ASSERT_TRUE(decoder_.gate.WaitForArrivals(1));
  }
  int Dropped() { return observer_.Read(observer_.dropped); }

  testing::LogCapture log_;
  GatedDecoder decoder_;
  vx_testing::RecordingRenderer renderer_;
  vx_testing::TestVideoFactory factory_{&decoder_, &renderer_};
  test::RecordingVideoTrackObserver observer_;
  CountingRelay relay_;
  VideoRemoteTrack track_;
};

TEST_F(VideoRemoteTrackTest, CreatesItsDevicesByStreamIndex) {
  EXPECT_EQ("remote_webcam_track_id_0002", factory_.last_renderer_name());
  EXPECT_EQ(VideoFactory::kRemoteRenderer, factory_.last_renderer_type());
  EXPECT_EQ(kVideoCodecH264, decoder_.init_settings.codecType);
  EXPECT_EQ(100, decoder_.init_settings.plType);
  EXPECT_EQ(640, decoder_.init_settings.width);
  EXPECT_EQ(360, decoder_.init_settings.height);
  EXPECT_EQ(1, decoder_.init_cores);
  EXPECT_TRUE(track_.IsValidPayloadType(100));
  EXPECT_FALSE(track_.IsValidPayloadType(111));
  EXPECT_FALSE(track_.IsAudio());
  EXPECT_FALSE(track_.OnAudioFrame(AudioFrameOf(3)));
  EXPECT_TRUE(log_.Contains("unexpected call..."));
  track_.Finalize();
  EXPECT_EQ(1, factory_.decoders_released.load());
  EXPECT_EQ(1, factory_.renderers_released.load());
  EXPECT_FALSE(track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 1)));
  EXPECT_TRUE(log_.Contains("non-inited"));
}

TEST(VideoRemoteTrackFailureTest, EachFailedStepIsLogged) {
  struct Case {
    bool refuse_decoder;
    int32_t init_result;
    bool refuse_renderer;
    const char* text;
  } cases[] = {{true, 0, false, "failed in video_factory_->CreateVideoDecoder"},
               {false, -1, false, "failed in decoder_->InitDecode"},
               {false, 0, true, "failed in video_factory_->CreateVideoRenderer"}};
  for (const Case& c : cases) {
    testing::LogCapture log;
    GatedDecoder decoder;
    decoder.init_result = c.init_result;
    vx_testing::TestVideoFactory factory(&decoder, nullptr);
    factory.refuse_decoder = c.refuse_decoder;
    factory.refuse_renderer = c.refuse_renderer;
    VideoRemoteTrack track;
    EXPECT_FALSE(track.Initailize(&factory, kVideoSsrc, nullptr, nullptr, 100)) << c.text;
    EXPECT_TRUE(log.Contains(c.text));
    track.Finalize();
    EXPECT_EQ(factory.decoders_made.load(), factory.decoders_released.load());
  }
}

TEST_F(VideoRemoteTrackTest, AKeyFrameCutsAQueueOfMoreThanTwelve) {
  HoldDecoder();
  for (int queued : {12, 13}) {
    const int before = Dropped();
    for (int i = 0; i < queued; ++i) track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 100 + i));
    track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 200));
    EXPECT_EQ(queued == 13 ? 13 : 0, Dropped() - before) << queued;
    if (queued == 12) {
      // Let the thirteen drain before the next round.
      decoder_.gate.Open();
      ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 14; }));
      decoder_.gate.Close();
      track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 300));
      ASSERT_TRUE(decoder_.gate.WaitForArrivals(15));
    }
  }
  decoder_.gate.Open();
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 16; }));
  EXPECT_EQ(200u, decoder_.Calls().back().timestamp);
}

TEST_F(VideoRemoteTrackTest, DeltaFloodIsCutAndWaitsForTheNextKeyFrame) {
  HoldDecoder();
  for (size_t i = 0; i < VideoRemoteTrack::kMaxQueuedFrames; ++i) track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 2 + i));
  EXPECT_EQ(0, Dropped());
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 1000));
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 1001));
  EXPECT_EQ(static_cast<int>(VideoRemoteTrack::kMaxQueuedFrames) + 2, Dropped());
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 2000));
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 2001));
  decoder_.gate.Open();
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 3; }));
  std::vector<GatedDecoder::Call> calls = decoder_.Calls();
  EXPECT_EQ(2000u, calls[1].timestamp);
  EXPECT_EQ(2001u, calls[2].timestamp);
}

TEST_F(VideoRemoteTrackTest, IFrameOnlyKeyFrameIsDecodedEightTimes) {
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 5000, true));
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 8; }));
  ASSERT_TRUE(PollUntil([&] { return relay_.calls.load() == 1; }));
  std::vector<GatedDecoder::Call> calls = decoder_.Calls();
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(5000 + i, calls[i].timestamp);
  EXPECT_EQ("H264", decoder_.codec_name);
  EXPECT_EQ(1, observer_.Read(observer_.iframe_only));
  EXPECT_EQ(8, observer_.Read(observer_.decode_calls));
  EXPECT_EQ(kVideoSsrc, relay_.last_ssrc.load());
  EXPECT_TRUE(log_.Contains("this frame is i frame only : ssrc = 1230000002"));
}

TEST_F(VideoRemoteTrackTest, DisablingDecodesTheBlackFrameThenWaitsForAKeyFrame) {
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 700));
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 1; }));
  EXPECT_TRUE(track_.EnableTrack(false));  // already disabled: nothing
  EXPECT_TRUE(track_.EnableTrack(true));
  EXPECT_TRUE(track_.EnableTrack(false));
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 9; }));
  std::vector<GatedDecoder::Call> calls = decoder_.Calls();
  const std::vector<uint8_t> black(kBlackFrame, kBlackFrame + sizeof kBlackFrame);
  for (uint32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(700 + i, calls[i].timestamp);
    EXPECT_EQ(black, calls[i].bytes);
  }
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 800));
  ASSERT_TRUE(PollUntil([&] { return log_.Contains("wait the key frame, drop this frame. ssrc = 1230000002"); }));
  track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 900));
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.calls.size() == 10; }));
  EXPECT_EQ(900u, decoder_.Calls().back().timestamp);
  // The first frame after a disable reports no interval.
  const std::vector<int64_t> intervals = observer_.Intervals();
  ASSERT_EQ(3u, intervals.size());
  EXPECT_EQ(0, intervals[0]);
  EXPECT_EQ(0, intervals[1]);
}

TEST_F(VideoRemoteTrackTest, UserChangeEmptiesTheQueueAndFlushesTheDevices) {
  HoldDecoder();
  for (int i = 0; i < 4; ++i) track_.OnVideoFrame(VideoFrameOf(kVideoFrameDelta, 10 + i));
  EXPECT_TRUE(track_.OnUserChanged());
  EXPECT_EQ(4, Dropped());
  EXPECT_TRUE(log_.Contains("flush video queue because user changed: 4, ssrc = 1230000002"));
  decoder_.gate.Open();
  ASSERT_TRUE(decoder_.WaitUntil([&] { return decoder_.flushes == 1; }));
  ASSERT_TRUE(PollUntil([&] { return renderer_.flush_calls() == 1; }));
  EXPECT_EQ(1, observer_.Read(observer_.user_changes));
  EXPECT_EQ(1u, decoder_.Calls().size());
}

class AudioRemoteTrackTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(track_.Initailize(&factory_, &observer_, kAudioSsrc, 111)); }
  void TearDown() override {
    speaker_.gate.Open();
    track_.Finalize();
  }
  void HoldSpeaker() {
    speaker_.gate.Close();
    ASSERT_TRUE(track_.OnAudioFrame(AudioFrameOf(1)));
    ASSERT_TRUE(speaker_.gate.WaitForArrivals(1));
  }
  int Dropped() { return observer_.Read(observer_.dropped); }

  testing::LogCapture log_;
  GatedSpeaker speaker_;
  vx_testing::TestAudioFactory factory_{&speaker_};
  test::RecordingAudioTrackObserver observer_;
  AudioRemoteTrack track_;
};

TEST_F(AudioRemoteTrackTest, ConfiguresTheSpeakerWithTheSlotIndex) {
  EXPECT_EQ(3u, speaker_.stream_id);
  EXPECT_TRUE(track_.IsAudio());
  EXPECT_TRUE(track_.IsValidPayloadType(111));
  EXPECT_FALSE(track_.IsValidPayloadType(100));
  EXPECT_TRUE(track_.OnUserChanged());
  EXPECT_FALSE(track_.OnVideoFrame(VideoFrameOf(kVideoFrameKey, 1)));
  EXPECT_TRUE(log_.Contains("unexpected call ..."));
  track_.Finalize();
  EXPECT_EQ(1, factory_.speakers_released.load());

  vx_testing::TestAudioFactory refusing;
  refusing.refuse_speaker = true;
  EXPECT_FALSE(track_.Initailize(&refusing, &observer_, kAudioSsrc, 111));
  EXPECT_TRUE(log_.Contains("failed in factory_->CreateAudioSpeaker"));
  speaker_.configure_result = false;
  EXPECT_FALSE(track_.Initailize(&factory_, &observer_, kAudioSsrc, 111));
  EXPECT_TRUE(log_.Contains("failed in speaker_->Configure"));
}

TEST_F(AudioRemoteTrackTest, DiscontinuityFlushesWhatWaits) {
  HoldSpeaker();
  for (int i = 0; i < 7; ++i) track_.OnAudioFrame(AudioFrameOf(10));
  track_.OnAudioFrame(AudioFrameOf(20, false, true));
  EXPECT_EQ(1, Dropped());
  EXPECT_TRUE(log_.Contains("this frame is discontinuity frame, flush the queue, queue size = 7"));
  speaker_.gate.Open();
  ASSERT_TRUE(speaker_.WaitUntil([&] { return speaker_.sizes.size() == 2; }));
  EXPECT_EQ(20u, speaker_.sizes[1]);
}

TEST_F(AudioRemoteTrackTest, FlushesOnlyPastFiveHundredWaiting) {
  HoldSpeaker();
  for (int i = 0; i < 501; ++i) track_.OnAudioFrame(AudioFrameOf(10));
  EXPECT_EQ(0, Dropped());
  track_.OnAudioFrame(AudioFrameOf(30));
  EXPECT_EQ(1, Dropped());
  EXPECT_TRUE(log_.Contains("the audio frame queue is too full, flush the queue, queue size = 501"));
  speaker_.gate.Open();
  ASSERT_TRUE(speaker_.WaitUntil([&] { return speaker_.sizes.size() == 2; }));
  EXPECT_EQ(30u, speaker_.sizes[1]);
}

TEST_F(AudioRemoteTrackTest, ThinsALongQueue) {
  const uint32_t periods[][2] = {{0, 0}, {19, 0}, {20, 10}, {49, 10}, {50, 5}, {400, 5}};
  for (const auto& p : periods) EXPECT_EQ(p[1], AudioRemoteTrack::GetDropPerNum(p[0])) << p[0];
  // Take-outs 2..61 leave 59..0 frames: every fifth is dropped while 50 or
  // more wait (5, 10), every tenth from 20 on (20, 30, 40).
  HoldSpeaker();
  for (int i = 0; i < 60; ++i) track_.OnAudioFrame(AudioFrameOf(10));
  speaker_.gate.Open();
  ASSERT_TRUE(observer_.WaitUntil([&] { return observer_.played + observer_.dropped == 61; }));
  EXPECT_EQ(5, Dropped());
  EXPECT_EQ(56u, speaker_.Played());
}

TEST_F(AudioRemoteTrackTest, RefusedFramesCountAsPlayedAndVoiceIsLatched) {
  speaker_.accept = false;
  track_.OnAudioFrame(AudioFrameOf(5, true));
  ASSERT_TRUE(observer_.WaitUntil([&] { return observer_.played == 1; }));
  EXPECT_TRUE(log_.Contains("failed in speaker_->OnEncodedData"));
  speaker_.accept = true;
  EXPECT_TRUE(track_.IsVoiceActive());
  EXPECT_FALSE(track_.IsVoiceActive());
  track_.OnAudioFrame(AudioFrameOf(5, false));
  ASSERT_TRUE(observer_.WaitUntil([&] { return observer_.played == 2; }));
  EXPECT_FALSE(track_.IsVoiceActive());
}

TEST_F(AudioRemoteTrackTest, FinalizeWakesTheWaitingPlayoutThread) {
  track_.OnAudioFrame(AudioFrameOf(5));
  ASSERT_TRUE(observer_.WaitUntil([&] { return observer_.played == 1; }));
  // The thread now waits on the empty queue without a time limit.
  EXPECT_TRUE(track_.Finalize());
  EXPECT_FALSE(track_.OnAudioFrame(AudioFrameOf(5)));
}

}  // namespace
}  // namespace vxrtc

#include "vxrtc/media/video/VideoLocalTrack.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "testing/media_devices/local_video_factory.h"
#include "testing/media_devices/synthetic_capturer.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/h264_frames.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"

namespace vxrtc {
namespace {

using test::RecordingChannel;
using test::RecordingOutboundObserver;
using test::WaitUntil;
using vx_testing::LocalVideoFactory;
using vx_testing::SyntheticCapturer;

constexpr uint32_t kWebcam = 20000000;

// Records what the track asks of its encoder; ConfigEncode answers a
// scripted result.
class ScriptedEncoder : public VideoEncoder {
 public:
  int32_t InitEncode(const VideoCodec* settings, int32_t, size_t max_payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    codec = *settings;
    max_payload_size = max_payload;
    return 0;
  }
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* cb) override {
    callback = cb;
    return 0;
  }
  int32_t Release() override { return 0; }
  int32_t Encode(const VideoFrame* frame, const CodecSpecificInfo*, const FrameType*, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    timestamps.push_back(frame->timestamp());
    rotations.push_back(frame->rotation());
    return 0;
  }
  int32_t SetChannelParameters(uint32_t, int64_t) override { return 0; }
  int32_t ConfigEncode(const VideoCodec* settings) override {
    std::lock_guard<std::mutex> lock(mutex);
    codec = *settings;
    ++configs;
    return config_result;
  }
  ScalingSettings GetScalingSettings() const override { return {}; }
  int32_t SetPeriodicKeyFrames(bool) override { return 0; }
  bool SupportsNativeHandle() const override { return false; }
  const char* ImplementationName() const override { return "scripted"; }
  int ImplementationId() const override { return 0; }
  void SetPreferHWEnc(bool) override {}
  void GetEncType(int* type) override { *type = 7; }

  size_t encoded() {
    std::lock_guard<std::mutex> lock(mutex);
    return timestamps.size();
  }

  std::mutex mutex;
  VideoCodec codec;
  size_t max_payload_size = 0;
  EncodedImageCallback* callback = nullptr;
  std::vector<uint32_t> timestamps;
  std::vector<VideoRotation> rotations;
  int configs = 0;
  int32_t config_result = 0;
};

class CountingStats : public VideoLocalTrackObserver {
 public:
  void OnCaptureVideoFrame(uint32_t) override { ++captured; }
  void OnMuteCapturedVideoFrame(uint32_t) override { ++muted; }
  void OnDropByEncoderCapturedVideoFrame(uint32_t) override { ++drop_encoder; }
  void OnDropByNetworkCapturedVideoFrame(uint32_t) override { ++drop_network; }
  void OnEncodeVideoFrame(uint32_t, bool) override { ++encode; }
  void OnTraceVideoQSize(uint32_t, uint32_t size) override {
    last_queue = size;
    ++traces;
  }
  void OnSendEncodedVideoFrame(uint32_t, const EncodedImage&) override { ++sent; }
  std::atomic<int> captured{0}, muted{0}, drop_encoder{0}, drop_network{0}, encode{0}, traces{0}, sent{0};
  std::atomic<uint32_t> last_queue{0};
};

class RecordingEvents : public LocalTrackEventObserver {
 public:
  bool OnEvent(int32_t id, void* data1, void* data2) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back({id, *static_cast<bool*>(data1), *static_cast<bool*>(data2)});
    return true;
  }
  void OnVideoCaptureNotify(int32_t condition, const char*, void*) override {
    std::lock_guard<std::mutex> lock(mutex);
    conditions.push_back(condition);
  }
  void OnAudioCapturerEvent(AudioCapturerEventId, void*, void*) override {}
  struct Event {
    int32_t id;
    bool is_desktop;
    bool configured;
  };
  std::mutex mutex;
  std::vector<Event> events;
  std::vector<int32_t> conditions;
};

class VideoLocalTrackTest : public ::testing::Test {
 protected:
  VideoLocalTrackTest() : capturer_(false), factory_(&capturer_, &encoder_) {}
  void SetUp() override { ASSERT_TRUE(pacer_.Initailize(&channel_, &outbound_)); }
  void TearDown() override {
    factory_.renderer.Release();
    track_.Finalize();
    pacer_.Finalize();
    VideoLocalTrack::SetNativeIntelProcessor(false);
  }
  bool StartCamera() {
    return track_.Initailize(&events_, &stats_, nullptr, &factory_, VideoFactory::kCamera, kWebcam, "cam", nullptr);
  }

  RecordingChannel channel_;
  RecordingOutboundObserver outbound_;
  RTPPacedSender pacer_;
  SyntheticCapturer capturer_;
  ScriptedEncoder encoder_;
  LocalVideoFactory factory_;
  CountingStats stats_;
  RecordingEvents events_;
  VideoLocalTrack track_;
};

TEST_F(VideoLocalTrackTest, DevicesAndCodecFollowTheCapturerType) {
  struct Case {
    VideoFactory::VideoCapturerType type;
    int capture_w, capture_h, encoder_type, codec_w, codec_h;
    uint32_t kbps;
    int32_t mode;
    bool renderer;
  };
  const Case cases[] = {
      {VideoFactory::kCamera, 640, 360, 1, 640, 360, 400, kRealtimeVideo, true},
      {VideoFactory::kDesktop, 1920, 1080, 2, 1920, 1080, 1200, kScreensharing, false},
      {VideoFactory::kRemoteVideoSource, 640, 360, 3, 1280, 720, 400, kRealtimeVideo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    track_.SetDesktopCaptureSize(1920, 1080);
    ASSERT_TRUE(track_.Initailize(&events_, &stats_, nullptr, &factory_, c.type, 1, "dev", nullptr));
    EXPECT_EQ(factory_.capture_width, c.capture_w);
    EXPECT_EQ(factory_.capture_height, c.capture_h);
    EXPECT_EQ(factory_.encoder_type, c.encoder_type);
    EXPECT_EQ(encoder_.codec.width, c.codec_w);
    EXPECT_EQ(encoder_.codec.height, c.codec_h);
    EXPECT_EQ(encoder_.codec.targetBitrate, c.kbps);
    EXPECT_EQ(encoder_.codec.maxFramerate, 24);
    EXPECT_EQ(encoder_.codec.plType, 100);
    EXPECT_EQ(encoder_.codec.mode, c.mode);
    EXPECT_EQ(encoder_.max_payload_size, 1400u);
    EXPECT_EQ(capturer_.GetCaptureFormat()->interval, 41666667);
    const int released_before = factory_.released;
    ASSERT_TRUE(track_.Finalize());
    EXPECT_EQ(factory_.released - released_before, c.renderer ? 3 : 2);
  }
  EXPECT_FALSE(track_.Mute(true));  // after Finalize
  EXPECT_EQ(VideoLocalTrack::GetSendingQueueUpperBound(20000001), 600u);
  EXPECT_EQ(VideoLocalTrack::GetSendingQueueUpperBound(20000010), 0u);
}

TEST_F(VideoLocalTrackTest, KeepsOnlyTheNewestFrameAndDropsOldTimestamps) {
  ASSERT_TRUE(StartCamera());
  // Not streaming: the track thread previews. Keep it inside the renderer.
  factory_.renderer.Hold();
  capturer_.DeliverFrame(1000);
  ASSERT_TRUE(WaitUntil([&] { return factory_.renderer.entered == 1; }));
  for (int64_t t = 1001; t <= 1008; ++t) capturer_.DeliverFrame(t);
  capturer_.DeliverFrame(1008);  // same time: dropped before the queue
  capturer_.DeliverFrame(900);   // older: dropped
  EXPECT_EQ(stats_.captured, 11);
  EXPECT_EQ(stats_.drop_encoder, 7);  // 1001..1007 replaced by their successors
  factory_.renderer.Release();
  ASSERT_TRUE(WaitUntil([&] { return factory_.renderer.frames == 2; }));
  ASSERT_TRUE(track_.Finalize());
  EXPECT_EQ(factory_.renderer.frames, 2);
  EXPECT_EQ(stats_.drop_encoder, 7);
}

TEST_F(VideoLocalTrackTest, FullSendingQueueHoldsTheFrame) {
  ASSERT_TRUE(StartCamera());
  ASSERT_TRUE(track_.SetVideoRotationAngle(90));
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  // No rate: the pacer keeps a key frame of more than 300 packets queued.
  const test::H264Frame big = test::KeyFrame(301 * 1400);
  RTPTypeHeader header;
  ASSERT_TRUE(pacer_.SendingOutgoingData(kWebcam, kVideoFrameKey, 100, 1, 0, big.bytes.data(),
                                         static_cast<unsigned int>(big.bytes.size()), big.fragmentation.get(),
                                         &header));
  ASSERT_GT(pacer_.SendingQueueSize(kWebcam), 300u);
  capturer_.DeliverFrame(1000);
  ASSERT_TRUE(WaitUntil([&] { return stats_.traces > 0; }));
  capturer_.DeliverFrame(1040);
  ASSERT_TRUE(WaitUntil([&] { return stats_.drop_network == 1; }));
  EXPECT_EQ(encoder_.encoded(), 0u);
  EXPECT_EQ(factory_.renderer.frames, 0);
  ASSERT_TRUE(pacer_.FlushSsrc(kWebcam));
  ASSERT_TRUE(WaitUntil([&] { return encoder_.encoded() == 1; }));
  ASSERT_TRUE(track_.Finalize());
  EXPECT_EQ(encoder_.encoded(), 1u);
  EXPECT_EQ(stats_.encode, 1);
  EXPECT_EQ(factory_.renderer.frames, 1);
  EXPECT_EQ(encoder_.rotations[0], kVideoRotation_90);
}

class RecordingRelay : public VideoFrameRelayCallback {
 public:
  bool OnEncodedFrame(const EncodedImage*, uint32_t ssrc) override {
    last_ssrc = ssrc;
    ++frames;
    return true;
  }
  std::atomic<int> frames{0};
  std::atomic<uint32_t> last_ssrc{0};
};

TEST_F(VideoLocalTrackTest, EncodedFramesGoToPacerRelayAndStats) {
  RecordingRelay relay;
  ASSERT_TRUE(track_.Initailize(&events_, &stats_, &relay, &factory_, VideoFactory::kCamera, kWebcam, "", nullptr));
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  capturer_.DeliverFrame(1000);
  ASSERT_TRUE(WaitUntil([&] { return encoder_.encoded() == 1; }));
  capturer_.DeliverFrame(1040);
  ASSERT_TRUE(WaitUntil([&] { return encoder_.encoded() == 2; }));
  {
    std::lock_guard<std::mutex> lock(encoder_.mutex);
    EXPECT_EQ(encoder_.timestamps[1] - encoder_.timestamps[0], 40u * 90);  // 90 kHz from the render times
  }
  // The encoder's output, on its own thread in real devices.
  const test::H264Frame key = test::KeyFrame(3000);
  EncodedImage image;
  image._frameType = kVideoFrameKey;
  image._timeStamp = 90000;
  image._buffer = const_cast<uint8_t*>(key.bytes.data());
  image._length = key.bytes.size();
  CodecSpecificInfo info;
  info.codecType = kVideoCodecH264;
  EXPECT_EQ(encoder_.callback->OnEncodedImage(&image, &info, key.fragmentation.get()).error,
            VideoEncoder::EncodedImageCallback::Result::OK);
  EXPECT_EQ(relay.frames, 1);
  EXPECT_EQ(relay.last_ssrc, kWebcam);
  EXPECT_EQ(stats_.sent, 1);
  EXPECT_GE(pacer_.SendingQueueSize(kWebcam), 3u);
  // Unknown SSRC at the pacer: refused, nothing relayed.
  pacer_.DeregisterSendingInfo(kWebcam);
  EXPECT_EQ(encoder_.callback->OnEncodedImage(&image, &info, key.fragmentation.get()).error,
            VideoEncoder::EncodedImageCallback::Result::ERROR_SEND_FAILED);
  EXPECT_EQ(relay.frames, 1);
}

TEST_F(VideoLocalTrackTest, MuteStopsCaptureAndPreview) {
  ASSERT_TRUE(StartCamera());
  ASSERT_TRUE(track_.StartStreaming(&pacer_));
  EXPECT_EQ(capturer_.starts, 1);
  ASSERT_TRUE(track_.Mute(true));
  ASSERT_TRUE(track_.Mute(true));  // no change: no second stop
  EXPECT_EQ(capturer_.stops, 1);
  EXPECT_FALSE(factory_.renderer.enabled);
  for (int64_t t = 1000; t < 1010; ++t) capturer_.DeliverFrame(t);
  EXPECT_EQ(stats_.captured, 10);
  EXPECT_EQ(stats_.muted, 10);
  ASSERT_TRUE(track_.Mute(false));
  EXPECT_EQ(capturer_.starts, 2);
  EXPECT_TRUE(factory_.renderer.enabled);
  capturer_.DeliverFrame(2000);
  ASSERT_TRUE(WaitUntil([&] { return encoder_.encoded() == 1; }));
  ASSERT_TRUE(track_.Finalize());
  EXPECT_EQ(encoder_.encoded(), 1u);
  EXPECT_EQ(stats_.muted, 10);
}

TEST_F(VideoLocalTrackTest, QualityChangeReconfiguresAndReportsOutcomeChanges) {
  ASSERT_TRUE(StartCamera());
  EXPECT_TRUE(track_.ConfigureQuality(400000, 24));  // current values: nothing happens
  EXPECT_EQ(encoder_.configs, 0);
  ASSERT_TRUE(track_.ConfigureQuality(300000, 15));
  EXPECT_EQ(encoder_.codec.targetBitrate, 300u);
  EXPECT_EQ(encoder_.codec.minBitrate, 300u);
  EXPECT_EQ(encoder_.codec.maxFramerate, 15);
  ASSERT_EQ(capturer_.preferences().size(), 1u);
  EXPECT_EQ(capturer_.preferences()[0].interval, 1000000000 / 15);
  EXPECT_EQ(capturer_.preferences()[0].width, 640);
  ASSERT_TRUE(track_.ConfigureQuality(200000, 15));  // still configured: no second event
  encoder_.config_result = VideoLocalTrack::kConfigOutOfRange;
  EXPECT_TRUE(track_.ConfigureQuality(100000, 10));  // counts as success, but not configured
  encoder_.config_result = -1;
  EXPECT_FALSE(track_.ConfigureQuality(90000, 10));
  std::lock_guard<std::mutex> lock(events_.mutex);
  ASSERT_EQ(events_.events.size(), 2u);
  EXPECT_EQ(events_.events[0].id, 19);
  EXPECT_FALSE(events_.events[0].is_desktop);
  EXPECT_TRUE(events_.events[0].configured);
  EXPECT_FALSE(events_.events[1].configured);
}

TEST_F(VideoLocalTrackTest, WebcamResolutionFollowsTableAndProcessor) {
  for (bool native_intel : {false, true}) {
    SCOPED_TRACE(native_intel);
    VideoLocalTrack::SetNativeIntelProcessor(native_intel);
    VideoLocalTrack::WebcamQualityTable table;
    table[1] = {200, 15};
    track_.SetWebcamQualityTable(table);
    ASSERT_TRUE(StartCamera());
    ASSERT_TRUE(track_.SetWebcamResolution(320, 180));
    EXPECT_EQ(encoder_.codec.width, native_intel ? 640 : 320);
    EXPECT_EQ(encoder_.codec.height, native_intel ? 360 : 180);
    EXPECT_EQ(encoder_.codec.targetBitrate, 200u);
    EXPECT_EQ(encoder_.codec.maxFramerate, 15);
    EXPECT_EQ(capturer_.preferences().back().width, 640);  // capture stays at 640 x 360
    EXPECT_EQ(capturer_.preferences().back().interval, 1000000000 / 15);
    // A later quality change keeps the chosen size.
    ASSERT_TRUE(track_.ConfigureQuality(150000, 12));
    EXPECT_EQ(encoder_.codec.width, native_intel ? 640 : 320);
    // Not in the table: size changes, rates stay.
    ASSERT_TRUE(track_.SetWebcamResolution(192, 108));
    EXPECT_EQ(encoder_.codec.targetBitrate, 150u);
    EXPECT_FALSE(track_.SetWebcamResolution(0, 180));
    ASSERT_TRUE(track_.Finalize());
  }
  track_.SetDesktopCaptureSize(1280, 720);
  ASSERT_TRUE(track_.Initailize(&events_, &stats_, nullptr, &factory_, VideoFactory::kDesktop, 20000001, "", nullptr));
  EXPECT_FALSE(track_.SetWebcamResolution(320, 180));
  EXPECT_FALSE(track_.SetVirtualBK(1, "bk.png"));
}

TEST_F(VideoLocalTrackTest, DeviceConditionsAndPassThroughs) {
  ASSERT_TRUE(StartCamera());
  capturer_.RaiseCondition(VideoCapture::CAPTURE_SESSION_RUNTIME_ERROR, nullptr);
  capturer_.RaiseCondition(static_cast<VideoCapture::CaptureDeviceCondition>(14), nullptr);
  {
    std::lock_guard<std::mutex> lock(events_.mutex);
    EXPECT_EQ(events_.conditions, std::vector<int32_t>({5, 0}));
  }
  EXPECT_TRUE(track_.SelectCapturer("other", nullptr));
  EXPECT_EQ(capturer_.selected(), "other");
  EXPECT_TRUE(track_.SetVirtualBK(2, "bk.png"));
  EXPECT_EQ(capturer_.virtual_bk_mode(), 2);
  int type = 0;
  EXPECT_TRUE(track_.GetEncType(&type));
  EXPECT_EQ(type, 7);
  EXPECT_TRUE(track_.SetD3DManger(nullptr, nullptr));
}

}  // namespace
}  // namespace vxrtc

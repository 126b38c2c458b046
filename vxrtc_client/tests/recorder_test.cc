#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc_client/audio/aac_encoder.h"
#include "vxrtc_client/audio/audio_mixer_recorder.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

std::vector<uint8_t> ToneFrame(int index, double hz, double amplitude) {
  std::vector<uint8_t> bytes(kFrameBytes);
  int16_t* samples = reinterpret_cast<int16_t*>(bytes.data());
  for (size_t i = 0; i < kFrameSamples; ++i) {
    const double t = static_cast<double>(index * static_cast<int>(kFrameSamples) + static_cast<int>(i)) / 48000.0;
    const int16_t v = static_cast<int16_t>(amplitude * 32767.0 * std::sin(2 * M_PI * hz * t));
    samples[2 * i] = v;
    samples[2 * i + 1] = v;
  }
  return bytes;
}

TEST(AdtsHeaderTest, MonoLcAt48kHzWithTheFrameLengthInside) {
  const struct {
    int payload;
    uint8_t header[7];
  } cases[] = {
      {200, {0xFF, 0xF9, 0x4C, 0x40, 0x19, 0xFF, 0xFC}},
      {0, {0xFF, 0xF9, 0x4C, 0x40, 0x00, 0xFF, 0xFC}},
      {8184, {0xFF, 0xF9, 0x4C, 0x43, 0xFF, 0xFF, 0xFC}},  // F = 8191, the largest
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0x5A};
    EXPECT_EQ(7, adtsDataForPacketLength(out, c.payload));
    EXPECT_EQ(0, memcmp(c.header, out, 7)) << c.payload;
    EXPECT_EQ(0x5A, out[7]) << "wrote past the header";
  }
}

TEST(RecorderSourceTest, MicrophoneRemoteOrBothByTheMixingRule) {
  std::vector<uint8_t> capture = ToneFrame(0, 1000, 0.5);
  std::vector<uint8_t> render = ToneFrame(0, 300, 0.7);
  const std::vector<uint8_t> silence(kFrameBytes, 0);
  std::vector<uint8_t> out;
  ASSERT_TRUE(AudioMixerRecorderMac::SelectSource(1, capture.data(), render.data(), kFrameBytes, &out));
  EXPECT_EQ(capture, out);
  ASSERT_TRUE(AudioMixerRecorderMac::SelectSource(2, capture.data(), render.data(), kFrameBytes, &out));
  EXPECT_EQ(render, out);
  ASSERT_TRUE(AudioMixerRecorderMac::SelectSource(3, capture.data(), render.data(), kFrameBytes, &out));
  const int16_t* c = reinterpret_cast<const int16_t*>(capture.data());
  const int16_t* r = reinterpret_cast<const int16_t*>(render.data());
  const int16_t* m = reinterpret_cast<const int16_t*>(out.data());
  for (size_t i = 0; i < kFrameBytes / 2; ++i) ASSERT_EQ(MixSamples(c[i], r[i]), m[i]) << i;
  // A silent reference still passes the microphone through the rule.
  ASSERT_TRUE(AudioMixerRecorderMac::SelectSource(3, capture.data(), silence.data(), kFrameBytes, &out));
  EXPECT_NE(capture, out);
  for (uint32_t source : {0u, 4u}) EXPECT_FALSE(AudioMixerRecorderMac::SelectSource(source, capture.data(), render.data(), kFrameBytes, &out));
}

class FrameSink : public vxrtc::AudioMixerRecorderSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++frames;
    channels = frame->GetNumberOfChannels();
    rate = frame->GetSampleRate();
    codec = frame->GetCodecType();
    first_bytes.assign(frame->GetFrameBuffer(), frame->GetFrameBuffer() + 2);
    timestamps_ms.push_back(frame->GetTimestampMs());
    return true;
  }
  int count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return frames;
  }
  int frames = 0;
  uint32_t channels = 0, rate = 0;
  vxrtc::AudioCodecType codec = vxrtc::kAudioCodecOpus;
  std::vector<uint8_t> first_bytes;
  std::vector<int64_t> timestamps_ms;

 private:
  std::mutex m_lock;
};

TEST(AudioMixerRecorderTest, StateRefusalsAndARunningRecorderKeepsItsFirstSink) {
  testing::LineSink log;
  AudioMixerRecorderMac recorder(nullptr);
  FrameSink a, b;
  EXPECT_FALSE(recorder.Start(vxrtc::kAudioCodecAAC, static_cast<vxrtc::AudioMixerRecorderSource>(4), &a));
  EXPECT_EQ(1, log.Count("unexpected source = 4"));
  EXPECT_FALSE(recorder.Stop());
  EXPECT_EQ(1, log.Count("non-running"));

  ASSERT_TRUE(recorder.Start(vxrtc::kAudioCodecAAC, vxrtc::kMixerSourceMicrophone, &a));
  ASSERT_TRUE(recorder.Start(vxrtc::kAudioCodecAAC, vxrtc::kMixerSourceBoth, &b));
  ASSERT_TRUE(recorder.Start(vxrtc::kAudioCodecAAC, vxrtc::kMixerSourceBoth, &b));
  EXPECT_EQ(1, log.Count("the new source is identical, source = 3"));
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> capture = ToneFrame(i, 1000, 0.5);
    std::vector<uint8_t> render(kFrameBytes, 0);
    size_t size = kFrameBytes;
    recorder.OnEncodeRequest(capture.data(), render.data(), size);
  }
  recorder.Flush();
  EXPECT_GT(a.count(), 40);
  EXPECT_EQ(0, b.count());
  EXPECT_EQ(1u, a.channels);
  EXPECT_EQ(48000u, a.rate);
  EXPECT_EQ(vxrtc::kAudioCodecOthers, a.codec);
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xF9}), a.first_bytes);

  uint32_t channels = 0, rate = 0, bits = 0;
  ASSERT_TRUE(recorder.GetAudioFormat(&channels, &rate, &bits));
  EXPECT_EQ(1u, channels);
  EXPECT_EQ(48000u, rate);
  EXPECT_EQ(16u, bits);

  EXPECT_TRUE(recorder.Stop());
  EXPECT_FALSE(recorder.Stop());
  EXPECT_EQ(2, log.Count("non-running"));
}

class TimestampSink : public IAudioEncodedData {
 public:
  bool OnEncodedData(uint8_t* data, size_t& size, int64_t& timestamp) override {
    timestamps.push_back(timestamp);
    lengths.push_back(size);
    first_bytes.push_back(data[0]);
    return true;
  }
  std::vector<int64_t> timestamps;
  std::vector<size_t> lengths;
  std::vector<uint8_t> first_bytes;
};

TEST(AacEncoderTest, FrameTimestampsAreTheirFirstSamplesTime) {
  TimestampSink sink;
  {
    AVFoundationAudioEncoder encoder;
    encoder.AddEncodedSink(&sink);
    // 2 s of 10 ms blocks: a frame on every second or third call.
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> block = ToneFrame(i, 1000, 0.5);
      encoder.Encode(block.data(), static_cast<uint32_t>(block.size()));
    }
    encoder.Flush();
  }
  // 96000 frames of input give 93 AAC frames, one held back by the delay.
  ASSERT_GE(sink.timestamps.size(), 90u);
  // The first frame decodes to the encoder's 1024 samples of priming, the
  // ones before the input's first sample.
  EXPECT_EQ(-213333, sink.timestamps[0]);
  for (size_t k = 1; k < sink.timestamps.size(); ++k) {
    const int64_t step = sink.timestamps[k] - sink.timestamps[k - 1];
    EXPECT_TRUE(step == 213333 || step == 213334) << k << ": " << step;
    EXPECT_EQ(0xFF, sink.first_bytes[k]);
  }
}

}  // namespace
}  // namespace vxrtc_client

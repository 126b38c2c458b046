#include "vxrtc_client/audio/opus_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vxrtc_client/audio/audio_speaker.h"

#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/opus_test_support.h"
#include "vxrtc_client/tests/slot_call.h"

namespace vxrtc_client {
namespace {

constexpr int kPcmBytes = 3840;  // the speaker's output buffer

using testing::CallSlot;

class OpusModuleTest : public ::testing::Test {
 protected:
  OpusModule m_module{"OpusModuleTest"};
};

TEST_F(OpusModuleTest, LoadsBesideTheProgramWithoutALogLine) {
  testing::LineSink sink;
  OpusModule module("second user");
  EXPECT_TRUE(module.loaded());
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(OpusModuleTest, EncoderAndDecoderAnswerAtTheirSlots) {
  IOpusEncoder* encoder = m_module.CreateEncoder();
  ASSERT_NE(nullptr, encoder);
  EXPECT_EQ(480, (CallSlot<int, IOpusEncoder, int, int, bool, bool>(encoder, 0, 48000, 2, false, false)));
  EXPECT_EQ(0, (CallSlot<int, IOpusEncoder, int32_t>(encoder, 6, 16000)));
  EXPECT_EQ(0, (CallSlot<int, IOpusEncoder, bool>(encoder, 3, true)));
  EXPECT_EQ(0, (CallSlot<int, IOpusEncoder, bool>(encoder, 4, true)));
  const std::vector<int16_t> pcm = testing::StereoTone(480, 1000, 0.5);
  uint8_t packet[1275];
  uint8_t level = 0;
  const int length = CallSlot<int, IOpusEncoder, const int16_t*, uint8_t*, int, uint8_t*>(
      encoder, 12, pcm.data(), packet, 1275, &level);
  ASSERT_GT(length, 0);
  EXPECT_EQ(9, level);  // a sine at half scale: -3 dB - 6 dB
  CallSlot<void, IOpusEncoder>(encoder, 2);

  IOpusDecoder* decoder = m_module.CreateDecoder(nullptr);
  ASSERT_NE(nullptr, decoder);
  EXPECT_EQ(0, (CallSlot<int, IOpusDecoder, int, int>(decoder, 0, 48000, 2)));
  std::unique_ptr<int16_t[]> out(new int16_t[kPcmBytes / 2]);
  EXPECT_EQ(480, (CallSlot<int, IOpusDecoder, const uint8_t*, int, int16_t*>(decoder, 2, packet, length,
                                                                         out.get())));
  EXPECT_EQ(480, (CallSlot<int, IOpusDecoder, int, int16_t*>(decoder, 3, 480, out.get())));
  CallSlot<void, IOpusDecoder>(decoder, 1);
}

TEST_F(OpusModuleTest, InitAnswersTenMillisecondFramesOrRefuses) {
  struct Case {
    int rate, channels;
    bool cbr, music;
    int frame;
  };
  const Case cases[] = {
      {48000, 2, false, false, 480}, {48000, 2, false, true, 480}, {48000, 1, true, false, 480},
      {16000, 1, false, false, 160}, {8000, 2, true, true, 80},    {44100, 2, false, false, -1},
      {48000, 3, false, false, -1},  {48000, 0, false, false, -1}, {-48000, 2, false, false, -1},
  };
  OpusEncoderPtr encoder(m_module.CreateEncoder());
  ASSERT_NE(nullptr, encoder);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
    EXPECT_EQ(c.frame, encoder->Init(c.rate, c.channels, c.cbr, c.music));
  }
}

TEST_F(OpusModuleTest, EncodeNeverWritesPastItsCapacity) {
  OpusEncoderPtr encoder(m_module.CreateEncoder());
  ASSERT_NE(nullptr, encoder);
  const std::vector<int16_t> pcm = testing::StereoTone(480, 3000, 0.9);
  uint8_t level = 0;
  uint8_t out[64];
  EXPECT_EQ(-1, encoder->Encode(pcm.data(), out, sizeof out, &level));  // before Init
  ASSERT_EQ(480, encoder->Init(48000, 2, true, true));
  ASSERT_EQ(0, encoder->SetBitrate(256000));
  for (int capacity : {1, 2, 3, 8, 20, 40}) {
    SCOPED_TRACE(capacity);
    memset(out, 0xA5, sizeof out);
    const int length = encoder->Encode(pcm.data(), out, capacity, &level);
    EXPECT_LE(length, capacity);
    for (size_t i = static_cast<size_t>(capacity); i < sizeof out; ++i) ASSERT_EQ(0xA5, out[i]) << i;
  }
  EXPECT_EQ(-1, encoder->Encode(pcm.data(), out, 0, &level));
  EXPECT_EQ(-1, encoder->Encode(nullptr, out, sizeof out, &level));
  EXPECT_EQ(-1, encoder->Encode(pcm.data(), nullptr, sizeof out, &level));
  EXPECT_EQ(-1, encoder->SetBitrate(0));
}

TEST_F(OpusModuleTest, DecodeRefusesPacketsLongerThanTheOutputBuffer) {
  // TOC bytes: configuration 31 (20 ms CELT), stereo; code 0 is one frame,
  // code 1 two equal frames, code 3 a frame count byte.
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    int result;
    const char* line;  // logged reason; empty when accepted
  };
  const Case cases[] = {
      {"one 20 ms frame", {0xFC, 0x00, 0x00}, 960, ""},
      {"two 20 ms frames", {0xFD, 0x00, 0x00}, -1, "packet too long, samples 1920"},
      {"three 20 ms frames", {0xFF, 0x03, 0x00, 0x00, 0x00}, -1, "packet too long, samples 2880"},
      {"no frame count byte", {0xFF}, -1, "malformed packet -4"},
      {"frame count zero", {0xFF, 0x00}, -1, "decoding failed -4"},
      {"empty", {}, -1, "no decoder or no data, size 0"},
  };
  testing::LineSink sink;
  OpusDecoderPtr decoder(m_module.CreateDecoder(&sink));
  ASSERT_NE(nullptr, decoder);
  ASSERT_EQ(0, decoder->Init(48000, 2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Clear();
    std::unique_ptr<int16_t[]> out(new int16_t[kPcmBytes / 2]);
    EXPECT_EQ(c.result, decoder->Decode(c.packet.data(), static_cast<int>(c.packet.size()), out.get()));
    if (*c.line) {
      ASSERT_EQ(1u, sink.lines.size());
      EXPECT_EQ(0u, sink.last().find("[VXOpus][ERROR][virtual int OpusDecoderImp::Decode(")) << sink.last();
      EXPECT_NE(std::string::npos, sink.last().find(c.line)) << sink.last();
    } else {
      EXPECT_TRUE(sink.lines.empty());
    }
  }
  std::unique_ptr<int16_t[]> out(new int16_t[kPcmBytes / 2]);
  EXPECT_EQ(-1, decoder->DecodeLost(961, out.get()));
  EXPECT_EQ(-1, decoder->DecodeLost(0, out.get()));
  EXPECT_EQ(960, decoder->DecodeLost(960, out.get()));
  EXPECT_EQ(-1, decoder->Init(48000, 3));
  EXPECT_EQ(-1, decoder->Decode(cases[0].packet.data(), 3, out.get()));  // Init failed: no decoder
}

// The lag at which the decoded left channel best matches what was encoded,
// searched over 0 to 20 ms.
int BestLag(const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
  int best = -1;
  double top = 0;
  for (int lag = 0; lag < 960; ++lag) {
    double sum = 0;
    for (size_t i = 0; 2 * (i + lag) < out.size() && 2 * i < in.size(); ++i)
      sum += static_cast<double>(in[2 * i]) * out[2 * (i + lag)];
    if (sum > top) top = sum, best = lag;
  }
  return best;
}

// What the speaker takes off a decoded sound's arrival is the codec's own
// delay, as libopus encodes and decodes.
TEST_F(OpusModuleTest, DecodedSoundTrailsWhatWasEncodedByTheSpeakersCodecDelay) {
  struct Case {
    bool music;
    int32_t bitrate;
    int start;  // the burst's first sample, anywhere in a frame
  };
  const Case cases[] = {{false, 32000, 2043}, {false, 64000, 2400}, {true, 48000, 2111}, {true, 128000, 2879}};
  const int expected = static_cast<int>(AVFoundationAudioSpeaker::kCodecDelayUs * 48 / 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.music ? "music " : "voice ") + std::to_string(c.bitrate));
    OpusEncoderPtr encoder(m_module.CreateEncoder());
    OpusDecoderPtr decoder(m_module.CreateDecoder(nullptr));
    ASSERT_TRUE(encoder && decoder);
    ASSERT_EQ(480, encoder->Init(48000, 2, false, c.music));
    ASSERT_EQ(0, encoder->SetBitrate(c.bitrate));
    ASSERT_EQ(0, decoder->Init(48000, 2));
    // Silence, then 100 ms of noise below 6 kHz, then silence: 30 frames.
    std::vector<int16_t> in(2 * 480 * 30, 0), out;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    int previous[4] = {0, 0, 0, 0};
    for (int i = c.start; i < c.start + 4800; ++i) {
      previous[i % 4] = noise(random);
      const int16_t v = static_cast<int16_t>((previous[0] + previous[1] + previous[2] + previous[3]) / 4);
      in[2 * i] = in[2 * i + 1] = v;
    }
    for (size_t frame = 0; frame < 30; ++frame) {
      uint8_t packet[1275];
      uint8_t level = 0;
      const int length = encoder->Encode(in.data() + 2 * 480 * frame, packet, sizeof packet, &level);
      ASSERT_GT(length, 0);
      std::vector<int16_t> pcm(kPcmBytes / 2);
      ASSERT_EQ(480, decoder->Decode(packet, length, pcm.data()));
      out.insert(out.end(), pcm.begin(), pcm.begin() + 960);
    }
    EXPECT_NEAR(expected, BestLag(in, out), 12);  // a quarter of a millisecond
  }
}

}  // namespace
}  // namespace vxrtc_client

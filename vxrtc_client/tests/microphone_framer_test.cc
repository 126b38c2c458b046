#include "vxrtc_client/audio/microphone_framer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/opus_module.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/speaker_test_support.h"

namespace vxrtc_client {
namespace {

using vxrtc_client_testing::AurivoxDouble;

class PacketSink : public vxrtc::AudioCapturerSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override {
    packets.emplace_back(frame->GetFrameBuffer(), frame->GetFrameBuffer() + frame->GetFrameSize());
    EXPECT_EQ(48000u, frame->GetSampleRate());
    EXPECT_EQ(2u, frame->GetNumberOfChannels());
    EXPECT_EQ(vxrtc::kAudioCodecOpus, frame->GetCodecType());
    return true;
  }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  void OnEvent(vxrtc::AudioCapturerEventId, void*, void*) override {}
  std::vector<std::vector<uint8_t>> packets;
};

class MicrophoneFramerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_double.loaded()) << "the pass-through Aurivox.so is not beside the test";
    ASSERT_TRUE(m_encoder);
  }
  // Bytes of a 1 kHz tone, continuing where the last call ended.
  std::vector<uint8_t> Tone(size_t bytes) {
    const std::vector<int16_t> pcm = testing::StereoTone(static_cast<int>(bytes / 4), 1000, 0.3, m_offset);
    m_offset += static_cast<int>(bytes / 4);
    // Sizes below a sample frame carry zeros.
    std::vector<uint8_t> out(bytes, 0);
    if (!pcm.empty()) memcpy(out.data(), pcm.data(), pcm.size() * 2);
    return out;
  }
  void Push(size_t bytes, bool mute = false) {
    const std::vector<uint8_t> pcm = Tone(bytes);
    m_framer.Push(pcm.data(), pcm.size(), mute, &m_sink);
  }

  testing::NoSoundServer m_noServer;
  AurivoxDouble m_double;
  AudioProcessing m_hub{nullptr};
  OpusModule m_module{"MicrophoneFramerTest"};
  OpusEncoderPtr m_encoder{m_module.CreateEncoder()};
  MicrophoneFramer m_framer{&m_hub, m_encoder.get()};
  PacketSink m_sink;
  int m_offset = 0;
};

TEST_F(MicrophoneFramerTest, OneFrameWaitsForTheNextBuffer) {
  Push(kFrameBytes);
  EXPECT_EQ(0u, m_sink.packets.size());
  EXPECT_EQ(1, m_framer.buffers());
  Push(kFrameBytes);
  EXPECT_EQ(1u, m_sink.packets.size());
  for (int i = 0; i < 48; ++i) Push(kFrameBytes);
  EXPECT_EQ(49u, m_sink.packets.size());
  // What libopus makes of the packets is the tone.
  const std::vector<int16_t> pcm = testing::LibopusDecode(m_sink.packets);
  ASSERT_EQ(49u * 960, pcm.size());
  double power = 0;
  for (size_t i = pcm.size() / 2; i < pcm.size(); i += 2) power += double(pcm[i]) * pcm[i];
  EXPECT_GT(power / (pcm.size() / 4), 1e6);
}

TEST_F(MicrophoneFramerTest, ReadsOfAnySizeAreFramed) {
  // Sizes a server may hand over: not whole frames, larger than one, odd.
  const size_t sizes[] = {1000, 3000, 7, 5760, 1, 1919, 4000, 2};
  size_t total = 0;
  for (size_t size : sizes) {
    Push(size);
    total += size;
    // Frames whose bytes are all in and followed by more.
    EXPECT_EQ((total - 1) / kFrameBytes, m_sink.packets.size()) << "after " << total << " bytes";
  }
}

TEST_F(MicrophoneFramerTest, MutedFramesAreProcessedButNotSent) {
  const long before = m_double.counts().processed;
  for (int i = 0; i < 10; ++i) Push(kFrameBytes, true);
  EXPECT_EQ(9, m_double.counts().processed - before);
  EXPECT_EQ(0u, m_sink.packets.size());
  Push(kFrameBytes);
  EXPECT_EQ(1u, m_sink.packets.size());
}

TEST_F(MicrophoneFramerTest, ResetForgetsPendingBytesAndSetsTheEncoderUpAgain) {
  testing::LineSink lines;
  Push(kFrameBytes + 100);
  m_framer.Reset();
  EXPECT_EQ(0, m_framer.buffers());
  Push(kFrameBytes);
  EXPECT_EQ(1u, m_sink.packets.size());
  EXPECT_EQ(2, lines.Count("FramesPerPacket=1 BytesPerPacket=4 sampling rate=48000.000000 ChannelsPerFrame=2"));
}

TEST(MicrophoneFramerWithoutCodecTest, IgnoresBuffersAndRefusesEncoderFlags) {
  testing::NoSoundServer noServer;
  AudioProcessing hub(nullptr);
  MicrophoneFramer framer(&hub, nullptr);
  EXPECT_FALSE(framer.usable());
  EXPECT_FALSE(framer.SetDTX(true));
  EXPECT_FALSE(framer.SetCBR(true));
  std::vector<uint8_t> pcm(4 * kFrameBytes, 0);
  PacketSink sink;
  framer.Push(pcm.data(), pcm.size(), false, &sink);
  EXPECT_EQ(0, framer.buffers());
  EXPECT_TRUE(sink.packets.empty());
}

}  // namespace
}  // namespace vxrtc_client

// Opus packets through the receiver's jitter buffer and a remote audio
// track into the test speaker, which writes what it plays to a WAV file.
// Python's wave module reads the file; libopus decoding the packets in
// order is the reference.
#include <gtest/gtest.h>
#include <opus/opus.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_devices/opus_packet_decoder.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/media_devices/wav_speaker.h"
#include "testing/support/child_process.h"
#include "vxrtc/media/audio/audio_remote_track.h"
#include "vxrtc/media/tests/receive_test_doubles.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"
#include "vxrtc/network/rtp_rtcp/rtp_recv_buf_queue_audio.h"

namespace vxrtc {
namespace {

const uint32_t kSsrc = kRemoteAudioSsrcBase + 1;
const int kSamplesPerFrame = 480;
// Timestamps and sequence numbers both wrap during the stream.
const uint32_t kFirstTimestamp = 0xFFFFFFFFu - 480u * 40;
const uint16_t kFirstSequenceNumber = 65500;

// 10 ms stereo Opus packets of two tones.
std::vector<std::vector<uint8_t>> EncodeTone(int frames) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  EXPECT_EQ(OPUS_OK, error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int16_t> pcm(kSamplesPerFrame * 2);
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kSamplesPerFrame; ++i) {
      const double t = (f * kSamplesPerFrame + i) / 48000.0;
      pcm[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
      pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * t));
    }
    std::vector<uint8_t> packet(400);
    const int size = opus_encode(encoder, pcm.data(), kSamplesPerFrame, packet.data(), static_cast<int>(packet.size()));
    EXPECT_GT(size, 0);
    packet.resize(static_cast<size_t>(std::max(size, 0)));
    packets.push_back(packet);
  }
  opus_encoder_destroy(encoder);
  return packets;
}

class RemoteAudioPlayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vx_remote_audio_XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(nullptr, dir);
    dir_ = dir;
    vx_testing::WavSpeaker::Options options;
    options.path = dir_ + "/played.wav";
    options.keep_arrivals = true;
    speaker_.reset(new vx_testing::WavSpeaker(options));
    factory_.reset(new vx_testing::TestAudioFactory(speaker_.get()));
    ASSERT_TRUE(receiver_.Initialize(&inbound_, nullptr));
    ASSERT_TRUE(track_.Initailize(factory_.get(), &track_observer_, kSsrc, kAudioPayloadType));
    ASSERT_TRUE(track_.EnableTrack(true));
    ASSERT_TRUE(receiver_.RegisterRemoteTrack(&track_));
  }
  void TearDown() override {
    receiver_.Finalize();
    track_.Finalize();
    speaker_->Close();
    std::filesystem::remove_all(dir_);
  }

  // Sends the packets in `order` one every 10 ms, never more than a few
  // frames ahead of what the speaker took, so the track's queue stays short
  // whatever the machine's load. `played_before(k)`: frames the speaker must
  // have had before the k-th send.
  void Feed(const std::vector<std::vector<uint8_t>>& packets, const std::vector<int>& order,
            const std::function<size_t(size_t)>& played_before) {
    for (size_t k = 0; k < order.size(); ++k) {
      ASSERT_TRUE(speaker_->WaitForFrames(played_before(k), 60000)) << "send " << k;
      const int index = order[k];
      test::RtpStreamBuilder stream(kSsrc, kAudioPayloadType, static_cast<uint16_t>(kFirstSequenceNumber + index));
      const test::RtpTestPacket packet = stream.Audio(packets[index], kFirstTimestamp + 480u * index, true);
      ASSERT_TRUE(receiver_.OnRtpPacket(packet.bytes.data(), static_cast<unsigned>(packet.bytes.size()),
                                        packet.attribute));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // What libopus makes of these packets in this order, as WAV data bytes.
  std::string ReferencePcm(const std::vector<std::vector<uint8_t>>& packets, const std::vector<int>& played) {
    vx_testing::OpusPacketDecoder decoder;
    std::string bytes;
    for (int index : played) {
      std::vector<int16_t> pcm;
      EXPECT_TRUE(decoder.Decode(packets[index].data(), static_cast<uint32_t>(packets[index].size()), &pcm));
      for (int16_t sample : pcm) {
        bytes.push_back(static_cast<char>(sample & 0xFF));
        bytes.push_back(static_cast<char>((sample >> 8) & 0xFF));
      }
    }
    return bytes;
  }

  // "channels rate width frames equal" as Python's wave module reads the file.
  std::string CheckWav(const std::string& reference) {
    const std::string reference_path = dir_ + "/reference.pcm";
    std::ofstream(reference_path, std::ios::binary).write(reference.data(), static_cast<std::streamsize>(reference.size()));
    const std::string script =
        "import sys, wave\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "data = w.readframes(w.getnframes())\n"
        "ref = open(sys.argv[2], 'rb').read()\n"
        "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(), data == ref)\n";
    return vx_testing::RunWithInput({vx_testing::PythonPath(), "-c", script, dir_ + "/played.wav", reference_path}, "");
  }

  std::string dir_;
  test::RecordingInboundObserver inbound_;
  test::RecordingAudioTrackObserver track_observer_;
  std::unique_ptr<vx_testing::WavSpeaker> speaker_;
  std::unique_ptr<vx_testing::TestAudioFactory> factory_;
  AudioRemoteTrack track_;
  RtpRtcpReceiverImp receiver_;
};

TEST_F(RemoteAudioPlayoutTest, ReorderedPacketsPlayInOrderForTheInputsDuration) {
  const int kFrames = 200;
  const std::vector<std::vector<uint8_t>> packets = EncodeTone(kFrames);
  // After the first group (the stream starts with its first packet), in
  // each group of four one packet is three places late or three early.
  std::vector<int> order = {0, 1, 2, 3};
  for (int base = 4; base < kFrames; base += 4) {
    const bool late = (base / 4) % 2 == 0;
    const int pattern[2][4] = {{1, 2, 3, 0}, {3, 0, 1, 2}};
    for (int i : pattern[late ? 0 : 1]) order.push_back(base + i);
  }
  Feed(packets, order, [](size_t k) { return k >= 8 ? (k - 8) / 4 * 4 : 0; });
  ASSERT_TRUE(speaker_->WaitForFrames(kFrames, 60000));
  track_.Finalize();
  speaker_->Close();

  std::vector<int> in_order(kFrames);
  for (int i = 0; i < kFrames; ++i) in_order[i] = i;
  EXPECT_EQ("2 48000 2 " + std::to_string(kFrames * kSamplesPerFrame) + " True\n", CheckWav(ReferencePcm(packets, in_order)));
  EXPECT_EQ(0, track_observer_.Read(track_observer_.dropped));
  EXPECT_EQ(0u, inbound_.TotalLost());
  std::printf("%d reordered packets played as %.2f s of audio\n", kFrames,
              speaker_->written_samples() / 48000.0);
}

TEST_F(RemoteAudioPlayoutTest, AMissingPacketStallsForTheHoldTime) {
  const int kFrames = 150;
  const int kMissing = 60;
  const std::vector<std::vector<uint8_t>> packets = EncodeTone(kFrames);
  std::vector<int> order;
  for (int i = 0; i < kFrames; ++i) {
    if (i != kMissing) order.push_back(i);
  }
  // Up to eight frames ahead of the speaker: the frames after the gap wait
  // in the jitter buffer meanwhile.
  Feed(packets, order, [](size_t k) { return k >= 8 ? k - 8 : 0; });
  ASSERT_TRUE(speaker_->WaitForFrames(kFrames - 1, 60000));
  const std::vector<int64_t> arrivals = speaker_->arrivals();
  const int64_t stall = arrivals[kMissing] - arrivals[kMissing - 1];
  EXPECT_GE(stall, static_cast<int64_t>(RtpRecvBufQueueAudio::kHoldMs));
  EXPECT_LT(stall, static_cast<int64_t>(RtpRecvBufQueueAudio::kHoldMs) + 60000);  // a hang guard
  EXPECT_EQ(std::vector<uint32_t>{1}, inbound_.Get(inbound_.lost));
  EXPECT_EQ(0, track_observer_.Read(track_observer_.dropped));
  track_.Finalize();
  speaker_->Close();
  EXPECT_EQ("2 48000 2 " + std::to_string((kFrames - 1) * kSamplesPerFrame) + " True\n", CheckWav(ReferencePcm(packets, order)));
  std::printf("stall at the missing packet: %lld ms (hold time %u ms)\n", static_cast<long long>(stall),
              RtpRecvBufQueueAudio::kHoldMs);
}

}  // namespace
}  // namespace vxrtc

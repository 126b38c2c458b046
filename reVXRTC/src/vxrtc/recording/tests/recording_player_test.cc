// A capture made by the packet recorder from an H.264 clip and Opus audio
// plays back through the player into the test renderer and speaker.
#include <opus/opus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cmath>
#include <thread>

#include "gtest/gtest.h"
#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/media_devices/wav_speaker.h"
#include "testing/support/child_process.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vx_utility/fileutils.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/recording/recording_player_imp.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace {

constexpr int kClipFrames = 30;
constexpr int kFrameMs = 66;
constexpr int kAudioMs = 10;
constexpr int kWaitMs = 60000;

std::vector<std::vector<uint8_t>> OpusTone(int packets) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  EXPECT_EQ(OPUS_OK, error);
  std::vector<std::vector<uint8_t>> out;
  std::vector<int16_t> pcm(480 * 2);
  for (int p = 0; p < packets; ++p) {
    for (int i = 0; i < 480; ++i) {
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (p * 480 + i) / 48000.0));
    }
    std::vector<uint8_t> packet(400);
    const int size = opus_encode(encoder, pcm.data(), 480, packet.data(), static_cast<int>(packet.size()));
    packet.resize(static_cast<size_t>(std::max(size, 0)));
    out.push_back(packet);
  }
  opus_encoder_destroy(encoder);
  return out;
}

// Lines ffmpeg prints for the capture's video stream: one framemd5 line per
// decoded frame, and any error it meets.
std::vector<std::string> DecodeCaptureVideo(const std::string& folder) {
  const std::string command =
      test::RecordingScriptCommand("capture_h264.py", folder + kRtpPacketRecordFileName + " " +
                                                          std::to_string(kRemoteVideoSsrcBase) + " " + folder +
                                                          "video.h264") +
      " && /usr/bin/ffmpeg -v error -f h264 -i " + folder + "video.h264 -f framemd5 -";
  std::vector<std::string> lines;
  for (const std::string& line : test::RunCommand(command)) {
    if (line[0] != '#') lines.push_back(line);
  }
  return lines;
}

class RecordingPlayerTest : public ::testing::Test {
 protected:
  // Records the clip's video (remote video 0) and a tone (remote audio 0)
  // through the recorder at their real pace.
  void RecordCapture() {
    const std::string clip_path = folder_.path() + "clip.h264";
    vx_testing::RunWithInput({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
                              "-frames:v", std::to_string(kClipFrames), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                              "-bf", "0", "-x264-params", "keyint=15:min-keyint=15:scenecut=0", "-f", "h264",
                              clip_path},
                             "");
    const std::vector<uint8_t> clip = test::ReadFile(clip_path);
    ASSERT_FALSE(clip.empty()) << "ffmpeg with libx264 made no clip";
    const auto units = test::AccessUnits(clip.data(), clip.size());
    ASSERT_EQ(units.size(), static_cast<size_t>(kClipFrames));
    const auto tone = OpusTone(kClipFrames * kFrameMs / kAudioMs + 1);

    NetworkPacketRecorderImp recorder;
    ASSERT_TRUE(recorder.Initialize(folder_.path()));
    recorder.EnableRtpRtcpRecording(true);
    test::RtpStreamBuilder video(kRemoteVideoSsrcBase, kVideoPayloadType, 100);
    test::RtpStreamBuilder audio(kRemoteAudioSsrcBase, kAudioPayloadType, 200);
    const auto start = std::chrono::steady_clock::now();
    int next_frame = 0;
    for (size_t k = 0; k < tone.size(); ++k) {
      const int now_ms = static_cast<int>(k) * kAudioMs;
      std::this_thread::sleep_until(start + std::chrono::milliseconds(now_ms));
      const auto bytes = test::WireBytes(audio.Audio(tone[k], static_cast<uint32_t>(k * 480), true));
      recorder.OnRtpPacket(bytes.data(), static_cast<unsigned>(bytes.size()));
      for (; next_frame < kClipFrames && next_frame * kFrameMs <= now_ms; ++next_frame) {
        for (const auto& packet : video.Video(clip.data(), units[next_frame], 6000u * next_frame, 900)) {
          const auto video_bytes = test::WireBytes(packet);
          recorder.OnRtpPacket(video_bytes.data(), static_cast<unsigned>(video_bytes.size()));
        }
      }
    }
    ASSERT_EQ(next_frame, kClipFrames);
    // Finalize discards what is still queued: wait for the writer first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    size_t last = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const size_t now = vx_utility::GetFileSize(folder_.path() + kRtpPacketRecordFileName);
      if (now == last && now > 0) break;
      last = now;
    }
    ASSERT_EQ(recorder.dropped_packets(), 0u);
    recorder.Finalize();
  }

  void StartPlayer() {
    ASSERT_TRUE(player_.InitializePlayer(&video_factory_, &audio_factory_, nullptr));
    ASSERT_TRUE(player_.SetMaximumMediaChannel(1, 1));
    ASSERT_TRUE(player_.SetRecordingFolder(folder_.path().c_str()));
    ASSERT_TRUE(player_.Play());
  }

  test::CaptureFolder folder_;
  vx_testing::RecordingRenderer renderer_;
  vx_testing::WavSpeaker speaker_{vx_testing::WavSpeaker::Options()};
  vx_testing::TestVideoFactory video_factory_{nullptr, &renderer_};
  vx_testing::TestAudioFactory audio_factory_{&speaker_};
  RecordingPlayerImp player_;
};

TEST_F(RecordingPlayerTest, ReplaysACaptureIntoRendererAndSpeaker) {
  RecordCapture();
  const auto decoded = DecodeCaptureVideo(folder_.path());
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kClipFrames)) << (decoded.empty() ? "" : decoded.back());
  for (const std::string& line : decoded) EXPECT_EQ(line.rfind("0,", 0), 0u) << line;
  StartPlayer();
  ASSERT_TRUE(renderer_.WaitForFrames(kClipFrames, kWaitMs));
  ASSERT_TRUE(speaker_.WaitForFrames(1, kWaitMs));
  int shown = 0;
  for (const auto& frame : renderer_.frames()) {
    if (!frame.black && frame.width == 320 && frame.height == 240) ++shown;
  }
  EXPECT_EQ(shown, kClipFrames);
  player_.FinalizePlayer();
  // What the speaker's arrivals look like against the 10 ms the tone was
  // recorded at (load dependent: printed, not judged).
  const auto arrivals = speaker_.arrivals();
  int64_t worst = 0;
  for (size_t k = 1; k < arrivals.size(); ++k) {
    worst = std::max<int64_t>(worst, std::llabs(arrivals[k] - arrivals[0] - static_cast<int64_t>(k) * kAudioMs));
  }
  std::printf("speaker: %zu frames, largest deviation from the recorded offsets %lld ms\n", arrivals.size(),
              static_cast<long long>(worst));
}

TEST_F(RecordingPlayerTest, FinalizeDuringPlaybackStopsEverything) {
  RecordCapture();
  StartPlayer();
  ASSERT_TRUE(renderer_.WaitForFrames(3, kWaitMs));
  EXPECT_TRUE(player_.FinalizePlayer());
  EXPECT_FALSE(player_.Play());
  // The player can be set up again; its earlier tracks stay finalized, so
  // only the new file source runs.
  StartPlayer();
  EXPECT_TRUE(player_.Pause());
  EXPECT_TRUE(player_.FinalizePlayer());
}

TEST(RecordingPlayerCallsTest, RefusalsAndChannels) {
  vx_testing::TestVideoFactory video_factory;
  vx_testing::TestAudioFactory audio_factory;
  RecordingPlayerImp player;
  int64_t value = 7;
  EXPECT_FALSE(player.Play());
  EXPECT_FALSE(player.SetMaximumMediaChannel(1, 1));
  EXPECT_FALSE(player.InitializePlayer(nullptr, &audio_factory, nullptr));
  EXPECT_FALSE(player.InitializePlayer(&video_factory, nullptr, nullptr));
  ASSERT_TRUE(player.InitializePlayer(&video_factory, &audio_factory, nullptr));
  EXPECT_FALSE(player.InitializePlayer(&video_factory, &audio_factory, nullptr));
  EXPECT_FALSE(player.Play());  // no folder yet
  EXPECT_FALSE(player.Seek(0));
  EXPECT_FALSE(player.GetDuration(&value));
  EXPECT_FALSE(player.GetCurrentClock(&value));
  EXPECT_FALSE(player.EnableLoop(true));
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(player.SetMaximumMediaChannel(2, 3));
  EXPECT_TRUE(player.SetMaximumMediaChannel(1, 1));
  EXPECT_TRUE(player.EnableLocalWebcamChannel(true));
  EXPECT_TRUE(player.EnableLocalWebcamChannel(false));
  EXPECT_TRUE(player.EnableLocalDesktopChannel(true));
  EXPECT_TRUE(player.EnableLocalMicrophoneChannel(true));
  EXPECT_TRUE(player.FinalizePlayer());
  EXPECT_FALSE(player.Stop());

  RecordingPlayer* created = nullptr;
  EXPECT_FALSE(CreateRecordingPlayerImp(nullptr));
  ASSERT_TRUE(CreateRecordingPlayerImp(&created));
  EXPECT_FALSE(ReleaseRecordingPlayerImp(nullptr));
  EXPECT_TRUE(ReleaseRecordingPlayerImp(created));
}

}  // namespace
}  // namespace vxrtc

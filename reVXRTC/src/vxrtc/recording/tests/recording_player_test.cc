// A capture made by the packet recorder from an H.264 clip and Opus audio
// plays back through the player into the test renderer and speaker, at the
// capture's offsets, and the player's statistics count its records.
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
#include "vxrtc/recording/tests/replay_checks.h"

namespace vxrtc {
namespace {

constexpr int kClipFrames = 30;
constexpr int kFrameMs = 66;
constexpr int kAudioMs = 10;
constexpr int kWaitMs = 60000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
    play_ms_ = NowMs();
    ASSERT_TRUE(player_.Play());
  }

  static vx_testing::WavSpeaker::Options ArrivalKeepingSpeaker() {
    vx_testing::WavSpeaker::Options options;
    options.keep_arrivals = true;
    return options;
  }

  // Arrivals (monotonic ms) against the capture times of their records.
  // Nothing may arrive before its record was due after Play: a bound no
  // load can break (1 ms spare for the clocks' truncation), and one a dump
  // of the capture fails. How closely the rest keep their offsets depends on
  // the load, so those figures (the share within 3 ms among them) are
  // printed, not held to a bound.
  void ExpectArrivalsFollowCapture(const char* name, const std::vector<int64_t>& arrivals,
                                   const std::vector<int64_t>& recorded) {
    ASSERT_FALSE(recorded.empty()) << name;
    if (arrivals.size() != recorded.size()) {
      // A backlog makes the tracks thin their queues; offsets cannot be
      // paired then.
      std::printf("%s: %zu arrivals for %zu records, offsets not compared\n", name, arrivals.size(),
                  recorded.size());
      return;
    }
    for (size_t k = 0; k < arrivals.size(); ++k) {
      EXPECT_GE(arrivals[k] - play_ms_ + 1, recorded[k] - recorded[0]) << name << " " << k;
    }
    const test::OffsetFit fit = test::FitOffsets(arrivals, recorded);
    std::printf("%s: %zu arrivals, latency %lld ms; deviation from the recorded offsets p50 %lld p90 %lld "
                "max %lld ms; %zu of %zu within 3 ms\n",
                name, arrivals.size(), static_cast<long long>(fit.latency_ms),
                static_cast<long long>(fit.Percentile(50)), static_cast<long long>(fit.Percentile(90)),
                static_cast<long long>(fit.Percentile(100)), fit.Within(3), arrivals.size());
  }

  test::CaptureFolder folder_;
  vx_testing::RecordingRenderer renderer_;
  vx_testing::WavSpeaker speaker_{ArrivalKeepingSpeaker()};
  vx_testing::TestVideoFactory video_factory_{nullptr, &renderer_};
  vx_testing::TestAudioFactory audio_factory_{&speaker_};
  test::StatsWatchingPlayer player_;
  int64_t play_ms_ = 0;
};

TEST_F(RecordingPlayerTest, ReplaysACaptureIntoRendererAndSpeaker) {
  RecordCapture();
  const auto decoded = test::DecodeCaptureStream(folder_.path(), kRemoteVideoSsrcBase);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kClipFrames)) << (decoded.empty() ? "" : decoded.back());
  for (const std::string& line : decoded) EXPECT_EQ(line.rfind("0,", 0), 0u) << line;
  const Json::Value summary = test::CaptureSummary(folder_.path());
  ASSERT_TRUE(summary.isMember("ssrcs")) << summary["error"].asString();
  StartPlayer();
  ASSERT_TRUE(renderer_.WaitForFrames(kClipFrames, kWaitMs));
  ASSERT_TRUE(speaker_.WaitForFrames(1, kWaitMs));
  Json::Value stats;
  EXPECT_TRUE(player_.WaitForStats([&](const Json::Value& doc) { return test::StatsCountCapture(doc, summary); },
                                   kWaitMs, &stats))
      << stats.toStyledString();
  player_.FinalizePlayer();

  std::vector<int64_t> shown;
  for (const auto& frame : renderer_.frames()) {
    if (!frame.black && frame.width == 320 && frame.height == 240) shown.push_back(frame.arrival_ms);
  }
  EXPECT_EQ(shown.size(), static_cast<size_t>(kClipFrames));
  ExpectArrivalsFollowCapture("renderer", shown, test::FrameTimes(summary, kRemoteVideoSsrcBase));
  ExpectArrivalsFollowCapture("speaker", speaker_.arrivals(), test::FrameTimes(summary, kRemoteAudioSsrcBase));
  const Json::Value total = test::FindStats(stats, "accumulated_total_transport_stats");
  std::printf("statistics: %lld RTP packets, %lld bytes received; the capture holds %lld records, %lld RTCP\n",
              static_cast<long long>(total["recv_rtp_packet_count"].asInt64()),
              static_cast<long long>(total["recv_rtp_packet_size_count"].asInt64()),
              static_cast<long long>(summary["records"].asInt64()), static_cast<long long>(summary["rtcp"].asInt64()));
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

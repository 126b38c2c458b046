// A whole-engine capture: the conductor, with packet recording switched on,
// receives an x264 clip from the relay test peer; the capture decodes with
// ffmpeg and replays through the recording player, whose statistics count
// every record and whose decoder is handed access units ffmpeg decodes to
// the clip's own frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_devices/ffmpeg_h264_decoder.h"
#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/test_device_factories.h"
#include "vxrtc/api/tests/conductor_test_support.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/media/video/black_frame.h"
#include "vxrtc/recording/tests/replay_checks.h"

namespace vxrtc {
namespace {

constexpr int kClipFrames = 30;
constexpr int kFrameMs = 66;
constexpr int kWaitMs = 60000;

// The test decoder, writing every access unit it is given (the engine's
// black frame aside) to an Annex-B file first.
class DumpingDecoder : public vx_testing::FfmpegH264Decoder {
 public:
  explicit DumpingDecoder(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}
  ~DumpingDecoder() override {
    if (file_) std::fclose(file_);
  }
  int32_t Decode(const EncodedImage* image, bool missing_frames, const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* info, int64_t render_time_ms) override {
    const bool black = image && image->_length == sizeof kBlackFrame &&
                       std::memcmp(image->_buffer, kBlackFrame, sizeof kBlackFrame) == 0;
    if (image && !black && file_) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::fwrite(image->_buffer, 1, image->_length, file_);
      std::fflush(file_);
    }
    return FfmpegH264Decoder::Decode(image, missing_frames, fragmentation, info, render_time_ms);
  }

 private:
  std::mutex mutex_;
  FILE* file_;
};

bool PollUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True when `part` appears in `whole` in the same order (gaps allowed).
bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t next = 0;
  for (const std::string& item : part) {
    while (next < whole.size() && whole[next] != item) ++next;
    if (next == whole.size()) return false;
    ++next;
  }
  return true;
}

class ConductorPacketRecordTest : public test::ConductorRelayTestBase {
 protected:
  ConductorPacketRecordTest() : ConductorRelayTestBase(std::vector<uint8_t>(32, 0x5a)) {}

  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    clip_path_ = folder_.path() + "clip.h264";
    test::RunWithInput({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
                        "-frames:v", std::to_string(kClipFrames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-bf",
                        "0", "-x264-params", "keyint=15:min-keyint=15:scenecut=0", "-f", "h264", clip_path_},
                       "");
    clip_ = test::ReadFile(clip_path_);
    ASSERT_FALSE(clip_.empty()) << "ffmpeg with libx264 made no clip";
    source_md5s_ = test::Md5s(test::DecodeH264(clip_path_));
    ASSERT_EQ(source_md5s_.size(), static_cast<size_t>(kClipFrames));
  }

  int MediaReports() {
    int count = 0;
    for (const std::string& entry : observer_.entries()) count += entry == "media";
    return count;
  }

  // The relay sends the clip as remote video 0, one frame per period;
  // returns the number of packets sent.
  int SendClip() {
    test::RtpStreamBuilder stream(kRemoteVideoSsrcBase, kVideoPayloadType, 100);
    const auto units = test::AccessUnits(clip_.data(), clip_.size());
    EXPECT_EQ(units.size(), static_cast<size_t>(kClipFrames));
    int sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t f = 0; f < units.size(); ++f) {
      std::vector<std::vector<uint8_t>> packets;
      for (const test::RtpTestPacket& packet : stream.Video(clip_.data(), units[f], 6000u * f, 900)) {
        packets.push_back(test::WireBytes(packet));
      }
      sent += static_cast<int>(packets.size());
      const std::string path = folder_.path() + "frame" + std::to_string(f) + ".rtps";
      EXPECT_TRUE(test::WriteRtpFile(path, packets)) << f;
      // The clip's own pace, so the capture holds a real-time stream.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(kFrameMs * f));
      EXPECT_TRUE(test::RelayControl(control_port_, "rtp_file 0 " + path)) << f;
    }
    return sent;
  }

  // Polls the capture (bounded) until it holds `packets` video packets.
  Json::Value WaitForCapture(int packets) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    Json::Value summary;
    while (std::chrono::steady_clock::now() < deadline) {
      summary = test::CaptureSummary(folder_.path());
      if (summary["ssrcs"][std::to_string(kRemoteVideoSsrcBase)]["packets"].asInt() >= packets) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return summary;
  }

  test::CaptureFolder folder_;
  std::string clip_path_;
  std::vector<uint8_t> clip_;
  std::vector<std::string> source_md5s_;
};

TEST_F(ConductorPacketRecordTest, CaptureOfReceivedVideoDecodesAndReplaysThroughThePlayer) {
  EXPECT_FALSE(conductor_.EnablePacketRecording(true));  // not initialised
  ASSERT_NO_FATAL_FAILURE(ConnectToFullRelay(false, folder_.path().c_str()));
  ASSERT_TRUE(conductor_.EnablePacketRecording(true));
  // The task thread runs tasks in order: the second media report comes
  // after recording was switched on.
  ASSERT_TRUE(conductor_.ChangeDeviceState(nullptr, 0));
  ASSERT_TRUE(PollUntil([&] { return MediaReports() == 2; }, kWaitMs));
  EXPECT_NE(sink_.text().find("is_enabled  = 1"), std::string::npos);

  const int sent = SendClip();
  const Json::Value written = WaitForCapture(sent);
  ASSERT_EQ(written["ssrcs"][std::to_string(kRemoteVideoSsrcBase)]["packets"].asInt(), sent)
      << written.toStyledString();
  ASSERT_TRUE(conductor_.EnablePacketRecording(false));
  ASSERT_TRUE(conductor_.FinalizePeerConnection());
  EXPECT_NE(sink_.text().find("after packet_recorder_.Finalize"), std::string::npos);
  // The capture as it was closed is what the replay must account for.
  const Json::Value summary = test::CaptureSummary(folder_.path());
  ASSERT_TRUE(summary.isMember("ssrcs")) << summary["error"].asString();

  // The captured stream is the clip, frame for frame, without a decode error.
  const std::vector<std::string> captured = test::DecodeCaptureStream(folder_.path(), kRemoteVideoSsrcBase);
  for (const std::string& line : captured) EXPECT_EQ(line.rfind("0,", 0), 0u) << line;
  EXPECT_EQ(test::Md5s(captured), source_md5s_);

  // Replay.
  const std::string replayed_path = folder_.path() + "replayed.h264";
  DumpingDecoder decoder(replayed_path);
  vx_testing::RecordingRenderer renderer;
  vx_testing::TestVideoFactory video_factory(&decoder, &renderer);
  vx_testing::TestAudioFactory audio_factory;
  test::StatsWatchingPlayer player;
  ASSERT_TRUE(player.InitializePlayer(&video_factory, &audio_factory, nullptr));
  ASSERT_TRUE(player.SetMaximumMediaChannel(1, 1));
  ASSERT_TRUE(player.SetRecordingFolder(folder_.path().c_str()));
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(renderer.WaitForFrames(1, kWaitMs));
  Json::Value stats;
  EXPECT_TRUE(player.WaitForStats([&](const Json::Value& doc) { return test::StatsCountCapture(doc, summary); },
                                  kWaitMs, &stats))
      << stats.toStyledString();
  ASSERT_TRUE(player.FinalizePlayer());

  // What the player's track handed its decoder decodes cleanly, to frames
  // of the clip in their order (a loaded machine may make the track skip
  // some, never alter one).
  const std::vector<std::string> replayed = test::DecodeH264(replayed_path);
  ASSERT_FALSE(replayed.empty());
  for (const std::string& line : replayed) EXPECT_EQ(line.rfind("0,", 0), 0u) << line;
  EXPECT_TRUE(IsSubsequence(test::Md5s(replayed), source_md5s_));
  const Json::Value total = test::FindStats(stats, "accumulated_total_transport_stats");
  std::printf("capture: %lld records (%d sent by the relay), %lld RTCP; replay: %zu of %d frames decoded by ffmpeg, "
              "statistics counted %lld RTP packets\n",
              static_cast<long long>(summary["records"].asInt64()), sent,
              static_cast<long long>(summary["rtcp"].asInt64()), replayed.size(), kClipFrames,
              static_cast<long long>(total["recv_rtp_packet_count"].asInt64()));
}

}  // namespace
}  // namespace vxrtc

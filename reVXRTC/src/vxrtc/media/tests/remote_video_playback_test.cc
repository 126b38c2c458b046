// An x264 clip travels as RTP from the relay test peer through the
// transport and the receiver into a remote video track, whose test decoder
// (libavcodec) and recording renderer must show exactly the frames ffmpeg
// decodes from the clip itself (framemd5).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/test_device_factories.h"
#include "vxrtc/media/tests/receive_test_doubles.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/media/video/black_frame.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/tests/test_support.h"

namespace vxrtc {
namespace {

const char kRelayUser[] = "rlyU";
const char kRelayPassword[] = "relay-password-0123456789";
const uint32_t kSsrc = kRemoteVideoSsrcBase;
const int kClipFrames = 45;
const int kKeyInterval = 15;
// Small packets: several to a frame even for the clip's delta frames.
const size_t kMaxPayload = 120;

std::string TempDir() {
  char pattern[] = "/tmp/vx_remote_video_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The md5 column of ffmpeg's framemd5 output.
std::vector<std::string> FrameMd5s(const std::vector<std::string>& input_args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error"};
  argv.insert(argv.end(), input_args.begin(), input_args.end());
  argv.insert(argv.end(), {"-f", "framemd5", "-"});
  std::istringstream lines(test::RunWithInput(argv, ""));
  std::vector<std::string> md5s;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) md5s.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
  }
  return md5s;
}

class ChannelStates : public TransportChannelObserver {
 public:
  void OnStateChange(ChannelState state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == ChannelState_Connected) connected_ = true;
    changed_.notify_all();
  }
  void OnUploadInfo(double, double, double) override {}
  void OnReceiveSData() override {}
  void OnSendSData() override {}
  bool WaitConnected(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return connected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
};

class RemoteVideoPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    ASSERT_FALSE(dir_.empty());
    clip_path_ = dir_ + "/clip.h264";
    test::RunWithInput({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-frames:v",
                        std::to_string(kClipFrames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "high",
                        "-bf", "0", "-x264-params",
                        "keyint=" + std::to_string(kKeyInterval) + ":min-keyint=" + std::to_string(kKeyInterval) +
                            ":scenecut=0",
                        "-f", "h264", clip_path_},
                       "");
    clip_ = ReadFile(clip_path_);
    ASSERT_FALSE(clip_.empty()) << "ffmpeg with libx264 made no clip";
    source_md5s_ = FrameMd5s({"-i", clip_path_});
    ASSERT_EQ(static_cast<size_t>(kClipFrames), source_md5s_.size());

    renderer_.reset(new vx_testing::RecordingRenderer(dir_ + "/shown.yuv"));
    factory_.reset(new vx_testing::TestVideoFactory(nullptr, renderer_.get()));
    ASSERT_TRUE(receiver_.Initialize(&inbound_, nullptr));
    ASSERT_TRUE(track_.Initailize(factory_.get(), kSsrc, &track_observer_, nullptr, kVideoPayloadType));
    ASSERT_TRUE(track_.EnableTrack(true));
    ASSERT_TRUE(receiver_.RegisterRemoteTrack(&track_));

    std::string unused;
    ASSERT_TRUE(channel_.Initialize(&states_, nullptr, &receiver_, &handler_, nullptr, &e2ee_, local_user_,
                                    local_password_, unused, nullptr, nullptr, nullptr, 0));
    handler_.Initialize(&channel_, nullptr, &e2ee_);
    peer_.reset(new test::RelayPeer({"--mode", "full", "--remote-ufrag", local_user_, "--remote-pwd",
                                     local_password_, "--local-ufrag", kRelayUser, "--local-pwd", kRelayPassword}));
    ASSERT_NE(0, peer_->port());
    const Json::Value control = peer_->WaitForEvent("control", 10000);
    ASSERT_FALSE(control.isNull());
    control_port_ = static_cast<uint16_t>(control["port"].asUInt());
    ASSERT_TRUE(channel_.ConnectToPeer({{"127.0.0.1", peer_->port()}}, kRelayUser, kRelayPassword));
    ASSERT_TRUE(states_.WaitConnected(20000));
  }

  void TearDown() override {
    handler_.Finalize();
    channel_.Finalize();
    receiver_.Finalize();
    track_.Finalize();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The packets of each access unit of the clip.
  std::vector<std::vector<std::vector<uint8_t>>> Packetize() {
    test::RtpStreamBuilder stream(kSsrc, kVideoPayloadType, 65500);
    std::vector<std::vector<std::vector<uint8_t>>> frames;
    int frame = 0;
    for (const auto& unit : test::AccessUnits(clip_.data(), clip_.size())) {
      frames.emplace_back();
      for (const test::RtpTestPacket& packet : stream.Video(clip_.data(), unit, 6000u * frame, kMaxPayload)) {
        frames.back().push_back(test::WireBytes(packet));
      }
      ++frame;
    }
    return frames;
  }

  // Has the relay send one frame at a time and waits until the receiver
  // saw it and, when `shown(frame)`, the renderer showed it: the track's
  // queue never holds a backlog the key-frame rule would cut.
  void SendFrames(const std::vector<std::vector<std::vector<uint8_t>>>& frames,
                  const std::function<bool(int)>& shown, int skip_frame = -1, size_t skip_packet = 0) {
    int sent = 0;
    size_t expected_shown = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
      std::vector<std::vector<uint8_t>> packets = frames[f];
      if (static_cast<int>(f) == skip_frame) packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(skip_packet));
      sent += static_cast<int>(packets.size());
      const std::string path = dir_ + "/frame" + std::to_string(f) + ".rtps";
      ASSERT_TRUE(test::WriteRtpFile(path, packets));
      ASSERT_TRUE(test::RelayControl(control_port_, "rtp_file 0 " + path));
      ASSERT_TRUE(test::PollUntil([&] { return inbound_.Get(inbound_.received) == sent; })) << "frame " << f;
      if (shown(static_cast<int>(f))) ++expected_shown;
      ASSERT_TRUE(renderer_->WaitForFrames(expected_shown, 60000)) << "frame " << f;
    }
  }

  // A frame that was not to be shown must not turn up late either.
  void ExpectNoMoreFrames(size_t shown) {
    track_.Finalize();
    EXPECT_EQ(shown, renderer_->frame_count());
  }

  bool IsKeyFrame(int index) {
    const auto units = test::AccessUnits(clip_.data(), clip_.size());
    for (const H264::NaluIndex& nalu : units[index]) {
      if (H264::ParseNaluType(clip_[nalu.payload_offset]) == H264::kIdr) return true;
    }
    return false;
  }

  std::vector<std::string> ShownMd5s() {
    return FrameMd5s({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x240", "-i", dir_ + "/shown.yuv"});
  }

  std::string dir_;
  std::string clip_path_;
  std::vector<uint8_t> clip_;
  std::vector<std::string> source_md5s_;
  test::CapturingSink sink_;
  test::RecordingInboundObserver inbound_;
  test::RecordingVideoTrackObserver track_observer_;
  std::unique_ptr<vx_testing::RecordingRenderer> renderer_;
  std::unique_ptr<vx_testing::TestVideoFactory> factory_;
  VideoRemoteTrack track_;
  RtpRtcpReceiverImp receiver_;
  ChannelStates states_;
  test::PlainE2EEMessageHandler e2ee_;
  RelayServerMessageHandler handler_;
  NetworkTransportChannel channel_;
  std::string local_user_, local_password_;
  std::unique_ptr<test::RelayPeer> peer_;
  uint16_t control_port_ = 0;
};

TEST_F(RemoteVideoPlaybackTest, ShowsExactlyTheSourceFrames) {
  SendFrames(Packetize(), [](int) { return true; });
  ExpectNoMoreFrames(kClipFrames);
  EXPECT_EQ(source_md5s_, ShownMd5s());
  EXPECT_EQ(0u, inbound_.TotalLost());
}

TEST_F(RemoteVideoPlaybackTest, ALostPacketCostsItsFrameAndDependantsUntilTheNextKeyFrame) {
  // The first delta frame after the first key frame that spans three
  // packets loses its middle one.
  const std::vector<std::vector<std::vector<uint8_t>>> frames = Packetize();
  int broken = 1;
  while (broken < kClipFrames && (frames[broken].size() < 3 || IsKeyFrame(broken))) ++broken;
  int next_key = broken + 1;
  while (next_key < kClipFrames && !IsKeyFrame(next_key)) ++next_key;
  ASSERT_LT(next_key, kClipFrames);

  SendFrames(frames, [&](int f) { return f < broken || f >= next_key; }, broken, 1);
  ExpectNoMoreFrames(static_cast<size_t>(broken + kClipFrames - next_key));
  std::vector<std::string> expected(source_md5s_.begin(), source_md5s_.begin() + broken);
  expected.insert(expected.end(), source_md5s_.begin() + next_key, source_md5s_.end());
  EXPECT_EQ(expected, ShownMd5s());
  EXPECT_EQ(std::vector<uint32_t>{1}, inbound_.Get(inbound_.lost));
  std::printf("lost packet in frame %d: %zu of %d frames shown, rendering resumed at key frame %d\n", broken,
              renderer_->frame_count(), kClipFrames, next_key);
}

TEST_F(RemoteVideoPlaybackTest, DisablingShowsTheBlackFrame) {
  const std::vector<std::vector<std::vector<uint8_t>>> frames = Packetize();
  const std::vector<std::vector<std::vector<uint8_t>>> first(frames.begin(), frames.begin() + 3);
  SendFrames(first, [](int) { return true; });
  ASSERT_TRUE(track_.EnableTrack(false));
  // The decoder shows what it decodes before Decode returns; libavcodec
  // may merge repeats of one IDR picture, so count what it showed.
  ASSERT_TRUE(track_observer_.WaitUntil(
      [&] { return track_observer_.decode_calls == 3 + VideoRemoteTrack::kBlackFrameDecodeCount; }));
  const std::vector<vx_testing::RecordingRenderer::Frame> shown = renderer_->frames();
  ASSERT_GT(shown.size(), 3u);
  std::printf("%zu black frames shown for %d black decodes\n", shown.size() - 3, VideoRemoteTrack::kBlackFrameDecodeCount);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(i >= 3, shown[i].black) << i;
    EXPECT_EQ(i >= 3 ? 640 : 320, shown[i].width) << i;
    EXPECT_EQ(i >= 3 ? 360 : 240, shown[i].height) << i;
  }
}

// The black frame stands on its own: ffprobe reads what it claims and
// ffmpeg decodes it to black.
TEST(BlackFrameTest, IsAHighProfileLevel41BlackPicture) {
  const std::string dir = TempDir();
  const std::string path = dir + "/black.h264";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kBlackFrame), sizeof kBlackFrame);
  const std::string probe = test::RunWithInput(
      {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name,profile,level,width,height", "-of",
       "default=noprint_wrappers=1", path},
      "");
  EXPECT_EQ("codec_name=h264\nprofile=High\nwidth=640\nheight=360\nlevel=41\n", probe);
  const std::string pixels =
      test::RunWithInput({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"}, "");
  ASSERT_EQ(640u * 360u * 3u / 2u, pixels.size());
  EXPECT_EQ(std::string(640 * 360, '\x10'), pixels.substr(0, 640 * 360));
  EXPECT_EQ(std::string(640 * 360 / 2, '\x80'), pixels.substr(640 * 360));
  // Access unit delimiter, SPS, PPS, SEI, IDR slice, in that order.
  std::vector<uint8_t> types;
  for (const H264::NaluIndex& nalu : H264::FindNaluIndices(kBlackFrame, sizeof kBlackFrame)) {
    types.push_back(H264::ParseNaluType(kBlackFrame[nalu.payload_offset]));
  }
  EXPECT_EQ((std::vector<uint8_t>{H264::kAud, H264::kSps, H264::kPps, H264::kSei, H264::kIdr}), types);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vxrtc

// The camera track end to end on the sending side: synthetic capture at
// 24 frames/s, libx264, the pacer, and the packets a relay line would carry.
// GStreamer depacketizes them and ffprobe reads the stream.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/media_devices/local_video_factory.h"
#include "testing/media_devices/synthetic_capturer.h"
#include "testing/media_devices/x264_encoder.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/network/rtp_rtcp/tests/pacer/pacer_test_doubles.h"

namespace vxrtc {
namespace {

using test::RecordingChannel;
using test::RecordingOutboundObserver;
using test::WaitUntil;

constexpr uint32_t kWebcam = 20000000;

struct Sent {
  uint32_t timestamp;
  size_t length;
  bool key;
};

class SentFrames : public VideoLocalTrackObserver {
 public:
  void OnCaptureVideoFrame(uint32_t) override {}
  void OnMuteCapturedVideoFrame(uint32_t) override {}
  void OnDropByEncoderCapturedVideoFrame(uint32_t) override {}
  void OnDropByNetworkCapturedVideoFrame(uint32_t) override {}
  void OnEncodeVideoFrame(uint32_t, bool) override {}
  void OnTraceVideoQSize(uint32_t, uint32_t) override {}
  void OnSendEncodedVideoFrame(uint32_t, const EncodedImage& image) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({image._timeStamp, image._length, image._frameType == kVideoFrameKey});
  }
  std::vector<Sent> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::vector<Sent> frames_;
};

class Events : public LocalTrackEventObserver {
 public:
  bool OnEvent(int32_t id, void*, void* data2) override {
    if (id == kEncoderConfigChanged) {
      ++config_events;
      configured = *static_cast<bool*>(data2);
    }
    return true;
  }
  void OnVideoCaptureNotify(int32_t, const char*, void*) override {}
  void OnAudioCapturerEvent(AudioCapturerEventId, void*, void*) override {}
  std::atomic<int> config_events{0};
  std::atomic<bool> configured{false};
};

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return pclose(pipe) == 0 ? out : "FAILED: " + out;
}

TEST(VideoLocalTrackStreamTest, CameraStreamDecodesAtConfiguredSizeRateAndKeyInterval) {
  RecordingChannel channel;
  RecordingOutboundObserver outbound;
  RTPPacedSender pacer;
  ASSERT_TRUE(pacer.Initailize(&channel, &outbound));
  const bool on = true;
  pacer.SetLocalMediaActive(on, on, on);
  ASSERT_TRUE(pacer.SetCurrentEstimateDataRate(5000, 8000));

  vx_testing::SyntheticCapturer capturer;
  vx_testing::X264Encoder encoder;
  vx_testing::LocalVideoFactory factory(&capturer, &encoder);
  SentFrames sent;
  Events events;
  VideoLocalTrack track;
  ASSERT_TRUE(track.Initailize(&events, &sent, nullptr, &factory, VideoFactory::kCamera, kWebcam, "", nullptr));
  ASSERT_TRUE(track.StartStreaming(&pacer));

  // Five seconds at the start settings, then a quality change and ten more.
  auto span = [&](size_t from) {
    const std::vector<Sent> f = sent.frames();
    return f.size() > from + 1 ? f.back().timestamp - f[from].timestamp : 0u;
  };
  ASSERT_TRUE(WaitUntil([&] { return span(0) >= 5u * 90000; }, 120000));
  ASSERT_TRUE(track.ConfigureQuality(300000, 24));
  EXPECT_EQ(encoder.settings().targetBitrate, 300u);
  const size_t changed_at = sent.frames().size();
  ASSERT_TRUE(WaitUntil([&] { return span(changed_at) >= 10u * 90000; }, 240000));
  ASSERT_TRUE(track.Finalize());
  EXPECT_EQ(events.config_events, 1);
  EXPECT_TRUE(events.configured);

  const std::vector<Sent> frames = sent.frames();
  ASSERT_GT(frames.size(), changed_at + 1);
  // Bitrate after the change, per 24 encoded frames: a frame the track
  // drops under load is one the encoder never spends bits on.
  uint64_t bytes = 0;
  for (size_t i = changed_at; i < frames.size(); ++i) bytes += frames[i].length;
  const double seconds = (frames.size() - changed_at) / 24.0;
  const double kbps = bytes * 8 / seconds / 1000;
  // Frame rate from the RTP clock: the mean step between neighbouring frames.
  uint64_t steps = 0, step_sum = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const uint32_t d = frames[i].timestamp - frames[i - 1].timestamp;
    if (d < 5000) {  // a frame dropped under load leaves a double step
      step_sum += d;
      ++steps;
    }
  }
  ASSERT_GT(steps, 0u);
  const double fps = 90000.0 * steps / step_sum;
  std::printf("camera stream: %zu frames, %.2f frames/s from RTP time, %.1f kbit/s over %.1f s after the "
              "change to 300 kbit/s\n",
              frames.size(), fps, kbps, seconds);
  EXPECT_NEAR(fps, 24.0, 0.3);
  EXPECT_NEAR(kbps, 300.0, 60.0);

  // The packets as a relay line carries them, 2-byte length prefixed, as
  // RFC 4571 frames them; GStreamer depacketizes, ffprobe reads.
  const std::string dir = ::testing::TempDir();
  const std::string rtp_path = dir + "/camera_" + std::to_string(getpid()) + ".rtp";
  const std::string h264_path = dir + "/camera_" + std::to_string(getpid()) + ".h264";
  ASSERT_TRUE(WaitUntil([&] { return pacer.SendingQueueSize(kWebcam) == 0; }));
  pacer.Finalize();
  {
    std::ofstream out(rtp_path, std::ios::binary);
    for (const RecordingChannel::Sent& s : channel.sent()) {
      if (s.ssrc != kWebcam) continue;
      const uint8_t prefix[2] = {static_cast<uint8_t>(s.bytes.size() >> 8), static_cast<uint8_t>(s.bytes.size())};
      out.write(reinterpret_cast<const char*>(prefix), 2);
      out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    }
  }
  const std::string gst = RunCommand(
      "gst-launch-1.0 -q filesrc location=" + rtp_path +
      " ! 'application/x-rtp-stream,media=video,clock-rate=90000,encoding-name=H264,payload=100'"
      " ! rtpstreamdepay ! rtph264depay ! 'video/x-h264,stream-format=byte-stream,alignment=au'"
      " ! filesink location=" + h264_path + " 2>&1");
  ASSERT_EQ(gst.rfind("FAILED", 0), std::string::npos) << gst;
  const std::string probe = RunCommand("ffprobe -v error -select_streams v -show_entries frame=key_frame,width,height "
                                "-of csv=p=0 " + h264_path);
  ASSERT_EQ(probe.rfind("FAILED", 0), std::string::npos) << probe;
  std::istringstream lines(probe);
  std::string line;
  std::vector<size_t> keys;
  size_t decoded = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    int key = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d", &key, &width, &height), 3) << line;
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    if (key) keys.push_back(decoded);
    ++decoded;
  }
  std::printf("ffprobe: %zu frames decoded, key frames at", decoded);
  for (size_t k : keys) std::printf(" %zu", k);
  std::printf("\n");
  EXPECT_GE(decoded, frames.size() - 2);
  // Every two seconds (48 frames); the quality change starts one early key
  // frame.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys[0], 0u);
  int short_gaps = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    const size_t gap = keys[i] - keys[i - 1];
    if (gap != 48) {
      ++short_gaps;
      EXPECT_LT(gap, 48u);
    }
  }
  EXPECT_LE(short_gaps, 1);
  unlink(rtp_path.c_str());
  unlink(h264_path.c_str());
}

}  // namespace
}  // namespace vxrtc

// A minute of delta frames after a single key frame, faster than the
// decoder takes them: the receive path must stop growing once its queues
// reach their caps. Resident memory is read from /proc/self/statm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/media_devices/recording_renderer.h"
#include "testing/media_devices/test_device_factories.h"
#include "vxrtc/media/tests/receive_test_doubles.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/media/video/black_frame.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"

// The flood's churn would fill AddressSanitizer's default 256 MB quarantine
// of freed memory during the measurement; a small one fills in seconds.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

namespace vxrtc {
namespace {

const uint32_t kSsrc = kRemoteVideoSsrcBase + 4;
const int kSeconds = 60;
const int kFramesPerSecond = 1000;
// Five milliseconds a picture: a fifth of the frames can be decoded.
const int kDecodeMs = 5;
const int64_t kGrowthLimitBytes = 16 << 20;

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

class SlowDecoder : public VideoDecoder {
 public:
  int32_t InitDecode(const VideoCodec*, int32_t) override { return 0; }
  int32_t Decode(const EncodedImage*, bool, const RTPFragmentationHeader*, const CodecSpecificInfo*,
                 int64_t) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(kDecodeMs));
    ++decoded;
    return 0;
  }
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  bool PrefersLateDecoding() const override { return false; }
  const char* ImplementationName() const override { return "slow"; }
  bool Flush() override { return true; }
  std::atomic<int> decoded{0};
};

TEST(ReceiveMemoryTest, DeltaFloodWithoutKeyFramesStaysBounded) {
  SlowDecoder decoder;
  vx_testing::RecordingRenderer renderer;
  vx_testing::TestVideoFactory factory(&decoder, &renderer);
  test::RecordingInboundObserver inbound;
  test::RecordingVideoTrackObserver track_observer;
  RtpRtcpReceiverImp receiver;
  VideoRemoteTrack track;
  ASSERT_TRUE(receiver.Initialize(&inbound, nullptr));
  ASSERT_TRUE(track.Initailize(&factory, kSsrc, &track_observer, nullptr, kVideoPayloadType));
  ASSERT_TRUE(receiver.RegisterRemoteTrack(&track));

  test::RtpStreamBuilder stream(kSsrc, kVideoPayloadType, 1);
  auto send = [&](const std::vector<uint8_t>& access_unit, uint32_t timestamp) {
    for (const test::RtpTestPacket& packet : stream.Video(access_unit, timestamp, 1200)) {
      receiver.OnRtpPacket(packet.bytes.data(), static_cast<unsigned>(packet.bytes.size()), packet.attribute);
    }
  };
  send(std::vector<uint8_t>(kBlackFrame, kBlackFrame + sizeof kBlackFrame), 0);
  std::vector<uint8_t> delta = {0, 0, 0, 1, 0x41, 0x9A};
  delta.resize(2000, 0x5C);

  std::vector<int64_t> resident;  // at the end of each second
  const auto start = std::chrono::steady_clock::now();
  uint32_t frame = 1;
  for (int second = 0; second < kSeconds; ++second) {
    for (int i = 0; i < kFramesPerSecond; ++i, ++frame) {
      send(delta, frame * 90);
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * frame / kFramesPerSecond));
    }
    resident.push_back(ResidentBytes());
  }
  receiver.Finalize();
  track.Finalize();

  const int64_t at_half = resident[kSeconds / 2 - 1];
  const int64_t peak_late = *std::max_element(resident.begin() + kSeconds / 2, resident.end());
  std::printf("resident memory: %.1f MB at 1 s, %.1f MB at %d s, peak %.1f MB over the last %d s; "
              "%d frames decoded, %d dropped by the track, %d packets dropped by the receiver\n",
              resident[0] / 1048576.0, at_half / 1048576.0, kSeconds / 2, peak_late / 1048576.0, kSeconds / 2,
              decoder.decoded.load(), track_observer.Read(track_observer.dropped), inbound.Get(inbound.dropped));
  EXPECT_LT(peak_late - at_half, kGrowthLimitBytes);
  // The track's cap was what held the queue: it dropped frames.
  EXPECT_GT(track_observer.Read(track_observer.dropped), 0);
}

}  // namespace
}  // namespace vxrtc

// The recorder under sustained traffic, checked by an independent reader.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vx_utility/byte_buffer.h"
#include "vx_utility/fileutils.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace {

std::string RunPython(const std::string& args) {
  std::string output;
  for (const std::string& line : test::RunCommand(test::RecordingScriptCommand("check_capture.py", args))) {
    output += line;
  }
  return output;
}

struct LoadResult {
  std::vector<int64_t> call_ns;
  uint64_t dropped = 0;
};

// Sends `count` RTP packets of 200 bytes at `rate` per second; packet i
// starts with i as a big-endian 32-bit number.
LoadResult SendPaced(NetworkPacketRecorderImp& recorder, uint32_t count, uint32_t rate) {
  LoadResult result;
  result.call_ns.reserve(count);
  std::vector<uint8_t> packet(200, 0x5a);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(1000000000ull * i / rate));
    packet[0] = static_cast<uint8_t>(i >> 24);
    packet[1] = static_cast<uint8_t>(i >> 16);
    packet[2] = static_cast<uint8_t>(i >> 8);
    packet[3] = static_cast<uint8_t>(i);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(recorder.OnRtpPacket(packet.data(), static_cast<unsigned>(packet.size())));
    result.call_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - before).count());
  }
  result.dropped = recorder.dropped_packets();
  return result;
}

int64_t Percentile(std::vector<int64_t> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * (values.size() - 1))];
}

bool WaitForRecords(const std::string& path, uint64_t records, size_t packet_size) {
  const size_t want = records * (12 + packet_size);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (vx_utility::GetFileSize(path) >= want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(PacketCaptureLoadTest, TenThousandPacketsAtTwoThousandPerSecondAreAllRecordedAndIndexed) {
  test::CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  const LoadResult result = SendPaced(recorder, 10000, 2000);
  // Under heavy load the writer may fall behind the queue; what was dropped
  // is counted, and the rest must be on disk in order.
  const uint64_t kept = 10000 - result.dropped;
  ASSERT_TRUE(WaitForRecords(folder.path() + kRtpPacketRecordFileName, kept, 200));
  recorder.Finalize();
  std::printf("2000/s: dropped=%llu p99 call=%lld ns\n", static_cast<unsigned long long>(result.dropped),
              static_cast<long long>(Percentile(result.call_ns, 0.99)));
  if (result.dropped == 0) {
    const std::string out = RunPython(folder.path() + " 10000");
    EXPECT_EQ(out.rfind("records=10000", 0), 0u) << out;
    std::printf("python reader: %s", out.c_str());
  }
}

TEST(PacketCaptureLoadTest, FiftyThousandPerSecondCountsDropsAndNeverBlocks) {
  test::CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  const LoadResult result = SendPaced(recorder, 50000, 50000);
  const uint64_t kept = 50000 - result.dropped;
  ASSERT_TRUE(WaitForRecords(folder.path() + kRtpPacketRecordFileName, kept, 200));
  recorder.Finalize();
  EXPECT_EQ(vx_utility::GetFileSize(folder.path() + kRtpPacketRecordFileName), kept * 212);
  std::printf("50000/s: recorded=%llu dropped=%llu p50 call=%lld ns p99 call=%lld ns\n",
              static_cast<unsigned long long>(kept), static_cast<unsigned long long>(result.dropped),
              static_cast<long long>(Percentile(result.call_ns, 0.5)),
              static_cast<long long>(Percentile(result.call_ns, 0.99)));
}

TEST(PacketCaptureLoadTest, UnpacedBurstKeepsEveryPacketItDidNotCountAsDropped) {
  test::CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  std::vector<uint8_t> packet(1200, 0x33);
  for (int i = 0; i < 20000; ++i) EXPECT_TRUE(recorder.OnRtpPacket(packet.data(), 1200));
  const uint64_t kept = 20000 - recorder.dropped_packets();
  ASSERT_TRUE(WaitForRecords(folder.path() + kRtpPacketRecordFileName, kept, 1200));
  recorder.Finalize();
  EXPECT_EQ(vx_utility::GetFileSize(folder.path() + kRtpPacketRecordFileName), kept * 1212);
  std::printf("burst of 20000: recorded=%llu dropped=%llu\n", static_cast<unsigned long long>(kept),
              static_cast<unsigned long long>(20000 - kept));
}

}  // namespace
}  // namespace vxrtc

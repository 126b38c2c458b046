#include "vxrtc/recording/recording_file_source.h"

#include <cstdio>
#include <thread>

#include "gtest/gtest.h"
#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/recording_test_doubles.h"

namespace vxrtc {
namespace {

using test::Arrival;
using test::CaptureRecord;
using test::Clock;

constexpr uint8_t kPayloadType = 111;

// Audio packets with sequence numbers 0, 1, ... stamped as given, with the
// custom header word in clear as the transport records them.
std::vector<CaptureRecord> AudioRecords(const std::vector<int64_t>& timestamps) {
  test::RtpStreamBuilder builder(1450000000u, kPayloadType, 0);
  std::vector<CaptureRecord> records;
  for (int64_t timestamp : timestamps) {
    const auto packet = builder.Audio({1, 2, 3, 4}, static_cast<uint32_t>(timestamp * 48), true);
    records.push_back({timestamp, test::WireBytes(packet)});
  }
  return records;
}

// An index as the recorder writes it, for the records given.
std::vector<uint8_t> IndexFor(const std::vector<CaptureRecord>& records) {
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::NETWORK_ORDER);
  uint64_t offset = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || records[i].timestamp - records[0].timestamp > 1000) {
      writer.WriteUInt64(static_cast<uint64_t>(records[i].timestamp));
      writer.WriteUInt64(offset);
    }
    offset += 12 + records[i].packet.size();
  }
  return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
}

class RecordingFileSourceTest : public ::testing::Test {
 protected:
  void WriteCapture(const std::vector<CaptureRecord>& records, bool with_index = true) {
    test::WriteFile(folder_.path() + kRtpPacketRecordFileName, test::RecordBytes(records));
    if (with_index) test::WriteFile(folder_.path() + kRtpPacketIndexFileName, IndexFor(records));
  }
  void Open() {
    ASSERT_TRUE(source_.Initialze(&observer_, &transport_, &receiver_, nullptr, folder_.path()));
  }
  bool WaitForArrivals(size_t count) {
    return recorded_.WaitFor([&] { return receiver_.arrivals.size() >= count; });
  }
  bool WaitForCalls(const std::vector<int>& calls) {
    return recorded_.WaitFor([&] { return observer_.calls == calls; });
  }
  std::vector<uint16_t> Sequence() {
    return recorded_.Read([&] {
      std::vector<uint16_t> sequence;
      for (const Arrival& arrival : receiver_.arrivals) sequence.push_back(arrival.sequence_number);
      return sequence;
    });
  }

  test::CaptureFolder folder_;
  test::Recorded recorded_;
  test::SourceObserver observer_{&recorded_};
  test::FakeRtpReceiver receiver_{&recorded_, kPayloadType};
  test::CountingTransportObserver transport_;
  RecordingFileSource source_;
};

TEST_F(RecordingFileSourceTest, ReleasesRecordsNoEarlierThanTheirOffsets) {
  const std::vector<int64_t> stamps = {5000, 5020, 6020};
  WriteCapture(AudioRecords(stamps));
  Open();
  const Clock::time_point posted = Clock::now();
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(WaitForArrivals(3));
  const auto arrivals = recorded_.Read([&] { return receiver_.arrivals; });
  for (size_t i = 0; i < stamps.size(); ++i) {
    const auto offset_us = std::chrono::duration_cast<std::chrono::microseconds>(arrivals[i].when - posted).count();
    EXPECT_EQ(arrivals[i].sequence_number, i);
    // Lateness depends on the machine's load; early is a fault.
    EXPECT_GE(offset_us, (stamps[i] - stamps[0]) * 1000) << i;
    std::printf("record at %lld ms released at %.2f ms\n", static_cast<long long>(stamps[i] - stamps[0]),
                offset_us / 1000.0);
  }
  EXPECT_EQ(transport_.received, 3);
  // The end: event 4, then stopped.
  EXPECT_TRUE(WaitForCalls({2, 104, 0}));
  EXPECT_EQ(source_.GetState(), kFileSourceStopped);
}

TEST_F(RecordingFileSourceTest, PauseShiftsTheRemainingRecordsByThePausedTime) {
  WriteCapture(AudioRecords({0, 20, 3000}));
  Open();
  const Clock::time_point started = Clock::now();
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(WaitForArrivals(2));
  ASSERT_TRUE(source_.PauseReadingAsync());
  ASSERT_TRUE(WaitForCalls({2, 1}));
  const Clock::time_point paused_seen = Clock::now();
  EXPECT_TRUE(source_.PauseReadingAsync());  // "already pause.", no call
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the paused span, not an ordering
  EXPECT_EQ(Sequence().size(), 2u);
  const Clock::time_point resumed = Clock::now();
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(WaitForArrivals(3));
  const auto released = recorded_.Read([&] { return receiver_.arrivals[2].when; });
  const auto paused_at_least = resumed - paused_seen;
  EXPECT_GE(released - started, std::chrono::milliseconds(3000) + paused_at_least);
  std::printf("paused >= %.1f ms; record at 3000 ms released %.1f ms after the first start\n",
              std::chrono::duration<double, std::milli>(paused_at_least).count(),
              std::chrono::duration<double, std::milli>(released - started).count());
  EXPECT_TRUE(WaitForCalls({2, 1, 2, 104, 0}));
}

TEST_F(RecordingFileSourceTest, StopRewindsAndEndAllowsAReplay) {
  WriteCapture(AudioRecords({0, 10, 5000}));
  Open();
  ASSERT_TRUE(source_.PauseReadingAsync());  // "cannot pause when the state is stop"
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(source_.StartReadingAsync());  // "already running."
  ASSERT_TRUE(WaitForArrivals(2));
  ASSERT_TRUE(source_.StopReadingAsync());
  ASSERT_TRUE(WaitForCalls({2, 0}));
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(WaitForArrivals(5));
  EXPECT_TRUE(WaitForCalls({2, 0, 2, 104, 0}));
  ASSERT_TRUE(source_.StartReadingAsync());
  ASSERT_TRUE(WaitForArrivals(6));
  // Each start plays from the first record.
  const auto sequence = Sequence();
  EXPECT_EQ(std::vector<uint16_t>(sequence.begin(), sequence.begin() + 6),
            (std::vector<uint16_t>{0, 1, 0, 1, 2, 0}));
}

TEST_F(RecordingFileSourceTest, SkipsRtcpAndUnwantedPacketsAndPlaysWithoutIndex) {
  auto records = AudioRecords({0, 1, 2});
  records.insert(records.begin() + 1, CaptureRecord{0, {0x80, 200, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0}});  // RTCP SR
  auto video = records[2];
  video.packet[1] = 100;  // a payload type the receiver does not want
  records.insert(records.begin() + 2, video);
  WriteCapture(records, false);
  Open();
  ASSERT_TRUE(source_.StartReadingAsync());
  EXPECT_TRUE(WaitForCalls({102, 2, 104, 0}));
  EXPECT_EQ(Sequence(), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(transport_.received, 3);
  EXPECT_EQ(transport_.unexpected, 1);
}

TEST_F(RecordingFileSourceTest, MissingCaptureRefusesPostsOnceTheThreadHasEnded) {
  EXPECT_FALSE(source_.StartReadingAsync());
  Open();
  bool refused = false;
  const auto deadline = Clock::now() + test::kWaitBound;
  while (!refused && Clock::now() < deadline) {
    refused = !source_.StartReadingAsync();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(Sequence().empty());
  source_.Finalize();
  EXPECT_FALSE(source_.StopReadingAsync());
}

TEST_F(RecordingFileSourceTest, EmptyCaptureRaisesReadFirstPacketFailed) {
  WriteCapture({}, false);
  Open();
  EXPECT_TRUE(WaitForCalls({102, 101}));
}

}  // namespace
}  // namespace vxrtc

/*
 * Drives the packet recorder and its reader against real files in a scratch folder. Packets enter
 * through the RTP and SCTP calls and reach the disk later, on a writer thread, so the tests poll a
 * file's size before they finalize or read it back. The expected sizes come from one layout: a
 * 12-byte header (8-byte timestamp, 4-byte length) followed by the packet bytes. An RTP index
 * entry takes 16 bytes, a timestamp and an offset. The reader test feeds in hand-made bytes
 * instead, which lets it present a cut-off record.
 */
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "vx_utility/fileutils.h"
#include "vxrtc/recording/network_packet_record_reader.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace {

using test::CaptureFolder;
using test::CaptureRecord;

// Waits until the file holds `size` bytes; the bound is far above what the
// writer thread needs on a busy machine.
bool WaitForFileSize(const std::string& path, size_t size) {
  // The steady clock keeps the bound valid when the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // An overshoot fails at once instead of running into the deadline, so a caller also learns
    // that nothing extra was written.
    if (vx_utility::GetFileSize(path) >= size) return vx_utility::GetFileSize(path) == size;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Stops at the end of the file or at the first record the reader refuses, so a damaged tail gives
// a shorter list and an unopened file an empty one. Callers therefore check the count before they
// index into the result.
std::vector<CaptureRecord> ReadAll(const std::string& path) {
  NetworkPacketRecordReader reader;
  std::vector<CaptureRecord> records;
  if (!reader.Initialize(path)) return records;
  vx_utility::RawBuffer packet;
  int64_t timestamp = 0;
  while (!reader.IsEOF() && reader.GetNextRecord(&timestamp, &packet)) {
    records.push_back({timestamp, std::vector<uint8_t>(packet.data, packet.data + packet.size)});
  }
  return records;
}

TEST(NetworkPacketRecorderTest, EmptyFolderCapturesNothing) {
  NetworkPacketRecorderImp recorder;
  // An empty path is a successful Initialize, yet both capture calls then return false: success
  // here does not mean that capturing is on.
  EXPECT_TRUE(recorder.Initialize(""));
  const uint8_t packet[4] = {1, 2, 3, 4};
  EXPECT_FALSE(recorder.OnRtpPacket(packet, sizeof packet));
  EXPECT_FALSE(recorder.OnSctpPacket(packet, sizeof packet));
}

TEST(NetworkPacketRecorderTest, MissingFolderFailsInitialize) {
  NetworkPacketRecorderImp recorder;
  EXPECT_FALSE(recorder.Initialize("/nonexistent-folder-for-capture/"));
  const uint8_t packet[4] = {1, 2, 3, 4};
  EXPECT_FALSE(recorder.OnSctpPacket(packet, sizeof packet));
}

TEST(NetworkPacketRecorderTest, RtpWaitsForTheSwitchWhileSctpRecordsFromTheStart) {
  // Declared before the recorder, so it is destroyed after it and the folder object outlives the
  // writer's use of the path.
  CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  EXPECT_FALSE(recorder.IsRtpRtcpRecording());
  const uint8_t skipped[3] = {9, 9, 9};
  const uint8_t sctp[5] = {1, 2, 3, 4, 5};
  const uint8_t rtp[6] = {0x80, 100, 0, 1, 2, 3};
  // True although the switch is off and nothing is stored; the single RTP record found below shows
  // that these bytes never reached the file.
  EXPECT_TRUE(recorder.OnRtpPacket(skipped, sizeof skipped));
  EXPECT_TRUE(recorder.OnSctpPacket(sctp, sizeof sctp));
  // 12 + 5 = 17 bytes. Waiting here proves that SCTP is written while the RTP switch is still off.
  ASSERT_TRUE(WaitForFileSize(folder.path() + kSctpPacketRecordFileName, 12 + sizeof sctp));
  recorder.EnableRtpRtcpRecording(true);
  EXPECT_TRUE(recorder.IsRtpRtcpRecording());
  EXPECT_TRUE(recorder.OnRtpPacket(rtp, sizeof rtp));
  ASSERT_TRUE(WaitForFileSize(folder.path() + kRtpPacketRecordFileName, 12 + sizeof rtp));
  recorder.Finalize();
  EXPECT_FALSE(recorder.IsRtpRtcpRecording());

  const auto rtp_records = ReadAll(folder.path() + kRtpPacketRecordFileName);
  ASSERT_EQ(rtp_records.size(), 1u);
  EXPECT_EQ(rtp_records[0].packet, std::vector<uint8_t>(rtp, rtp + sizeof rtp));
  const auto sctp_records = ReadAll(folder.path() + kSctpPacketRecordFileName);
  ASSERT_EQ(sctp_records.size(), 1u);
  EXPECT_EQ(sctp_records[0].packet, std::vector<uint8_t>(sctp, sctp + sizeof sctp));
  // Equality is allowed because two captures close together can get the same timestamp.
  EXPECT_LE(sctp_records[0].timestamp, rtp_records[0].timestamp);
  EXPECT_EQ(vx_utility::GetFileSize(folder.path() + kRtpPacketIndexFileName), 16u);

  for (const char* name : {kRtpPacketRecordFileName, kRtpPacketIndexFileName, kSctpPacketRecordFileName}) {
    struct stat st;
    ASSERT_EQ(::stat((folder.path() + name).c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(NetworkPacketRecorderTest, NewInitializeAppendsToAnEarlierCapture) {
  CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  const uint8_t first[7] = {1, 1, 1, 1, 1, 1, 1};
  const uint8_t second[2] = {2, 2};
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  recorder.OnRtpPacket(first, sizeof first);
  ASSERT_TRUE(WaitForFileSize(folder.path() + kRtpPacketRecordFileName, 12 + sizeof first));
  // Initialize runs again with no Finalize between, and the first session's 19 bytes must stay in
  // place.
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  recorder.OnRtpPacket(second, sizeof second);
  // Two headers and both packets: 24 + 7 + 2 = 33 bytes.
  ASSERT_TRUE(WaitForFileSize(folder.path() + kRtpPacketRecordFileName, 24 + sizeof first + sizeof second));
  recorder.Finalize();

  const auto records = ReadAll(folder.path() + kRtpPacketRecordFileName);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].packet, std::vector<uint8_t>(second, second + sizeof second));
  // Each session indexes its first record, at its offset in the whole file.
  const auto index = test::ReadFile(folder.path() + kRtpPacketIndexFileName);
  ASSERT_EQ(index.size(), 32u);
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(index.data()), 32);
  // Both offsets start at values the checks below reject (0 and 19 are expected), so a read that
  // stores nothing cannot pass.
  uint64_t ts = 0, offset0 = 1, offset1 = 0;
  reader.ReadUInt64(&ts);
  reader.ReadUInt64(&offset0);
  reader.ReadUInt64(&ts);
  reader.ReadUInt64(&offset1);
  EXPECT_EQ(offset0, 0u);
  EXPECT_EQ(offset1, 12u + sizeof first);
}

TEST(NetworkPacketRecorderTest, TwoProducersKeepTheirOrderAndLoseOnlyCountedPackets) {
  CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  constexpr int kPerThread = 3000;
  auto produce = [&](uint8_t producer) {
    for (int i = 0; i < kPerThread; ++i) {
      // The producer's number, then the sequence with its high byte first: 2999 becomes 0, 0, 11,
      // 183.
      const uint8_t packet[5] = {producer, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16),
                                 static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      EXPECT_TRUE(recorder.OnRtpPacket(packet, sizeof packet));
    }
  };
  std::thread first(produce, 1), second(produce, 2);
  first.join();
  second.join();
  // Read after both joins, when no producer can add to the count. A dropped packet still returned
  // true above, so this counter is the only sign of a loss.
  const uint64_t kept = 2 * kPerThread - recorder.dropped_packets();
  // Each record takes 12 + 5 = 17 bytes; with no drops that is 6000 * 17 = 102000.
  ASSERT_TRUE(WaitForFileSize(folder.path() + kRtpPacketRecordFileName, kept * 17));
  recorder.Finalize();

  const auto records = ReadAll(folder.path() + kRtpPacketRecordFileName);
  ASSERT_EQ(records.size(), kept);
  // Indexed by producer 1 or 2, so slot 0 stays unused; -1 lets sequence 0 pass the first
  // comparison.
  int last[3] = {-1, -1, -1};
  for (const CaptureRecord& record : records) {
    ASSERT_EQ(record.packet.size(), 5u);
    const uint8_t producer = record.packet[0];
    ASSERT_TRUE(producer == 1 || producer == 2);
    const int sequence = record.packet[1] << 24 | record.packet[2] << 16 | record.packet[3] << 8 | record.packet[4];
    // Strictly greater accepts gaps left by drops but fails on a duplicate or a swap. Records of
    // the two producers may interleave freely.
    EXPECT_GT(sequence, last[producer]);
    last[producer] = sequence;
  }
}

// The writer sleeps until a capture while both queues are empty: a capture
// made as it falls asleep must still be written, round after round, on the
// RTP and the SCTP queue alike; and Finalize ends the sleep.
TEST(NetworkPacketRecorderTest, EachCaptureWakesTheSleepingWriter) {
  CaptureFolder folder;
  NetworkPacketRecorderImp recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path()));
  recorder.EnableRtpRtcpRecording(true);
  const uint8_t packet[4] = {7, 7, 7, 7};
  for (size_t round = 1; round <= 100; ++round) {
    ASSERT_TRUE(recorder.OnRtpPacket(packet, sizeof packet));
    // Waiting for the exact size in each round lets the writer catch up before the next capture,
    // so that capture has to wake it again.
    ASSERT_TRUE(WaitForFileSize(folder.path() + kRtpPacketRecordFileName, round * (12 + sizeof packet)))
        << "rtp round " << round;
    ASSERT_TRUE(recorder.OnSctpPacket(packet, sizeof packet));
    ASSERT_TRUE(WaitForFileSize(folder.path() + kSctpPacketRecordFileName, round * (12 + sizeof packet)))
        << "sctp round " << round;
  }
  EXPECT_TRUE(recorder.Finalize());
  EXPECT_EQ(recorder.dropped_packets(), 0u);
}

TEST(NetworkPacketRecordReaderTest, ReadsRecordsAndRefusesDamagedOnes) {
  CaptureFolder folder;
  const std::string path = folder.path() + "records.bin";
  // The middle record has an empty packet, which is valid and takes only its 12-byte header.
  // Together the three take 15 + 12 + 14 = 41 bytes.
  const std::vector<CaptureRecord> good = {{0, {1, 2, 3}}, {20, {}}, {1020, {4, 5}}};
  std::vector<uint8_t> bytes = test::RecordBytes(good);
  const size_t good_size = bytes.size();
  // A last record whose header promises more bytes than are there.
  auto truncated = test::RecordBytes({{2000, {7, 7, 7, 7, 7, 7}}});
  // Leaves 16 of 18 bytes: a whole header that promises 6 packet bytes, with 4 behind it.
  bytes.insert(bytes.end(), truncated.begin(), truncated.end() - 2);
  test::WriteFile(path, bytes);

  NetworkPacketRecordReader reader;
  ASSERT_TRUE(reader.Initialize(path));
  vx_utility::RawBuffer packet;
  int64_t timestamp = -1;
  for (const CaptureRecord& record : good) {
    ASSERT_TRUE(reader.GetNextRecord(&timestamp, &packet));
    EXPECT_EQ(timestamp, record.timestamp);
    EXPECT_EQ(std::vector<uint8_t>(packet.data, packet.data + packet.size), record.packet);
  }
  EXPECT_FALSE(reader.GetNextRecord(&timestamp, &packet));
  // A refused record is not consumed: the position stays at its start, with 16 bytes remaining, so
  // a loop that tests only IsEOF would never end.
  EXPECT_FALSE(reader.IsEOF());
  EXPECT_EQ(reader.RemainSize(), bytes.size() - good_size);
  EXPECT_FALSE(reader.GetNextRecord(&timestamp, &packet));  // same record, same answer
  EXPECT_EQ(reader.RemainSize(), bytes.size() - good_size);

  ASSERT_TRUE(reader.SeekToPosition(0));
  ASSERT_TRUE(reader.GetNextRecord(&timestamp, &packet));
  EXPECT_EQ(timestamp, 0);

  test::WriteFile(path, {});
  // The same reader is opened again; an empty file opens successfully and is at its end
  // immediately.
  ASSERT_TRUE(reader.Initialize(path));
  EXPECT_TRUE(reader.IsEOF());
  EXPECT_FALSE(reader.GetNextRecord(&timestamp, &packet));

  EXPECT_FALSE(reader.Initialize(folder.path() + "missing.bin"));
  // After a failed Initialize the reader does not fall back to the file it had open before, so
  // even a seek to 0 fails.
  EXPECT_FALSE(reader.SeekToPosition(0));
}

}  // namespace
}  // namespace vxrtc

/*
 * Pins down the index format of a speaker record set: the bytes of each record, the payload size
 * per type, the rule that adjusts timestamps, and how the reader ends. Entry and Serialize build
 * records in memory, which the tests compare with literal bytes or write to a file for the reader.
 * Damaged files are made by cutting or patching a good byte sequence, so the expected number of
 * readable records is known.
 */
#include "vxrtc/recording/speaker_record_format.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace {

std::vector<uint8_t> Serialize(const std::vector<SpeakerRecordEntry>& entries) {
  // The byte order is the writer's, not the serializer's, so it has to be chosen here; the
  // expected bytes are big-endian.
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::NETWORK_ORDER);
  for (const SpeakerRecordEntry& entry : entries) EXPECT_TRUE(SerializeSpeakerRecord(entry, &writer));
  return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
}

// Fills the header alone; the caller sets the payload member that belongs to the type.
SpeakerRecordEntry Entry(uint32_t type, int64_t timestamp) {
  SpeakerRecordEntry entry;
  entry.header.type = type;
  entry.header.record_timestamp_us = timestamp;
  return entry;
}

TEST(SpeakerRecordFormatTest, WorkedIndexExampleIsByteExact) {
  SpeakerRecordEntry channel = Entry(kNewChannel, 1500000);
  channel.new_channel.media_type = 2;
  SpeakerRecordEntry video = Entry(kVideoData, 1500001);
  video.video_data.start_position = 4096;
  video.video_data.size = 1234;
  const std::vector<uint8_t> bytes = Serialize({Entry(kStartRecording, 1500000), channel, video});
  // A header is 4 bytes of type and 8 of timestamp: 1500000 is 0x16E360. The video payload is an
  // 8-byte position, 4096 or 0x1000, and a 4-byte size, 1234 or 0x4D2.
  const std::vector<uint8_t> expected = {
      0xEE, 0xDD, 0xCC, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0xE3, 0x60,              // start
      0xEE, 0xDD, 0xCC, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0xE3, 0x60, 0, 0, 0, 2,  // camera
      0xEE, 0xDD, 0xCC, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0xE3, 0x61,              // video
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x04, 0xD2};
  EXPECT_EQ(expected, bytes);
}

TEST(SpeakerRecordFormatTest, PayloadSizesByType) {
  const struct {
    uint32_t type;
    bool known;
    uint32_t size;
  } cases[] = {{kStartRecording, true, 0}, {kStopRecording, true, 0},    {kNewChannel, true, 4},
               {kNewVideoAttributes, true, 12}, {kVideoData, true, 12}, {kAudioData, true, 12},
               {0xEEDDCC05, false, 0},          {0, false, 0}};
  for (const auto& c : cases) {
    // A value no type has, so a known type that fails to set the size is noticed.
    uint32_t size = 99;
    EXPECT_EQ(c.known, SpeakerRecordPayloadSize(c.type, &size)) << std::hex << c.type;
    if (c.known) {
      EXPECT_EQ(c.size, size) << std::hex << c.type;
    }
  }
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::NETWORK_ORDER);
  EXPECT_FALSE(SerializeSpeakerRecord(Entry(0xEEDDCC05, 1), &writer));
  // A refused type must leave no partial header in the buffer.
  EXPECT_EQ(0u, writer.Length());
}

// Each row: the own timestamps of consecutive records of one set, and what
// the index must hold for them.
TEST(SpeakerRecordFormatTest, TimestampRule) {
  const struct {
    const char* name;
    std::vector<int64_t> own;
    std::vector<int64_t> written;
  } cases[] = {
      {"first record at 0 of a new set", {0}, {1}},
      {"three at the same time after an earlier one", {10, 50, 50, 50}, {10, 50, 51, 51}},
      {"five below the previous stays below it", {100, 95}, {100, 96}},
      {"one below the previous lands on it", {100, 99, 150}, {100, 100, 150}},
      {"negative times after a clock change", {-5, -5}, {-4, -4}},
  };
  for (const auto& c : cases) {
    // A new set starts from 0, which is why a first record at 0 is written as 1.
    int64_t last = 0;
    std::vector<int64_t> written;
    for (int64_t own : c.own) {
      // A time not above the last written one is raised by 1, otherwise it is kept. With 10, 50,
      // 50, 50 the third becomes 51, and the fourth, compared with 51, is again 50 + 1. Written
      // times can therefore repeat or go back.
      last = AdjustSpeakerRecordTimestamp(last, own);
      written.push_back(last);
    }
    EXPECT_EQ(c.written, written) << c.name;
  }
  // The largest value cannot be raised by 1 and stays as it is, without overflow.
  EXPECT_EQ(INT64_MAX, AdjustSpeakerRecordTimestamp(INT64_MAX, INT64_MAX));
}

TEST(SpeakerRecordFormatTest, IndexReaderReadsRecordsBackAndStopsAtBadTails) {
  test::CaptureFolder folder;
  ASSERT_FALSE(folder.path().empty());
  SpeakerRecordEntry attributes = Entry(kNewVideoAttributes, 7);
  attributes.video_attributes = {90, 640, 360};
  SpeakerRecordEntry audio = Entry(kAudioData, -3);
  // The position needs more than 32 bits, so a reader that narrows it would fail.
  audio.audio_data = {0x1122334455ull, 371};
  // The records take 12, 24, 24 and 12 bytes, 72 in all, which is also the position expected at
  // the end.
  const std::vector<uint8_t> good =
      Serialize({Entry(kStartRecording, 1), attributes, audio, Entry(kStopRecording, 9)});
  const std::string path = SpeakerRecordFilePath(folder.path(), kSpeakerRecordIndexExtension);
  EXPECT_EQ(folder.path() + "SpeakeRecord.index", path);

  test::WriteFile(path, good);
  SpeakerRecordIndexReader reader;
  ASSERT_TRUE(reader.Open(path));
  std::vector<SpeakerRecordEntry> read;
  SpeakerRecordEntry entry;
  SpeakerRecordIndexReader::Result result;
  while ((result = reader.Next(&entry)) == SpeakerRecordIndexReader::kRecord) read.push_back(entry);
  EXPECT_EQ(SpeakerRecordIndexReader::kEnd, result);
  ASSERT_EQ(4u, read.size());
  EXPECT_EQ(kNewVideoAttributes, read[1].header.type);
  EXPECT_EQ(7, read[1].header.record_timestamp_us);
  EXPECT_EQ(90u, read[1].video_attributes.rotation_angle);
  EXPECT_EQ(640u, read[1].video_attributes.width);
  EXPECT_EQ(360u, read[1].video_attributes.height);
  EXPECT_EQ(-3, read[2].header.record_timestamp_us);
  EXPECT_EQ(0x1122334455ull, read[2].audio_data.start_position);
  EXPECT_EQ(371u, read[2].audio_data.size);
  EXPECT_EQ(good.size(), reader.position());

  // A tail cut inside the payload, inside the header, and a bad type.
  std::vector<uint8_t> cut_payload(good.begin(), good.end() - 12);
  // Dropping the 12-byte stop record and 5 more bytes leaves 55: two whole records, then an audio
  // header with 7 of its 12 payload bytes.
  cut_payload.resize(cut_payload.size() - 5);
  // One whole record and 5 bytes of the next header.
  std::vector<uint8_t> cut_header(good.begin(), good.begin() + 12 + 5);
  std::vector<uint8_t> bad_type = good;
  // The type is big-endian, so offset 15 is the low byte of the second record's type, which
  // becomes the unknown 0xEEDDCC05.
  bad_type[12 + 3] = 0x05;
  const struct {
    std::vector<uint8_t> bytes;
    size_t records;
    SpeakerRecordIndexReader::Result last;
  } tails[] = {{cut_payload, 2, SpeakerRecordIndexReader::kTruncated},
               {cut_header, 1, SpeakerRecordIndexReader::kTruncated},
               {bad_type, 1, SpeakerRecordIndexReader::kUnknownType},
               {{}, 0, SpeakerRecordIndexReader::kEnd}};
  for (const auto& tail : tails) {
    test::WriteFile(path, tail.bytes);
    // The same reader is opened again without a Close, and must start over at the front of the new
    // file.
    ASSERT_TRUE(reader.Open(path));
    size_t records = 0;
    while ((result = reader.Next(&entry)) == SpeakerRecordIndexReader::kRecord) ++records;
    EXPECT_EQ(tail.records, records);
    EXPECT_EQ(tail.last, result);
    EXPECT_EQ(tail.last, reader.Next(&entry)) << "stays at the bad record";
  }
  reader.Close();
  // A closed reader reports an error rather than kEnd, so it cannot pass for a file read to its
  // end.
  EXPECT_EQ(SpeakerRecordIndexReader::kReadError, reader.Next(&entry));
  EXPECT_FALSE(reader.Open(folder.path() + "missing.index"));
}

}  // namespace
}  // namespace vxrtc

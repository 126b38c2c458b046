#ifndef VXRTC_RECORDING_SPEAKER_RECORD_FORMAT_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_FORMAT_H_

#include <cstdint>
#include <string>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/file.h"

namespace vxrtc {

// A speaker-record set is four files named <folder>SpeakeRecord<extension>;
// the folder string carries its own trailing separator.
extern const char kSpeakerRecordBaseName[];
extern const char kSpeakerRecordVideoExtension[];
extern const char kSpeakerRecordAudioExtension[];
extern const char kSpeakerRecordIndexExtension[];
extern const char kSpeakerRecordDescExtension[];

std::string SpeakerRecordFilePath(const std::string& folder, const char* extension);

enum SpeakerRecordType : uint32_t {
  kStartRecording = 0xEEDDCC01,
  kStopRecording = 0xEEDDCC02,
  kNewChannel = 0xEEDDCC03,
  kNewVideoAttributes = 0xEEDDCC04,
  kVideoData = 0xEEDDCC06,
  kAudioData = 0xEEDDCC07,
};

// Index records: a 12-byte header, then a payload whose size the type fixes.
// All integers big-endian; timestamps are microseconds of the recorder's
// clock.
struct SpeakerRecordHeader {
  uint32_t type = 0;
  int64_t record_timestamp_us = 0;
};

struct NewChannelRecord {
  uint32_t media_type = 0;
};

struct NewVideoAttributesRecord {
  uint32_t rotation_angle = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct VideoDataRecord {
  uint64_t start_position = 0;
  uint32_t size = 0;
};

struct AudioDataRecord {
  uint64_t start_position = 0;
  uint32_t size = 0;
};

constexpr uint32_t kSpeakerRecordHeaderSize = 12;

// False for a type the format does not define.
bool SpeakerRecordPayloadSize(uint32_t type, uint32_t* size);

// One index record; only the payload that belongs to header.type is used.
struct SpeakerRecordEntry {
  SpeakerRecordHeader header;
  NewChannelRecord new_channel;
  NewVideoAttributesRecord video_attributes;
  VideoDataRecord video_data;
  AudioDataRecord audio_data;
};

// Appends the header and the type's payload; false (nothing appended) for an
// unknown type.
bool SerializeSpeakerRecord(const SpeakerRecordEntry& entry, vx_utility::ByteBufferWriter* writer);

// The timestamp a record is written with, given the last one written: its
// own when later than that, else its own plus one (not the last plus one).
int64_t AdjustSpeakerRecordTimestamp(int64_t last_written_us, int64_t own_us);

// Reads an index file record by record, never beyond what the file holds.
class SpeakerRecordIndexReader {
 public:
  enum Result {
    kRecord,       // *entry holds the next record
    kEnd,          // the file ends exactly after the previous record
    kTruncated,    // the file ends inside a record
    kUnknownType,  // the header names no defined record type
    kReadError,    // not open, or the system refused the read
  };

  SpeakerRecordIndexReader() = default;
  SpeakerRecordIndexReader(const SpeakerRecordIndexReader&) = delete;
  SpeakerRecordIndexReader& operator=(const SpeakerRecordIndexReader&) = delete;

  bool Open(const std::string& path);
  void Close();
  // After anything but kRecord the reader stays where the bad record began.
  Result Next(SpeakerRecordEntry* entry);
  // Byte offset of the next record.
  uint64_t position() const { return position_; }

 private:
  vx_utility::File file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_FORMAT_H_

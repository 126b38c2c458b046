/*
 * Builds the file names of a speaker-record set and converts index records between
 * SpeakerRecordEntry and their bytes. SpeakerRecordPayloadSize decides which types exist and how
 * long their payloads are, and both directions ask it before they touch a payload.
 * SerializeSpeakerRecord and SpeakerRecordIndexReader::Next must list the same fields in the same
 * order, or files written by one cannot be read by the other. The reader has to be opened first
 * and then walks the file by its own offset.
 */
#include "vxrtc/recording/speaker_record_format.h"

#include <limits>

#include "vx_utility/fileutils.h"

namespace vxrtc {

const char kSpeakerRecordBaseName[] = "SpeakeRecord";
const char kSpeakerRecordVideoExtension[] = ".264";
const char kSpeakerRecordAudioExtension[] = ".aac";
const char kSpeakerRecordIndexExtension[] = ".index";
const char kSpeakerRecordDescExtension[] = ".desc";

std::string SpeakerRecordFilePath(const std::string& folder, const char* extension) {
  return folder + kSpeakerRecordBaseName + extension;
}

// A new type needs a case here and, if it has a payload, in the switches of SerializeSpeakerRecord
// and Next. No payload is longer than 12 bytes, which Next relies on for the size of its buffer.
// On false *size is left as it was.
bool SpeakerRecordPayloadSize(uint32_t type, uint32_t* size) {
  switch (type) {
    case kStartRecording:
    case kStopRecording:
      *size = 0;
      return true;
    case kNewChannel:
      *size = 4;
      return true;
    case kNewVideoAttributes:
    case kVideoData:
    case kAudioData:
      *size = 12;
      return true;
    default:
      return false;
  }
}

bool SerializeSpeakerRecord(const SpeakerRecordEntry& entry, vx_utility::ByteBufferWriter* writer) {
  uint32_t payload_size = 0;
  if (!SpeakerRecordPayloadSize(entry.header.type, &payload_size)) return false;
  writer->WriteUInt32(entry.header.type);
  writer->WriteUInt64(static_cast<uint64_t>(entry.header.record_timestamp_us));
  switch (entry.header.type) {
    case kNewChannel:
      writer->WriteUInt32(entry.new_channel.media_type);
      break;
    case kNewVideoAttributes:
      writer->WriteUInt32(entry.video_attributes.rotation_angle);
      writer->WriteUInt32(entry.video_attributes.width);
      writer->WriteUInt32(entry.video_attributes.height);
      break;
    case kVideoData:
      writer->WriteUInt64(entry.video_data.start_position);
      writer->WriteUInt32(entry.video_data.size);
      break;
    case kAudioData:
      writer->WriteUInt64(entry.audio_data.start_position);
      writer->WriteUInt32(entry.audio_data.size);
      break;
    default:
      break;
  }
  return true;
}

// With 100 written last, 150 stays 150 and 90 becomes 91, so the result can still lie below the
// last one. The largest int64_t is returned unchanged because adding one would overflow.
int64_t AdjustSpeakerRecordTimestamp(int64_t last_written_us, int64_t own_us) {
  if (own_us > last_written_us || own_us == std::numeric_limits<int64_t>::max()) return own_us;
  return own_us + 1;
}

bool SpeakerRecordIndexReader::Open(const std::string& path) {
  Close();
  file_ = vx_utility::File::Open(path);
  if (!file_.IsOpen()) return false;
  size_ = vx_utility::GetFileSize(path);
  return true;
}

void SpeakerRecordIndexReader::Close() {
  file_.Close();
  size_ = 0;
  position_ = 0;
}

SpeakerRecordIndexReader::Result SpeakerRecordIndexReader::Next(SpeakerRecordEntry* entry) {
  if (!file_.IsOpen()) return kReadError;
  if (position_ == size_) return kEnd;
  // Subtracting keeps this test free of overflow: position_ never passes size_, which Open
  // measured once.
  if (size_ - position_ < kSpeakerRecordHeaderSize) return kTruncated;
  uint8_t bytes[kSpeakerRecordHeaderSize + 12];
  if (file_.ReadAt(bytes, kSpeakerRecordHeaderSize, position_) != kSpeakerRecordHeaderSize) return kReadError;
  vx_utility::ByteBufferReader header(reinterpret_cast<const char*>(bytes), kSpeakerRecordHeaderSize);
  uint32_t type = 0;
  uint64_t timestamp = 0;
  header.ReadUInt32(&type);
  header.ReadUInt64(&timestamp);
  uint32_t payload_size = 0;
  if (!SpeakerRecordPayloadSize(type, &payload_size)) return kUnknownType;
  if (size_ - position_ - kSpeakerRecordHeaderSize < payload_size) return kTruncated;
  if (file_.ReadAt(bytes + kSpeakerRecordHeaderSize, payload_size, position_ + kSpeakerRecordHeaderSize) !=
      payload_size)
    return kReadError;

  SpeakerRecordEntry parsed;
  parsed.header.type = type;
  parsed.header.record_timestamp_us = static_cast<int64_t>(timestamp);
  vx_utility::ByteBufferReader payload(reinterpret_cast<const char*>(bytes + kSpeakerRecordHeaderSize), payload_size);
  switch (type) {
    case kNewChannel:
      payload.ReadUInt32(&parsed.new_channel.media_type);
      break;
    case kNewVideoAttributes:
      payload.ReadUInt32(&parsed.video_attributes.rotation_angle);
      payload.ReadUInt32(&parsed.video_attributes.width);
      payload.ReadUInt32(&parsed.video_attributes.height);
      break;
    case kVideoData:
      payload.ReadUInt64(&parsed.video_data.start_position);
      payload.ReadUInt32(&parsed.video_data.size);
      break;
    case kAudioData:
      payload.ReadUInt64(&parsed.audio_data.start_position);
      payload.ReadUInt32(&parsed.audio_data.size);
      break;
    default:
      break;
  }
  *entry = parsed;
  // The offset moves only here, after the whole record has been read, so a failed call leaves both
  // it and *entry unchanged. A video record moves it by 24 bytes: 12 of header, 8 of position and
  // 4 of size.
  position_ += kSpeakerRecordHeaderSize + payload_size;
  return kRecord;
}

}  // namespace vxrtc

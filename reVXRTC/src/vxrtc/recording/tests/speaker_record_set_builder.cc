/*
 * Appends encoded frames unchanged to the video and audio files, and for each one adds an index
 * record holding its timestamp, byte offset and size. Session starts, stops and channel switches
 * go to the index and the descriptor, attributes to the index alone. Running byte totals supply
 * the offsets, so calls must come in the order the records should have. Nothing checks that order,
 * which lets a test leave a session without its stop.
 */
#include "vxrtc/recording/tests/speaker_record_set_builder.h"

#include "vx_utility/byte_buffer.h"

namespace vxrtc {
namespace test {

SpeakerRecordSetBuilder::SpeakerRecordSetBuilder(const std::string& folder, uint32_t audio_channels)
    : folder_(folder),
      video_(vx_utility::File::Create(SpeakerRecordFilePath(folder, kSpeakerRecordVideoExtension))),
      audio_(vx_utility::File::Create(SpeakerRecordFilePath(folder, kSpeakerRecordAudioExtension))),
      index_(vx_utility::File::Create(SpeakerRecordFilePath(folder, kSpeakerRecordIndexExtension))) {
  desc_.Initialize(SpeakerRecordFilePath(folder, kSpeakerRecordDescExtension));
  desc_.SetAudioFormat(audio_channels, 48000, 16);
}

// Repeats Finish() after an explicit call, so finalizing and closing must tolerate a second run.
SpeakerRecordSetBuilder::~SpeakerRecordSetBuilder() { Finish(); }

void SpeakerRecordSetBuilder::WriteRecord(const SpeakerRecordEntry& entry) {
  vx_utility::ByteBufferWriter writer;
  SerializeSpeakerRecord(entry, &writer);
  index_size_ += index_.Write(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length());
}

void SpeakerRecordSetBuilder::Start(int64_t timestamp_us) {
  SpeakerRecordEntry entry;
  entry.header = {kStartRecording, timestamp_us};
  WriteRecord(entry);
  desc_.OnRecordStart(timestamp_us);
}

void SpeakerRecordSetBuilder::Stop(int64_t timestamp_us) {
  SpeakerRecordEntry entry;
  entry.header = {kStopRecording, timestamp_us};
  WriteRecord(entry);
  desc_.OnRecordStop(timestamp_us);
}

void SpeakerRecordSetBuilder::NewChannel(int64_t timestamp_us, uint32_t media_type) {
  SpeakerRecordEntry entry;
  entry.header = {kNewChannel, timestamp_us};
  entry.new_channel.media_type = media_type;
  WriteRecord(entry);
  // Only media type 3 sets the flag; 0 and 2 both pass false.
  desc_.OnVideoSwitch(media_type == 3, timestamp_us);
}

void SpeakerRecordSetBuilder::Attributes(int64_t timestamp_us, uint32_t rotation, uint32_t width,
                                         uint32_t height) {
  SpeakerRecordEntry entry;
  entry.header = {kNewVideoAttributes, timestamp_us};
  entry.video_attributes = {rotation, width, height};
  WriteRecord(entry);
}

void SpeakerRecordSetBuilder::Video(int64_t timestamp_us, const std::vector<uint8_t>& access_unit) {
  SpeakerRecordEntry entry;
  entry.header = {kVideoData, timestamp_us};
  // The offset is taken before the write advances video_size_: after a 7-byte first frame at
  // offset 0, the next record gets offset 7.
  entry.video_data = {video_size_, static_cast<uint32_t>(access_unit.size())};
  video_size_ += video_.Write(access_unit.data(), access_unit.size());
  WriteRecord(entry);
  desc_.OnRecordVideoFrame(timestamp_us);
}

void SpeakerRecordSetBuilder::Audio(int64_t timestamp_us, const std::vector<uint8_t>& frame) {
  SpeakerRecordEntry entry;
  entry.header = {kAudioData, timestamp_us};
  entry.audio_data = {audio_size_, static_cast<uint32_t>(frame.size())};
  audio_size_ += audio_.Write(frame.data(), frame.size());
  WriteRecord(entry);
  desc_.OnRecordAudioFrame(timestamp_us);
}

// Bypasses the descriptor, so its counts stay unchanged, but index_size() includes these bytes.
void SpeakerRecordSetBuilder::AppendIndexBytes(const std::vector<uint8_t>& bytes) {
  index_size_ += index_.Write(bytes.data(), bytes.size());
}

void SpeakerRecordSetBuilder::Finish() {
  desc_.Finalize();
  video_.Close();
  audio_.Close();
  index_.Close();
}

// After the start code, 0x65 & 0x1F gives NAL type 5, an IDR slice.
std::vector<uint8_t> KeyFrame() { return {0, 0, 0, 1, 0x65, 0x88, 0x84}; }

// 0x41 & 0x1F gives type 1, a non-IDR slice.
std::vector<uint8_t> DeltaFrame() { return {0, 0, 0, 1, 0x41, 0x9a, 0x02}; }

}  // namespace test
}  // namespace vxrtc

// Writes speaker-record file sets record by record, as the recorder lays
// them out, so transcoder tests control every record and byte.
#ifndef VXRTC_RECORDING_TESTS_SPEAKER_RECORD_SET_BUILDER_H_
#define VXRTC_RECORDING_TESTS_SPEAKER_RECORD_SET_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vx_utility/file.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/speaker_record_format.h"

namespace vxrtc {
namespace test {

class SpeakerRecordSetBuilder {
 public:
  // `folder` ends with a separator; the four files are created there.
  explicit SpeakerRecordSetBuilder(const std::string& folder, uint32_t audio_channels = 1);
  ~SpeakerRecordSetBuilder();

  void Start(int64_t timestamp_us);
  void Stop(int64_t timestamp_us);
  void NewChannel(int64_t timestamp_us, uint32_t media_type);
  void Attributes(int64_t timestamp_us, uint32_t rotation, uint32_t width, uint32_t height);
  void Video(int64_t timestamp_us, const std::vector<uint8_t>& access_unit);
  void Audio(int64_t timestamp_us, const std::vector<uint8_t>& frame);
  // Bytes no record describes, appended to the index.
  void AppendIndexBytes(const std::vector<uint8_t>& bytes);
  uint64_t index_size() const { return index_size_; }
  // Writes the descriptor and closes every file.
  void Finish();

 private:
  void WriteRecord(const SpeakerRecordEntry& entry);

  std::string folder_;
  vx_utility::File video_;
  vx_utility::File audio_;
  vx_utility::File index_;
  SpeakerRecordDescWriter desc_;
  uint64_t video_size_ = 0;
  uint64_t audio_size_ = 0;
  uint64_t index_size_ = 0;
};

// H.264 stand-ins the transcoder tells apart by their NAL unit type only.
std::vector<uint8_t> KeyFrame();
std::vector<uint8_t> DeltaFrame();

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_SPEAKER_RECORD_SET_BUILDER_H_

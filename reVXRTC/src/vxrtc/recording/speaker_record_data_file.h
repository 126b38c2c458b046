#ifndef VXRTC_RECORDING_SPEAKER_RECORD_DATA_FILE_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_DATA_FILE_H_

#include <cstdint>
#include <string>

#include "vx_utility/file.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

// The ".264" or ".aac" file of a speaker-record set, read one frame at a time
// where an index record points. Log lines name the file by its member name.
class SpeakerRecordDataFile {
 public:
  explicit SpeakerRecordDataFile(const char* name) : name_(name) {}
  SpeakerRecordDataFile(const SpeakerRecordDataFile&) = delete;
  SpeakerRecordDataFile& operator=(const SpeakerRecordDataFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Makes `buffer` hold exactly the frame's bytes. A frame that does not lie
  // inside the file is refused before anything is allocated.
  bool ReadFrame(uint64_t start_position, uint32_t size, vx_utility::RawBuffer* buffer);

 private:
  const char* name_;
  vx_utility::File file_;
  uint64_t file_size_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_DATA_FILE_H_

#include "vxrtc/recording/speaker_record_data_file.h"

#include "vx_utility/fileutils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

bool SpeakerRecordDataFile::Open(const std::string& path) {
  Close();
  file_ = vx_utility::File::Open(path);
  if (!file_.IsOpen()) return false;
  file_size_ = vx_utility::GetFileSize(path);
  return true;
}

void SpeakerRecordDataFile::Close() {
  file_.Close();
  file_size_ = 0;
}

bool SpeakerRecordDataFile::ReadFrame(uint64_t start_position, uint32_t size,
                                      vx_utility::RawBuffer* buffer) {
  if (start_position > file_size_ || size > file_size_ - start_position) {
    VX_LOG(LS_ERROR) << "record.start_position = " << start_position << ", record.size = " << size
                     << " lies beyond the end of " << name_ << " (" << file_size_ << " bytes)";
    return false;
  }
  buffer->EnsureCapacityWithHeadroom(size, false);
  buffer->size = size;
  size_t position = 0;
  if (!file_.CurrentPosition(&position)) {
    VX_LOG(LS_ERROR) << "failed in " << name_ << ".CurrentPosition";
    return false;
  }
  if (position != start_position) {
    VX_LOG(LS_WARNING) << "position is not correct" << ", cp " << position
                       << ", record.start_position = " << start_position;
    if (!file_.Seek(start_position)) {
      VX_LOG(LS_ERROR) << "failed in " << name_ << ".Seek";
      return false;
    }
  }
  if (size != 0 && file_.Read(buffer->data, size) != size) {
    VX_LOG(LS_ERROR) << "failed in " << name_ << ".Read";
    return false;
  }
  return true;
}

}  // namespace vxrtc

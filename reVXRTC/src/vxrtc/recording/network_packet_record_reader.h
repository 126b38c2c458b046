#ifndef VXRTC_RECORDING_NETWORK_PACKET_RECORD_READER_H_
#define VXRTC_RECORDING_NETWORK_PACKET_RECORD_READER_H_

#include <cstdint>
#include <string>

#include "vx_utility/file.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

// Reads a packet record file record by record. A failed read leaves the
// position at the record's start. Used by one thread.
class NetworkPacketRecordReader {
 public:
  NetworkPacketRecordReader() = default;
  NetworkPacketRecordReader(const NetworkPacketRecordReader&) = delete;
  NetworkPacketRecordReader& operator=(const NetworkPacketRecordReader&) = delete;

  bool Initialize(const std::string& path);
  bool Finalize();
  bool SeekToPosition(uint64_t offset);
  bool GetNextRecord(int64_t* timestamp, vx_utility::RawBuffer* packet);
  uint64_t RemainSize() const { return file_size_ - position_; }
  bool IsEOF() const { return position_ == file_size_; }

 private:
  bool initialized_ = false;
  vx_utility::File file_;
  uint64_t file_size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_NETWORK_PACKET_RECORD_READER_H_

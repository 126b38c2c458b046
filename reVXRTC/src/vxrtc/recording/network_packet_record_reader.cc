#include "vxrtc/recording/network_packet_record_reader.h"

#include "vx_utility/byte_buffer.h"
#include "vx_utility/fileutils.h"
#include "vx_utility/logging.h"
#include "vxrtc/recording/network_packet_recorder.h"

namespace vxrtc {

bool NetworkPacketRecordReader::Initialize(const std::string& path) {
  Finalize();
  if (!vx_utility::FileExists(path)) {
    VX_LOGF(LS_ERROR, "the file = %s is not exists", path.c_str());
    return false;
  }
  file_size_ = vx_utility::GetFileSize(path);
  file_ = vx_utility::File::Open(path);
  if (!file_.IsOpen()) {
    VX_LOGF(LS_ERROR, "failed to open file = %s", path.c_str());
    file_size_ = 0;
    return false;
  }
  initialized_ = true;
  return true;
}

bool NetworkPacketRecordReader::Finalize() {
  initialized_ = false;
  file_.Close();
  file_size_ = 0;
  position_ = 0;
  return true;
}

bool NetworkPacketRecordReader::SeekToPosition(uint64_t offset) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (!file_.Seek(offset)) {
    VX_LOG(LS_ERROR) << "failed to seek position to " << offset;
    return false;
  }
  position_ = offset;
  return true;
}

bool NetworkPacketRecordReader::GetNextRecord(int64_t* timestamp, vx_utility::RawBuffer* packet) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (RemainSize() < kNetworkPacketRecordHeaderSize) {
    VX_LOG(LS_ERROR) << "remain size is not enough for packet record";
    return false;
  }
  uint8_t header[kNetworkPacketRecordHeaderSize];
  size_t read = file_.Read(header, sizeof header);
  if (read != sizeof header) {
    file_.Seek(position_);
    VX_LOG(LS_ERROR) << "read_size = " << read << " is not expected for header";
    return false;
  }
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(header), sizeof header,
                                      vx_utility::ByteBuffer::NETWORK_ORDER);
  uint64_t stamp = 0;
  uint32_t packet_size = 0;
  reader.ReadUInt64(&stamp);
  reader.ReadUInt32(&packet_size);
  *timestamp = static_cast<int64_t>(stamp);
  const uint64_t remain = RemainSize() - kNetworkPacketRecordHeaderSize;
  if (remain < packet_size) {
    file_.Seek(position_);
    VX_LOG(LS_ERROR) << "packet_size = " << packet_size << " is bigger than remain size = " << remain;
    return false;
  }
  packet->EnsureCapacityWithHeadroom(packet_size, false);
  packet->size = packet_size;
  read = packet_size == 0 ? 0 : file_.Read(packet->data, packet_size);
  if (read != packet_size) {
    file_.Seek(position_);
    VX_LOG(LS_ERROR) << "read_size = " << read << " is not expected for packet_size = " << packet_size;
    return false;
  }
  position_ += packet_size + kNetworkPacketRecordHeaderSize;
  return true;
}

}  // namespace vxrtc

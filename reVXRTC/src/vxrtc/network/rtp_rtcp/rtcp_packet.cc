#include "vxrtc/network/rtp_rtcp/rtcp_packet.h"

#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"

namespace vxrtc {
namespace rtcp {

bool RtcpPacket::Build(vx_utility::RawBuffer* packet) const {
  if (!packet) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  const size_t length = BlockLength();
  packet->EnsureCapacityWithHeadroom(static_cast<uint32_t>(length), false);
  if (packet->capacity < length) return false;
  packet->size = static_cast<uint32_t>(length);
  size_t index = 0;
  if (!Create(packet->data, &index, packet->capacity, nullptr)) {
    VX_LOG(LS_ERROR) << "Invalid packet is not supported.";
    return false;
  }
  if (index != packet->size) {
    VX_LOG(LS_ERROR) << "BlockLength mispredicted size used by Create";
    return false;
  }
  return true;
}

bool RtcpPacket::BuildExternalBuffer(uint8_t* buffer, size_t max_length,
                                     PacketReadyCallback* callback) const {
  size_t index = 0;
  if (!Create(buffer, &index, max_length, callback)) return false;
  return OnBufferFull(buffer, &index, callback);
}

bool RtcpPacket::OnBufferFull(uint8_t* packet, size_t* index,
                              PacketReadyCallback* callback) const {
  if (!index || *index == 0) return false;
  if (!callback) {
    VX_LOG(LS_WARNING) << "Fragmentation not supported.";
    return false;
  }
  callback->OnPacketReady(packet, *index);
  *index = 0;
  return true;
}

size_t RtcpPacket::HeaderLength() const {
  const size_t length = BlockLength();
  if (length == 0) {
    VX_LOG(LS_ERROR) << "BlockLength is zero";
    return 0;
  }
  if (length % 4 != 0) {
    VX_LOG(LS_ERROR) << "Padding not supported";
    return 0;
  }
  return length / 4 - 1;
}

bool RtcpPacket::CreateHeader(size_t count_or_format, uint8_t packet_type,
                              size_t length, uint8_t* buffer, size_t* pos) {
  if (!buffer || !pos) return false;
  if (length > 0xFFFF) {
    VX_LOGF(LS_ERROR, "block_length = %u is too big", static_cast<unsigned>(length));
    return false;
  }
  if (count_or_format > 31) {
    VX_LOGF(LS_ERROR, "count_or_format = %u is too big", 31u);
    return false;
  }
  SetUint8(buffer, static_cast<unsigned>(*pos), static_cast<uint8_t>(0x80 | count_or_format));
  SetUint8(buffer, static_cast<unsigned>(*pos + 1), packet_type);
  SetUint16(buffer, static_cast<unsigned>(*pos + 2), static_cast<uint16_t>(length));
  *pos += kHeaderLength;
  return true;
}

}  // namespace rtcp
}  // namespace vxrtc

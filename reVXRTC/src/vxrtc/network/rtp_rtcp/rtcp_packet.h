#ifndef VXRTC_NETWORK_RTP_RTCP_RTCP_PACKET_H_
#define VXRTC_NETWORK_RTP_RTCP_RTCP_PACKET_H_

#include <cstddef>
#include <cstdint>

#include "vx_utility/raw_buffer.h"

namespace vxrtc {
namespace rtcp {

// Base of RTCP packet builders: a subclass knows its length and writes
// itself at an index.
class RtcpPacket {
 public:
  class PacketReadyCallback {
   public:
    virtual ~PacketReadyCallback() = default;
    virtual void OnPacketReady(uint8_t* data, size_t length) = 0;
  };

  virtual ~RtcpPacket() = default;

  virtual size_t BlockLength() const = 0;
  virtual bool Create(uint8_t* packet, size_t* index, size_t max_length,
                      PacketReadyCallback* callback) const = 0;

  bool Build(vx_utility::RawBuffer* packet) const;
  bool BuildExternalBuffer(uint8_t* buffer, size_t max_length,
                           PacketReadyCallback* callback) const;

 protected:
  static constexpr size_t kHeaderLength = 4;

  bool OnBufferFull(uint8_t* packet, size_t* index,
                    PacketReadyCallback* callback) const;
  size_t HeaderLength() const;
  static bool CreateHeader(size_t count_or_format, uint8_t packet_type,
                           size_t length, uint8_t* buffer, size_t* pos);
};

}  // namespace rtcp
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTCP_PACKET_H_

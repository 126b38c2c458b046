#ifndef VX_UTILITY_RING_BUFFER_H_
#define VX_UTILITY_RING_BUFFER_H_

#include <cstdint>

namespace vx_utility {

// A ring of packets, each starting with a 2-byte big-endian count of the
// bytes that follow it. One maximum packet of slack behind the capacity keeps
// every packet contiguous, so readers get a plain pointer into the ring.
class PacketRingBuf {
 public:
  // When the array cannot be allocated the ring has capacity 0 and refuses
  // every packet.
  PacketRingBuf(uint32_t capacity, uint32_t max_packet);
  ~PacketRingBuf();

  PacketRingBuf(const PacketRingBuf&) = delete;
  PacketRingBuf& operator=(const PacketRingBuf&) = delete;

  // Copies in a whole packet (prefix included); false when it is too big,
  // too small, malformed or does not fit.
  bool PushPacket(const uint8_t* packet, uint32_t length);
  // The oldest packet, prefix included, valid until the next push; null with
  // *size 0 when the ring is empty or was found corrupt (and flushed).
  uint8_t* PopPacket(uint32_t* size);
  // As PopPacket, without removing the packet or flushing.
  uint8_t* PeekPacket(uint32_t* size);
  // Bytes queued.
  uint32_t GetFullness() const;
  void Flush();

 private:
  // Bytes from the read position to the end of its stretch of data.
  uint32_t ContiguousQueued() const;
  // Prefix + 2 of the packet at the read position; 0 when not even a prefix
  // is there.
  uint32_t ClaimedLength() const;
  // Checked length of the packet at the read position; 0, logged, when the
  // prefix claims more than is queued. Sets *size to 0. Its lines name the
  // caller (its __PRETTY_FUNCTION__) and start with tag.
  uint32_t FrontPacketLength(uint32_t* size, const char* caller,
                             const char* tag);

  uint8_t* data_;
  uint32_t capacity_;
  uint32_t max_packet_;
  // Logical end of the data before the ring wraps; the capacity until it
  // does.
  uint32_t wrap_end_;
  uint32_t read_;
  uint32_t write_;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_RING_BUFFER_H_

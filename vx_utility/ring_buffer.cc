#include "vx_utility/ring_buffer.h"

#include <cstring>
#include <new>

#include "vx_utility/library_logging.h"

namespace vx_utility {

PacketRingBuf::PacketRingBuf(uint32_t capacity, uint32_t max_packet)
    : data_(nullptr),
      capacity_(0),
      max_packet_(max_packet),
      wrap_end_(0),
      read_(0),
      write_(0) {
  const uint64_t total = static_cast<uint64_t>(capacity) + max_packet;
  if (total > 0 && total <= SIZE_MAX) {
    data_ = new (std::nothrow) uint8_t[static_cast<size_t>(total)];
  }
  if (!data_) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %llu bytes, the queue stays empty",
            static_cast<unsigned long long>(total));
    return;
  }
  capacity_ = capacity;
  wrap_end_ = capacity;
}

PacketRingBuf::~PacketRingBuf() { delete[] data_; }

uint32_t PacketRingBuf::GetFullness() const {
  if (write_ >= read_) return write_ - read_;
  return write_ - read_ + wrap_end_;
}

void PacketRingBuf::Flush() {
  wrap_end_ = capacity_;
  read_ = 0;
  write_ = 0;
}

bool PacketRingBuf::PushPacket(const uint8_t* packet, uint32_t length) {
  if (!data_) {
    VX_UTILITY_LOG(LS_ERROR) << "the queue has no storage";
    return false;
  }
  if (!packet) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (length > max_packet_) {
    VX_UTILITY_LOG(LS_WARNING) << "packet is too big";
    return false;
  }
  if (length < 2) {
    VX_UTILITY_LOG(LS_WARNING) << "packet is too small";
    return false;
  }
  const int64_t free_space =
      write_ >= read_ ? static_cast<int64_t>(wrap_end_) - write_ + read_
                      : static_cast<int64_t>(read_) - write_;
  // The write position must never catch up with the read position. The
  // last test cannot fail while the positions are sound; it keeps a damaged
  // state from writing past the array.
  if (free_space < length || (free_space == length && write_ < read_) ||
      static_cast<uint64_t>(write_) + length >
          static_cast<uint64_t>(capacity_) + max_packet_) {
    VX_UTILITY_LOG(LS_WARNING) << "the queue is full";
    return false;
  }
  const uint32_t prefix = (static_cast<uint32_t>(packet[0]) << 8) | packet[1];
  if (prefix + 2 != length) {
    VX_UTILITY_LOG(LS_WARNING) << "input data is not valid";
    return false;
  }

  memcpy(data_ + write_, packet, length);
  write_ += length;
  if (write_ > capacity_ && write_ >= read_) {
    wrap_end_ = write_;
    // With the reader still at 0 the ring stays full until a pop.
    if (read_ != 0) write_ = 0;
  }
  return true;
}

uint32_t PacketRingBuf::ContiguousQueued() const {
  // Packets never straddle the wrap: the one at the read position ends by
  // the write position or by the wrap end.
  return write_ >= read_ ? write_ - read_ : wrap_end_ - read_;
}

uint32_t PacketRingBuf::ClaimedLength() const {
  if (ContiguousQueued() < 2) return 0;
  return ((static_cast<uint32_t>(data_[read_]) << 8) | data_[read_ + 1]) + 2;
}

uint32_t PacketRingBuf::FrontPacketLength(uint32_t* size, const char* caller,
                                          const char* tag) {
  if (!size) {
    VX_UTILITY_LOG_AS(caller, LS_ERROR) << "parameters are nullptr";
    return 0;
  }
  *size = 0;
  if (GetFullness() == 0) return 0;

  const uint32_t length = ClaimedLength();
  if (length == 0 || length > ContiguousQueued()) {
    VX_UTILITY_LOGF_AS(caller, LS_INFO,
                       "%sthe data of queue is complete, flush the queue, "
                       "*size = %u, fullness = %u",
                       tag, length, GetFullness());
    return 0;
  }
  return length;
}

uint8_t* PacketRingBuf::PopPacket(uint32_t* size) {
  const uint32_t length =
      FrontPacketLength(size, __PRETTY_FUNCTION__, "[Ormik]");
  if (length == 0) {
    // A prefix that claims more than is queued leaves no way to resync.
    if (size && GetFullness() != 0) Flush();
    return nullptr;
  }
  uint8_t* packet = data_ + read_;
  read_ += length;
  if (read_ == wrap_end_) read_ = 0;
  if (write_ == wrap_end_) write_ = 0;
  *size = length;
  return packet;
}

uint8_t* PacketRingBuf::PeekPacket(uint32_t* size) {
  const uint32_t length = FrontPacketLength(size, __PRETTY_FUNCTION__, "");
  if (length == 0) return nullptr;
  *size = length;
  return data_ + read_;
}

}  // namespace vx_utility

#include "vxrtc/network/rtp_rtcp/rtp_packet.h"

#include <cstring>

#include "vxrtc/crypto/random.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr uint8_t kRtpVersionByte = 0x80;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kMarkerBit = 0x80;
constexpr int kOneByteHeaderEndId = 15;
constexpr size_t kMaxCsrcs = 15;
constexpr uint8_t kMaxExtensionValueSize = 16;
// Slot offsets are 16-bit; a relay line frame never exceeds this either.
constexpr size_t kMaxParsablePacketSize = 0xFFFF;

bool IsValidExtensionId(int id) {
  return id >= RtpHeaderExtensionMap::kMinId && id <= RtpHeaderExtensionMap::kMaxId;
}

}  // namespace

RTPPacket::RTPPacket() : RTPPacket(nullptr, kDefaultPacketSize) {}

RTPPacket::RTPPacket(const RtpHeaderExtensionMap* extensions)
    : RTPPacket(extensions, kDefaultPacketSize) {}

RTPPacket::RTPPacket(const RtpHeaderExtensionMap* extensions, size_t capacity) {
  InitializeMember(extensions, capacity);
}

RTPPacket::~RTPPacket() = default;

void RTPPacket::InitializeMember(const RtpHeaderExtensionMap* extensions,
                                 size_t capacity) {
  buffer_.size = 0;
  if (capacity < kFixedRtpHeaderSize) {
    VX_LOGF(LS_ERROR, "capacity = %d is not enough", static_cast<int>(capacity));
    capacity = kFixedRtpHeaderSize;
  }
  buffer_.EnsureCapacityWithHeadroom(static_cast<uint32_t>(capacity), false);
  ResetFields();
  if (extensions) {
    IdentifyExtensions(*extensions);
  } else {
    for (ExtensionSlot& slot : extension_entries_) slot.type = kRtpExtensionNone;
  }
}

void RTPPacket::IdentifyExtensions(const RtpHeaderExtensionMap& extensions) {
  for (size_t i = 0; i < kMaxExtensionHeaders; ++i) {
    extension_entries_[i].type = extensions.GetType(static_cast<int>(i + 1));
  }
}

void RTPPacket::Clear() { ResetFields(); }

void RTPPacket::ClearExtensionPositions() {
  for (ExtensionSlot& slot : extension_entries_) {
    slot.offset = 0;
    slot.length = 0;
  }
  extensions_size_ = 0;
}

void RTPPacket::ResetFields() {
  marker_ = false;
  payload_type_ = 0;
  padding_size_ = 0;
  sequence_number_ = 0;
  timestamp_ = 0;
  ssrc_ = 0;
  payload_offset_ = kFixedRtpHeaderSize;
  payload_size_ = 0;
  ClearExtensionPositions();
  frame_type_ = kEmptyFrame;
  custom_attribute_ = CustomRtpAttribute();
  buffer_.size = 0;
  buffer_.EnsureCapacityWithHeadroom(kFixedRtpHeaderSize, false);
  if (buffer_.capacity < kFixedRtpHeaderSize) return;
  memset(buffer_.data, 0, kFixedRtpHeaderSize);
  buffer_.data[0] = kRtpVersionByte;
  buffer_.size = kFixedRtpHeaderSize;
}

bool RTPPacket::Parse(const uint8_t* buffer, size_t size) {
  if (!ParseBuffer(buffer, size) ||
      !buffer_.SetData(buffer, static_cast<uint32_t>(size))) {
    Clear();
    VX_LOG(LS_ERROR) << "failed in ParseBuffer";
    return false;
  }
  if (this->size() != size) VX_LOG(LS_ERROR) << "unsync buffer size";
  return true;
}

bool RTPPacket::ParseBuffer(const uint8_t* buffer, size_t size) {
  if (!buffer || size < kFixedRtpHeaderSize || size > kMaxParsablePacketSize) {
    return false;
  }
  if ((buffer[0] & 0xC0) != kRtpVersionByte) return false;
  const bool has_padding = (buffer[0] & kPaddingBit) != 0;
  const bool has_extension = (buffer[0] & kExtensionBit) != 0;
  const size_t csrc_count = buffer[0] & 0x0F;
  marker_ = (buffer[1] & kMarkerBit) != 0;
  payload_type_ = buffer[1] & 0x7F;
  GetUint16(buffer, 2, &sequence_number_);
  GetUint32(buffer, 4, &timestamp_);
  GetUint32(buffer, 8, &ssrc_);
  payload_offset_ = static_cast<uint32_t>(kFixedRtpHeaderSize + 4 * csrc_count);
  if (size < payload_offset_) return false;

  if (has_padding) {
    padding_size_ = buffer[size - 1];
    if (padding_size_ == 0) {
      VX_LOG(LS_WARNING) << "Padding was set, but padding size is zero";
      return false;
    }
  } else {
    padding_size_ = 0;
  }

  ClearExtensionPositions();

  if (has_extension) {
    const size_t block_start = payload_offset_ + 4u;
    if (block_start > size) {
      VX_LOG(LS_ERROR) << "extension_offset > size";
      return false;
    }
    uint16_t profile = 0;
    uint16_t words = 0;
    GetUint16(buffer, payload_offset_, &profile);
    GetUint16(buffer, payload_offset_ + 2, &words);
    const size_t block_capacity = 4u * words;
    if (block_start + block_capacity > size) return false;
    if (profile == kOneByteExtensionProfile) {
      while (extensions_size_ + 1u < block_capacity) {
        const uint8_t b = buffer[block_start + extensions_size_];
        const int id = b >> 4;
        if (id == 0) {
          ++extensions_size_;
          continue;
        }
        if (id == kOneByteHeaderEndId) break;
        const uint8_t length = static_cast<uint8_t>((b & 0x0F) + 1);
        if (extensions_size_ + 1u + length > block_capacity) {
          VX_LOG(LS_WARNING) << "Oversized rtp header extension.";
          break;
        }
        ExtensionSlot& slot = extension_entries_[id - 1];
        slot.offset = static_cast<uint16_t>(block_start + extensions_size_ + 1);
        slot.length = length;
        extensions_size_ = static_cast<uint16_t>(extensions_size_ + 1 + length);
      }
    } else {
      VX_LOG(LS_WARNING) << "Unsupported rtp extension " << profile;
    }
    payload_offset_ = static_cast<uint32_t>(block_start + block_capacity);
  }

  if (payload_offset_ + padding_size_ > size) return false;
  payload_size_ = static_cast<uint32_t>(size - payload_offset_ - padding_size_);
  return true;
}

bool RTPPacket::Marker() const {
  const bool bit = (buffer_.data[1] & kMarkerBit) != 0;
  if (bit != marker_) {
    VX_LOGF(LS_ERROR, "unsync marker = %d, marker bit = %d", marker_, bit);
  }
  return marker_;
}

uint8_t RTPPacket::PayloadType() const {
  const uint8_t header = buffer_.data[1] & 0x7F;
  if (header != payload_type_) {
    VX_LOGF(LS_ERROR, "unsync payload_type_ = %u, header payload = %u",
            payload_type_, header);
  }
  return payload_type_;
}

uint16_t RTPPacket::SequenceNumber() const {
  uint16_t header = 0;
  GetUint16(buffer_.data, 2, &header);
  if (header != sequence_number_) {
    VX_LOGF(LS_ERROR, "unsync sequence_number_ = %u, header sn = %u",
            sequence_number_, header);
  }
  return sequence_number_;
}

uint32_t RTPPacket::Timestamp() const {
  uint32_t header = 0;
  GetUint32(buffer_.data, 4, &header);
  if (header != timestamp_) {
    VX_LOGF(LS_ERROR, "unsync Timestamp = %u, header sn = %u", timestamp_, header);
  }
  return timestamp_;
}

uint32_t RTPPacket::Ssrc() const {
  uint32_t header = 0;
  GetUint32(buffer_.data, 8, &header);
  if (header != ssrc_) {
    VX_LOGF(LS_ERROR, "unsync ssrc_ = %u, header ssrc = %u", ssrc_, header);
  }
  return ssrc_;
}

size_t RTPPacket::size() const {
  const size_t total = payload_offset_ + payload_size_ + padding_size_;
  if (total != buffer_.size) VX_LOG(LS_ERROR) << "unsync size";
  return total;
}

bool RTPPacket::Csrcs(std::vector<uint32_t> csrcs) const {
  const uint32_t count = buffer_.data[0] & 0x0F;
  if (buffer_.size < kFixedRtpHeaderSize + 4 * count) {
    VX_LOGF(LS_ERROR, "num_csrc is too big = %u, size = %u", count, buffer_.size);
    return false;
  }
  csrcs.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    GetUint32(buffer_.data, kFixedRtpHeaderSize + 4 * i, &csrcs[i]);
  }
  return true;
}

bool RTPPacket::GetHeader(RTPHeader* header) const {
  if (!header) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  header->marker = Marker();
  header->payload_type = PayloadType();
  header->sequence_number = SequenceNumber();
  header->timestamp = Timestamp();
  header->ssrc = Ssrc();
  if (!Csrcs(std::vector<uint32_t>())) {
    VX_LOG(LS_ERROR) << "failed in Csrcs(csrcs)";
    return false;
  }
  header->csrc_count = 0;
  header->padding_length = padding_size_;
  header->header_length = payload_offset_;
  header->clock_rate = 0;
  header->has_transmission_offset =
      GetExtension<TransmissionOffset>(&header->transmission_offset);
  header->has_absolute_send_time =
      GetExtension<AbsoluteSendTime>(&header->absolute_send_time);
  header->has_transport_sequence_number =
      GetExtension<TransportSequenceNumber>(&header->transport_sequence_number);
  header->has_audio_level =
      GetExtension<AudioLevel>(&header->voice_activity, &header->audio_level);
  header->has_video_rotation =
      GetExtension<VideoOrientation>(&header->video_rotation);
  header->has_video_content_type =
      GetExtension<VideoContentTypeExtension>(&header->video_content_type);
  GetExtension<RtpStreamId>(&header->stream_id);
  GetExtension<RepairedRtpStreamId>(&header->repaired_stream_id);
  return true;
}

const uint8_t* RTPPacket::FindExtension(RTPExtensionType type,
                                        uint8_t* length) const {
  for (const ExtensionSlot& slot : extension_entries_) {
    if (slot.type != type) continue;
    if (slot.length == 0) return nullptr;
    if (length) *length = slot.length;
    return buffer_.data + slot.offset;
  }
  return nullptr;
}

void RTPPacket::SetMarker(bool marker_bit) {
  marker_ = marker_bit;
  if (marker_bit) {
    buffer_.data[1] |= kMarkerBit;
  } else {
    buffer_.data[1] &= static_cast<uint8_t>(~kMarkerBit);
  }
}

bool RTPPacket::SetPayloadType(uint8_t payload_type) {
  // Anything above 7 bits would overwrite the marker bit.
  if (payload_type >= 0x7F) {
    VX_LOGF(LS_ERROR, "invalid payload_type = 0x%x", payload_type);
    return false;
  }
  payload_type_ = payload_type;
  buffer_.data[1] = static_cast<uint8_t>((buffer_.data[1] & kMarkerBit) | payload_type);
  return true;
}

void RTPPacket::SetSequenceNumber(uint16_t seq_no) {
  sequence_number_ = seq_no;
  SetUint16(buffer_.data, 2, seq_no);
}

void RTPPacket::SetTimestamp(uint32_t timestamp) {
  timestamp_ = timestamp;
  SetUint32(buffer_.data, 4, timestamp);
}

void RTPPacket::SetSsrc(uint32_t ssrc) {
  ssrc_ = ssrc;
  SetUint32(buffer_.data, 8, ssrc);
}

bool RTPPacket::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  if (extensions_size_ != 0) {
    VX_LOG(LS_ERROR) << "extensions_size_ is not zero";
    return false;
  }
  if (payload_size_ != 0) {
    VX_LOG(LS_ERROR) << "payload_size_ is not zero";
    return false;
  }
  if (padding_size_ != 0) {
    VX_LOG(LS_ERROR) << "padding_size_ is not zero";
    return false;
  }
  if (csrcs.size() > kMaxCsrcs) {
    VX_LOGF(LS_ERROR, "csrcs.size() = %u is too big",
            static_cast<unsigned>(csrcs.size()));
    return false;
  }
  const size_t header = kFixedRtpHeaderSize + 4 * csrcs.size();
  if (capacity() < header) {
    VX_LOGF(LS_ERROR, "capacity = %u is not enough for csrcs = %u",
            static_cast<unsigned>(capacity()), static_cast<unsigned>(csrcs.size()));
    return false;
  }
  // The header ends at the CSRC list, so no extension block is left.
  buffer_.data[0] = static_cast<uint8_t>((buffer_.data[0] & 0xE0 & ~kExtensionBit) |
                                         csrcs.size());
  for (size_t i = 0; i < csrcs.size(); ++i) {
    SetUint32(buffer_.data, static_cast<unsigned>(kFixedRtpHeaderSize + 4 * i), csrcs[i]);
  }
  payload_offset_ = static_cast<uint32_t>(header);
  buffer_.size = static_cast<uint32_t>(header);
  return true;
}

bool RTPPacket::CopyHeaderFrom(const RTPPacket& packet) {
  if (capacity() < packet.payload_offset_) {
    VX_LOGF(LS_ERROR, "capacity = %u is too small for this packet header = %u",
            static_cast<unsigned>(capacity()), packet.payload_offset_);
    return false;
  }
  marker_ = packet.marker_;
  payload_type_ = packet.payload_type_;
  sequence_number_ = packet.sequence_number_;
  timestamp_ = packet.timestamp_;
  ssrc_ = packet.ssrc_;
  payload_offset_ = packet.payload_offset_;
  for (size_t i = 0; i < kMaxExtensionHeaders; ++i) {
    extension_entries_[i] = packet.extension_entries_[i];
  }
  extensions_size_ = packet.extensions_size_;
  // From itself the header is already in place; only the size shrinks.
  if (&packet == this) {
    buffer_.size = payload_offset_;
  } else {
    buffer_.SetData(packet.buffer_.data, packet.payload_offset_);
  }
  // No padding is copied, so the P bit must not be either.
  buffer_.data[0] &= static_cast<uint8_t>(~kPaddingBit);
  payload_size_ = 0;
  padding_size_ = 0;
  return true;
}

uint8_t* RTPPacket::AllocateExtension(RTPExtensionType type, uint8_t length,
                                      uint8_t* out_length) {
  for (size_t i = 0; i < kMaxExtensionHeaders; ++i) {
    if (extension_entries_[i].type == type) {
      return AllocateRawExtension(static_cast<int>(i + 1), length, out_length);
    }
  }
  return nullptr;
}

uint8_t* RTPPacket::AllocateRawExtension(int id, uint8_t length,
                                         uint8_t* out_length) {
  if (id == 0) return nullptr;
  if (!IsValidExtensionId(id)) {
    VX_LOGF(LS_ERROR, "invalid id = %d", id);
    return nullptr;
  }
  if (length < 1 || length > kMaxExtensionValueSize) {
    VX_LOGF(LS_ERROR, "invalid length = %d", length);
    return nullptr;
  }
  ExtensionSlot& slot = extension_entries_[id - 1];
  if (slot.offset != 0) {
    if (slot.length == length) {
      if (out_length) *out_length = length;
      return buffer_.data + slot.offset;
    }
    VX_LOG(LS_ERROR) << "Length mismatch for extension id " << id << " type "
                     << static_cast<int>(slot.type) << ": expected "
                     << static_cast<int>(slot.length) << ". received "
                     << static_cast<int>(length);
    return nullptr;
  }
  if (payload_size_ > 0) {
    VX_LOG(LS_ERROR) << "Can't add new extension id " << id
                     << " after payload was set.";
    return nullptr;
  }
  if (padding_size_ > 0) {
    VX_LOG(LS_ERROR) << "Can't add new extension id " << id
                     << " after padding was set.";
    return nullptr;
  }
  const size_t base = kFixedRtpHeaderSize + 4u * (buffer_.data[0] & 0x0F);
  const size_t new_extensions_size = extensions_size_ + 1u + length;
  // The block is word-aligned, so the aligned end has to fit as well.
  if (capacity() < base + 4 + Word32Align(new_extensions_size)) {
    VX_LOG(LS_ERROR)
        << "Extension cannot be registered: Not enough space left in buffer.";
    return nullptr;
  }
  if (extensions_size_ == 0) {
    if (payload_offset_ != base) {
      VX_LOGF(LS_ERROR, "invalid payload_offset_ = %d", payload_offset_);
    }
    buffer_.data[0] |= kExtensionBit;
    SetUint16(buffer_.data, static_cast<unsigned>(base), kOneByteExtensionProfile);
  }
  const size_t header_at = base + 4 + extensions_size_;
  buffer_.data[header_at] = static_cast<uint8_t>((id << 4) | (length - 1));
  slot.offset = static_cast<uint16_t>(header_at + 1);
  slot.length = length;
  extensions_size_ = static_cast<uint16_t>(new_extensions_size);

  const size_t words = (extensions_size_ + 3) / 4;
  SetUint16(buffer_.data, static_cast<unsigned>(base + 2), static_cast<uint16_t>(words));
  const size_t end = base + 4 + 4 * words;
  memset(buffer_.data + base + 4 + extensions_size_, 0,
         end - (base + 4 + extensions_size_));
  payload_offset_ = static_cast<uint32_t>(end);
  buffer_.size = static_cast<uint32_t>(end);
  if (out_length) *out_length = length;
  return buffer_.data + slot.offset;
}

bool RTPPacket::SetRawExtension(int id, const uint8_t* data, uint8_t length) {
  uint8_t allocated = 0;
  uint8_t* value = AllocateRawExtension(id, length, &allocated);
  if (!value) return false;
  if (!data || allocated != length) {
    VX_LOGF(LS_ERROR, "data size is not valid, id = %d, data_size = %u", id, length);
    return false;
  }
  memcpy(value, data, length);
  return true;
}

bool RTPPacket::HasRawExtension(int id) const {
  if (id == 0) return false;
  if (!IsValidExtensionId(id)) {
    VX_LOGF(LS_ERROR, "invalid id = %d", id);
    return false;
  }
  return extension_entries_[id - 1].offset != 0;
}

const uint8_t* RTPPacket::GetRawExtension(int id, uint8_t* length) const {
  if (!HasRawExtension(id)) return nullptr;
  const ExtensionSlot& slot = extension_entries_[id - 1];
  if (length) *length = slot.length;
  return buffer_.data + slot.offset;
}

uint8_t* RTPPacket::SetPayloadSize(size_t size_bytes) {
  if (padding_size_ != 0) VX_LOG(LS_ERROR) << "padding_size_ is not zero";
  // Checked before the padding is dropped, so a refusal leaves the packet
  // as it was.
  if (payload_offset_ + size_bytes > capacity()) {
    VX_LOG(LS_WARNING) << "Cannot set payload, not enough space in buffer.";
    return nullptr;
  }
  if (padding_size_ != 0) {
    // The payload is placed right after the header, so padding cannot stay.
    padding_size_ = 0;
    buffer_.data[0] &= static_cast<uint8_t>(~kPaddingBit);
  }
  payload_size_ = static_cast<uint32_t>(size_bytes);
  buffer_.size = static_cast<uint32_t>(payload_offset_ + size_bytes);
  return payload();
}

uint8_t* RTPPacket::AllocatePayload(size_t size_bytes) {
  SetPayloadSize(0);
  return SetPayloadSize(size_bytes);
}

bool RTPPacket::SetPadding(uint8_t size_bytes) {
  const size_t used = payload_offset_ + payload_size_;
  if (used + size_bytes > capacity()) {
    VX_LOG(LS_WARNING) << "Cannot set padding size " << static_cast<int>(size_bytes)
                       << ", only " << capacity() - used
                       << " bytes left in buffer.";
    return false;
  }
  if (size_bytes == 0) {
    padding_size_ = 0;
    buffer_.size = static_cast<uint32_t>(used);
    buffer_.data[0] &= static_cast<uint8_t>(~kPaddingBit);
    return true;
  }
  if (!GenerateRandomNumber(buffer_.data + used, size_bytes)) {
    VX_LOG(LS_ERROR) << "failed to generate random padding";
    return false;
  }
  padding_size_ = size_bytes;
  buffer_.size = static_cast<uint32_t>(used + size_bytes);
  buffer_.data[used + size_bytes - 1] = size_bytes;
  buffer_.data[0] |= kPaddingBit;
  return true;
}

}  // namespace vxrtc

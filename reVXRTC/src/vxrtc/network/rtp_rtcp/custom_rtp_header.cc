#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"

#include <cstring>

#include "vxrtc/crypto/aes_crypto.h"
#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

namespace {

constexpr size_t kAesBlockSize = 16;
constexpr uint8_t kCustomMarker = 0xC0;

// Offset of the custom header word: where the extension profile would be.
size_t CustomWordOffset(const uint8_t* data) { return kFixedRtpHeaderSize + 4u * (data[0] & 0x0F); }

bool HasRoomForWord(const uint8_t* data, size_t size) {
  return data && size >= kFixedRtpHeaderSize && size > CustomWordOffset(data) + 2;
}

// Bits 1..6 of the attribute go to bits 0..5 of the second byte, bit 8 to 6.
uint8_t PackSecondByte(uint32_t bits) {
  return static_cast<uint8_t>(((bits >> 1) & 0x3F) | (((bits >> 8) & 1u) << 6));
}

uint32_t UnpackSecondByte(uint8_t byte) {
  return (static_cast<uint32_t>(byte & 0x3F) << 1) |
         (static_cast<uint32_t>((byte >> 6) & 1u) << 8);
}

bool IsUsableKey(const vx_utility::RawBuffer& key) {
  if (!key.data || key.size != kAesBlockSize) {
    VX_LOGF(LS_ERROR, "invalid aes key size = %u", key.size);
    return false;
  }
  return true;
}

}  // namespace

bool CustomizeRTPPacket(uint8_t* data, size_t size,
                        const CustomRtpAttribute& attribute) {
  if (!HasRoomForWord(data, size)) {
    VX_LOG(LS_ERROR) << "invalid data_size";
    return false;
  }
  const size_t e = CustomWordOffset(data);
  uint16_t profile = 0;
  GetUint16(data, static_cast<unsigned int>(e), &profile);
  if (profile != kOneByteExtensionProfile) {
    VX_LOG(LS_ERROR) << "extension header is not valid";
    return false;
  }
  data[e] = kCustomMarker;
  data[e + 1] = PackSecondByte(attribute.attribute_bits);
  return true;
}

bool UncustomizeRTPPacket(uint8_t* data, size_t size,
                          CustomRtpAttribute* attribute) {
  if (!attribute) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (!HasRoomForWord(data, size)) {
    VX_LOGF(LS_ERROR, "invalid packet size = %u", static_cast<unsigned>(size));
    return false;
  }
  *attribute = CustomRtpAttribute();
  const size_t e = CustomWordOffset(data);
  if ((data[e] & 0xF0) != kCustomMarker) {
    VX_LOGF(LS_ERROR, "extension header is not valid, extension header = 0x%x, 0x%x",
            data[e], data[e + 1]);
    return false;
  }
  attribute->attribute_bits =
      (data[e] & 0x01u) | UnpackSecondByte(data[e + 1]);
  SetUint16(data, static_cast<unsigned int>(e), kOneByteExtensionProfile);
  if (attribute->Has(CustomRtpAttribute::kEncrypted)) {
    VX_LOG(LS_WARNING) << "the packet is encrypted";
  }
  return true;
}

bool EncyrptCustomRtpPacket(uint8_t* data, size_t size,
                            const vx_utility::RawBuffer& key) {
  if (!HasRoomForWord(data, size)) {
    VX_LOG(LS_ERROR) << "invalid data_size";
    return false;
  }
  const size_t e = CustomWordOffset(data);
  unsigned int header_len = 0;
  if (!GetRtpHeaderLen(data, static_cast<unsigned int>(size), &header_len)) {
    VX_LOG(LS_ERROR) << "failed in GetRtpHeaderLen";
    return false;
  }
  if (size - header_len < kAesBlockSize) return true;
  if (!IsUsableKey(key)) return false;
  uint8_t block[kAesBlockSize];
  if (!AES_ECB_Encrypt(data + header_len, block, key.data)) {
    VX_LOG(LS_ERROR) << "failed in AES_ECB_Encrypt";
    return false;
  }
  memcpy(data + header_len, block, kAesBlockSize);
  data[e] |= 0x01;
  return true;
}

bool DecyrptCustomRtpPacket(uint8_t* data, size_t size,
                            const vx_utility::RawBuffer& key) {
  if (!HasRoomForWord(data, size)) {
    VX_LOGF(LS_ERROR, "invalid packet size = %u", static_cast<unsigned>(size));
    return false;
  }
  const size_t e = CustomWordOffset(data);
  if (!(data[e] & 0x01)) return true;
  data[e] &= static_cast<uint8_t>(~0x01);
  unsigned int header_len = 0;
  if (!GetRtpHeaderLen(data, static_cast<unsigned int>(size), &header_len)) {
    VX_LOG(LS_ERROR) << "failed in GetRtpHeaderLen";
    return false;
  }
  if (size - header_len < kAesBlockSize) {
    uint32_t ssrc = 0;
    if (!GetRtpSsrc(data, static_cast<unsigned int>(size), &ssrc)) {
      VX_LOG(LS_ERROR) << "failed in GetRtpSsrc";
      return false;
    }
    VX_LOG(LS_WARNING) << "invalid packet size for encrypted packet for ssrc = "
                       << ssrc;
    return false;
  }
  if (!IsUsableKey(key)) return false;
  uint8_t block[kAesBlockSize];
  if (!AES_ECB_Decrypt(data + header_len, block, key.data)) {
    VX_LOG(LS_ERROR) << "failed in AES_ECB_Decrypt";
    return false;
  }
  memcpy(data + header_len, block, kAesBlockSize);
  return true;
}

}  // namespace vxrtc

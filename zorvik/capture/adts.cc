#include "zorvik/capture/adts.h"

#include "vx_utility/bitbuffer.h"

namespace zorvik {

unsigned char* adtsDataForPacketLength(unsigned char* header, int packetLength) {
  const uint32_t length = static_cast<uint32_t>(packetLength + kAdtsHeaderSize) & 0x1FFF;
  vx_utility::BitBufferWriter writer(header, kAdtsHeaderSize);
  writer.WriteBits(0xFFF, 12);  // sync word
  writer.WriteBits(1, 1);       // MPEG-2
  writer.WriteBits(0, 2);       // layer
  writer.WriteBits(1, 1);       // no CRC
  writer.WriteBits(1, 2);       // AAC LC
  writer.WriteBits(3, 4);       // 48000 Hz
  writer.WriteBits(0, 1);       // private bit
  writer.WriteBits(2, 3);       // two channels
  writer.WriteBits(0, 4);       // original, home, copyright bits
  writer.WriteBits(length, 13);
  writer.WriteBits(0x7FF, 11);  // buffer fullness: variable rate
  writer.WriteBits(0, 2);       // one raw data block
  return header;
}

}  // namespace zorvik

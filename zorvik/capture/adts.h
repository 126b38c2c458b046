// The seven-byte ADTS header in front of every AAC frame the kernel writes:
// MPEG-2 AAC LC, no CRC, always 48000 Hz and two channels.
#ifndef ZORVIK_CAPTURE_ADTS_H_
#define ZORVIK_CAPTURE_ADTS_H_

namespace zorvik {

constexpr int kAdtsHeaderSize = 7;
// The frame length field holds 13 bits, header included.
constexpr int kAdtsMaxPayload = 8191 - kAdtsHeaderSize;

// Writes the header for a payload of packetLength bytes (0 to
// kAdtsMaxPayload) into header; returns header.
unsigned char* adtsDataForPacketLength(unsigned char* header, int packetLength);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_ADTS_H_

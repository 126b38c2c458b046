// H.264 Annex-B and ADTS AAC helpers of the live publisher: length-prefixed
// NAL units, key-frame test, and the AAC headers of FLV audio tags.
#ifndef ZORVIK_RTMP_AVC_CONVERT_H_
#define ZORVIK_RTMP_AVC_CONVERT_H_

#include <cstdint>

namespace zorvik {

// True when the first slice found behind a 00 00 01 start code is an IDR
// slice (type 5); false at a non-IDR slice (type 1), without any, or for
// no bytes.
bool IsIDR(const uint8_t* frame, uint32_t size);

// Bytes ConvertFrameH264toAVC1 writes for this source.
uint32_t AvcConvertedSize(const uint8_t* src, uint32_t size);

// Annex-B to 4-byte length-prefixed NAL units, trailing zero bytes of each
// unit dropped (empty units vanish). dst must hold AvcConvertedSize bytes.
// SPS/PPS offsets point at their length fields in dst; lengths include the
// 4-byte field. *key follows the last slice (5 true, 1 false).
void ConvertFrameH264toAVC1(const uint8_t* src, uint32_t size, uint8_t* dst, uint32_t* dstSize,
                            bool* key, uint32_t* spsOffset, uint32_t* spsLength,
                            uint32_t* ppsOffset, uint32_t* ppsLength);

// ADTS: header size (7, or 9 with CRC) of a frame starting with the sync
// word, 0 when it does not.
uint32_t AdtsHeaderSize(const uint8_t* frame, uint32_t size);
// AAC-LC audio specific configuration from an ADTS header: frequency index
// and channel configuration as the stream carries them (a channel
// configuration of 0 takes `fallbackChannels`).
uint16_t AudioSpecificConfigFromAdts(const uint8_t* adts, uint32_t fallbackChannels);
// First byte of every FLV audio tag body: AAC, 16-bit, rate bits, stereo bit.
uint8_t AudioTagFlags(uint32_t sampleRate, uint32_t channels);

}  // namespace zorvik

#endif  // ZORVIK_RTMP_AVC_CONVERT_H_

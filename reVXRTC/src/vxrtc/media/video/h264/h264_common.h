#ifndef VXRTC_MEDIA_VIDEO_H264_H264_COMMON_H_
#define VXRTC_MEDIA_VIDEO_H264_H264_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx_utility {
class RawBuffer;
}

namespace vxrtc {
namespace H264 {

constexpr uint8_t kNaluTypeMask = 0x1F;

enum NaluType : uint8_t {
  kSlice = 1,
  kIdr = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kAud = 9,
  kEndOfSequence = 10,
  kEndOfStream = 11,
  kFiller = 12,
  kStapA = 24,
  kFuA = 28,
};

// One NAL unit behind an Annex-B start code.
struct NaluIndex {
  uint32_t start_offset;    // first byte of the 3- or 4-byte start code
  uint32_t payload_offset;  // first byte after 00 00 01
  uint32_t payload_size;    // up to the next start code or the end
};

std::vector<NaluIndex> FindNaluIndices(const uint8_t* buffer, uint32_t buffer_size);
inline uint8_t ParseNaluType(uint8_t data) { return data & kNaluTypeMask; }

// Removes emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> ParseRbsp(const uint8_t* data, size_t length);
// Appends `bytes` to `destination` with emulation-prevention bytes inserted.
void WriteRbsp(const uint8_t* bytes, size_t length, vx_utility::RawBuffer* destination);

// True when a NAL unit behind 00 00 01 is an IDR slice.
bool IsKeyFrame(const uint8_t* buffer, size_t size);
// False when a NAL unit has a reserved or unspecified type.
bool IsValidFrame(const uint8_t* buffer, size_t size);

}  // namespace H264
}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_H264_H264_COMMON_H_

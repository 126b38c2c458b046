// Pixel buffers of the blur engine and the conversions between the camera's
// formats and the 'BGRA' pictures the engine works on. Every conversion
// uses the full-range BT.709 matrix (luma clamped to 1..255); each function
// returns a new buffer with one reference for the caller, or null.
#ifndef VXBLUR_PIXEL_FORMATS_H_
#define VXBLUR_PIXEL_FORMATS_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/pixel_buffer.h"

namespace vxblur {

vxrtc::PlatformPixelBuffer* bufferCreate(int width, int height, uint32_t pixelFormat);

// 'y420' -> 'BGRA' of the luma plane's size. A buffer without exactly three
// planes comes back itself, with one added reference.
vxrtc::PlatformPixelBuffer* convert_420Yp8_Cb8_Cr8ToARGB8888(vxrtc::PlatformPixelBuffer* buffer);
// 'BGRA' -> 'y420'; chroma is the mean of each 2 x 2 block.
vxrtc::PlatformPixelBuffer* convert_ARGB8888To420Yp8_Cb8_Cr8(vxrtc::PlatformPixelBuffer* buffer);
// '2vuy' -> 'BGRA'.
vxrtc::PlatformPixelBuffer* convert_422Yp8_Cb8_Cr8ToARGB8888(vxrtc::PlatformPixelBuffer* buffer);
// 'BGRA' -> '2vuy'; chroma is the mean of each pixel pair.
vxrtc::PlatformPixelBuffer* convert_ARGB8888To422Yp8_Cb8_Cr8(vxrtc::PlatformPixelBuffer* buffer);

// Any picture the engine takes ('y420', '2vuy', '420f', 'yuvs', 'BGRA',
// 32-bit A,R,G,B) as a 'BGRA' buffer; a 'BGRA' input comes back itself with
// one added reference. Null, with a log line, for another format.
vxrtc::PlatformPixelBuffer* ConvertToBGRA(vxrtc::PlatformPixelBuffer* buffer);

// 'BGRA' rows in memory the caller keeps, so the engine reuses one picture
// across frames.
struct BGRARows {
  uint8_t* data;
  size_t stride;  // bytes from one row to the next
  int width;
  int height;
};
// Any picture ConvertToBGRA takes into out, which has its size; false, with
// a log line, for another format.
bool ConvertIntoBGRA(vxrtc::PlatformPixelBuffer* buffer, const BGRARows& out);
// New 'y420' or '2vuy' buffers of the rows, as the buffer conversions above.
vxrtc::PlatformPixelBuffer* convert_ARGB8888To420Yp8_Cb8_Cr8(const BGRARows& in);
vxrtc::PlatformPixelBuffer* convert_ARGB8888To422Yp8_Cb8_Cr8(const BGRARows& in);

}  // namespace vxblur

#endif  // VXBLUR_PIXEL_FORMATS_H_

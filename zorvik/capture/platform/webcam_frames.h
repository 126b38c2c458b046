// Captured camera bytes to the capture side's 'BGRA' pictures: YUYV and
// NV12 through libyuv (BT.601 video range; its "ARGB" is the bytes B, G, R,
// A), MJPEG through libjpeg-turbo.
#ifndef ZORVIK_CAPTURE_PLATFORM_WEBCAM_FRAMES_H_
#define ZORVIK_CAPTURE_PLATFORM_WEBCAM_FRAMES_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/pixel_buffer.h"

namespace zorvik {

// YUYV, NV12 (chroma after stride x height luma bytes) or MJPEG bytes as the
// device delivered them into a new opaque 'BGRA' buffer; null when the bytes
// do not hold a whole picture of that format and size.
vxrtc::PlatformPixelBuffer* ConvertWebcamFrame(uint32_t fourcc, const uint8_t* data, size_t bytes, int width,
                                               int height, int stride);

// The same into a 'BGRA' buffer of the frame's size that the caller owns.
bool ConvertWebcamFrameInto(uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height, int stride,
                            vxrtc::PlatformPixelBuffer* target);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_WEBCAM_FRAMES_H_

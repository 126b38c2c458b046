// Captured camera bytes to the preview's '2vuy' pictures (packed 4:2:2,
// bytes Cb Y0 Cr Y1, video range): YUYV by reordering, MJPEG decoded by
// libjpeg-turbo with its full-range samples scaled to video range.
#ifndef MODULES_PYFACESCAN_PLATFORM_CAMERA_FRAMES_H_
#define MODULES_PYFACESCAN_PLATFORM_CAMERA_FRAMES_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/api/pixel_buffer.h"

namespace facescan {

constexpr uint32_t kFourccYUYV = 0x56595559;  // 'YUYV' as V4L2 spells it
constexpr uint32_t kFourccMJPG = 0x47504A4D;  // 'MJPG'

// A new '2vuy' buffer of width x height from the device's bytes; null when
// the bytes do not hold a whole picture of that format and size (a JPEG of
// another size included). |stride| is the YUYV row length.
vxrtc::PlatformPixelBuffer* ConvertCameraFrame(uint32_t fourcc, const uint8_t* data, size_t bytes, int width,
                                               int height, int stride);

}  // namespace facescan

#endif  // MODULES_PYFACESCAN_PLATFORM_CAMERA_FRAMES_H_

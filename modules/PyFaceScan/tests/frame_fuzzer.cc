// Camera frame conversion over arbitrary bytes: YUYV and MJPEG at sizes and
// byte counts the input chooses.
#include <cstddef>
#include <cstdint>

#include "modules/PyFaceScan/platform/camera_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const bool jpeg = data[0] & 1;
  const int width = 1 + ((data[1] | (data[2] << 8)) % 1024);
  const int height = 1 + ((data[3] | (data[4] << 8)) % 1024);
  const int stride = (width + 1) / 2 * 4 + (data[5] % 64);
  vxrtc::PlatformPixelBuffer* out = facescan::ConvertCameraFrame(
      jpeg ? facescan::kFourccMJPG : facescan::kFourccYUYV, data + 6, size - 6, width, height, stride);
  if (out) out->Release();
  return 0;
}

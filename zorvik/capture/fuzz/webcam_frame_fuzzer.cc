// Camera bytes as a node delivers them (YUYV, NV12 of any declared size and
// stride, MJPEG) through the conversion to 'BGRA', then drawn fitted into a
// small target at a random place. The frame bytes are their own allocation
// of exactly the delivered size, so the sanitizer sees any read beyond it.
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/capture/platform/webcam_frames.h"
#include "zorvik/capture/wcam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static const uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG};
  const uint32_t fourcc = kFormats[data[0] % 3];
  const int width = 1 + (data[1] | (data[2] & 0x3) << 8);   // 1..1024
  const int height = 1 + (data[3] | (data[4] & 0x3) << 8);  // 1..1024
  const int stride = data[5] | data[6] << 8;
  const int place = data[7];
  std::vector<uint8_t> frame(data + 8, data + size);
  vxrtc::PlatformPixelBuffer* picture =
      zorvik::ConvertWebcamFrame(fourcc, frame.empty() ? nullptr : frame.data(), frame.size(), width, height, stride);
  if (!picture) return 0;
  vxrtc::PlatformPixelBuffer* target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 64, 48);
  if (target) {
    zorvik::DrawFittedPicture(picture, target, (place & 0xf) * 8 - 32, (place >> 4) * 6 - 24, 40, 30);
    target->Release();
  }
  picture->Release();
  return 0;
}

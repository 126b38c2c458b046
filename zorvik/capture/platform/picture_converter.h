// Turns any pixel buffer into the encoder's I420 picture, scaling when the
// sizes differ. 32-bit and 4:2:2 sources become BT.601 video range; '420f'
// (full range) is compressed to video range on the way.
#ifndef ZORVIK_CAPTURE_PLATFORM_PICTURE_CONVERTER_H_
#define ZORVIK_CAPTURE_PLATFORM_PICTURE_CONVERTER_H_

#include <cstdint>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"

namespace zorvik {

struct I420Picture {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int strideY;
  int strideU;
  int strideV;
  int width;
  int height;
};

class PictureConverter {
 public:
  // False for a format it cannot read. Only the top-left width x height of
  // the source is read (its whole size when they are 0).
  bool Convert(const vxrtc::PlatformPixelBuffer& source, const I420Picture& target, int width = 0, int height = 0);

 private:
  bool ToI420(const vxrtc::PlatformPixelBuffer& source, int w, int h, const I420Picture& target);

  std::vector<uint8_t> m_scratch;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_PICTURE_CONVERTER_H_

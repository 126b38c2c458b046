// An I420 picture as three planes the renderer can hold on to.
#ifndef MODULES_VXMSHELL_IMAGE_YUV_FRAME_H_
#define MODULES_VXMSHELL_IMAGE_YUV_FRAME_H_

#include <cstddef>

#include "modules/VXMShell/image/bi_planar.h"

class YUVFrame {
 public:
  YUVFrame();
  // Drops the frame's reference on each plane; a plane the renderer still
  // holds lives on.
  virtual ~YUVFrame();
  YUVFrame(const YUVFrame&) = delete;
  YUVFrame& operator=(const YUVFrame&) = delete;

  IImageBuffer* GetYImageBuffers() { return m_y; }
  IImageBuffer* GetUImageBuffers() { return m_u; }
  IImageBuffer* GetVImageBuffers() { return m_v; }

  void UpdateI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, size_t width,
                  size_t height, size_t stride);
  void UpdateI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, size_t width,
                  size_t height, size_t stride_y, size_t stride_u, size_t stride_v);

 private:
  BiPlanar* m_y;
  BiPlanar* m_u;
  BiPlanar* m_v;
};

#endif  // MODULES_VXMSHELL_IMAGE_YUV_FRAME_H_

/*
 * Spreads an I420 picture over three planes, luma at full size and chroma at half size rounded up,
 * so that 5 by 3 luma gives 3 by 2 chroma.
 */
#include "modules/VXMShell/image/yuv_frame.h"

namespace {
// I420 stores odd sizes with the last chroma sample covering one column or row.
size_t ChromaSize(size_t luma) { return (luma + 1) / 2; }
}  // namespace

// Each plane starts with one reference, the frame's own, which the destructor gives back.
YUVFrame::YUVFrame() : m_y(new BiPlanar), m_u(new BiPlanar), m_v(new BiPlanar) {}

YUVFrame::~YUVFrame() {
  m_y->Release();
  m_u->Release();
  m_v->Release();
}

void YUVFrame::UpdateI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, size_t width,
                          size_t height, size_t stride) {
  // A single stride describes luma; 640 gives 320 for each chroma plane.
  UpdateI420(y, u, v, width, height, stride, ChromaSize(stride), ChromaSize(stride));
}

void YUVFrame::UpdateI420(const unsigned char* y, const unsigned char* u, const unsigned char* v, size_t width,
                          size_t height, size_t stride_y, size_t stride_u, size_t stride_v) {
  m_y->Update(y, width, height, stride_y);
  m_u->Update(u, ChromaSize(width), ChromaSize(height), stride_u);
  m_v->Update(v, ChromaSize(width), ChromaSize(height), stride_v);
}

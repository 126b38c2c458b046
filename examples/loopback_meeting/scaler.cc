/*
 * Scales one I420 picture to the width and height the caller has already set in out, using a
 * libswscale context made and freed within the call. The planes of out are resized here and packed
 * without row padding.
 */
#include "examples/loopback_meeting/scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace loopback_meeting {

bool ScaleI420(const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v, int stride_v,
               int width, int height, I420Picture* out) {
  SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_YUV420P, out->width, out->height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (context == nullptr) return false;
  // Chroma sizes round up, so a 5x3 picture has 3x2 chroma planes.
  const int cw = (out->width + 1) / 2;
  const int ch = (out->height + 1) / 2;
  out->y.resize(static_cast<size_t>(out->width) * out->height);
  out->u.resize(static_cast<size_t>(cw) * ch);
  out->v.resize(static_cast<size_t>(cw) * ch);
  const uint8_t* const src[3] = {y, u, v};
  const int src_stride[3] = {stride_y, stride_u, stride_v};
  uint8_t* const dst[3] = {out->y.data(), out->u.data(), out->v.data()};
  const int dst_stride[3] = {out->width, cw, cw};
  const int rows = sws_scale(context, src, src_stride, 0, height, dst, dst_stride);
  sws_freeContext(context);
  // sws_scale returns the number of rows it wrote; fewer than the full height, or a negative
  // error, is a failure.
  return rows == out->height;
}

}  // namespace loopback_meeting

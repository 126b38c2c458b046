#include "vxblur/model/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Two builds of each heavy kernel, chosen once by the dynamic loader from
// the CPU's features. Sanitizer builds keep one plain build.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define VXBLUR_VECTOR_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define VXBLUR_VECTOR_CLONES
#endif

namespace vxblur {
namespace kernels {
namespace {

// Pixels taken together by the convolution: their sums stay in registers
// while one weight row is read.
constexpr int kPixelBlock = 4;
constexpr int kMaxChannels = 512;
// Output channels below this are summed along the input channels instead.
constexpr int kNarrowOutput = 8;

inline void Start(float* __restrict out, const float* __restrict bias, int count) {
  if (bias) {
    std::memcpy(out, bias, sizeof(float) * count);
  } else {
    std::memset(out, 0, sizeof(float) * count);
  }
}

inline void MultiplyAdd(float* __restrict out, const float* __restrict w, float a, int count) {
  for (int i = 0; i < count; ++i) out[i] += a * w[i];
}

// The sum of x[k] * w[k * step] over k < n, in four running sums so the
// additions do not wait on each other.
inline float Dot(const float* __restrict x, const float* __restrict w, int step, int n) {
  float s0 = 0.0f;
  float s1 = 0.0f;
  float s2 = 0.0f;
  float s3 = 0.0f;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += x[k] * w[static_cast<size_t>(k) * step];
    s1 += x[k + 1] * w[static_cast<size_t>(k + 1) * step];
    s2 += x[k + 2] * w[static_cast<size_t>(k + 2) * step];
    s3 += x[k + 3] * w[static_cast<size_t>(k + 3) * step];
  }
  for (; k < n; ++k) s0 += x[k] * w[static_cast<size_t>(k) * step];
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

VXBLUR_VECTOR_CLONES
void Conv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win, float* out,
            Dims outDims) {
  const int ci = inDims.c;
  const int co = outDims.c;
  const bool pointwise = win.kh == 1 && win.kw == 1 && win.strideH == 1 && win.strideW == 1 && win.padTop == 0 &&
                         win.padLeft == 0 && co <= kMaxChannels;
  if (pointwise) {
    // One weight row serves a block of pixels.
    const int pixels = outDims.h * outDims.w;
    int p = 0;
    for (; p + kPixelBlock <= pixels; p += kPixelBlock) {
      float* __restrict o = out + static_cast<size_t>(p) * co;
      const float* __restrict x = in + static_cast<size_t>(p) * ci;
      for (int b = 0; b < kPixelBlock; ++b) Start(o + b * co, bias, co);
      for (int k = 0; k < ci; ++k) {
        const float* __restrict w = weights + static_cast<size_t>(k) * co;
        const float a0 = x[k];
        const float a1 = x[ci + k];
        const float a2 = x[2 * ci + k];
        const float a3 = x[3 * ci + k];
        for (int j = 0; j < co; ++j) {
          const float wj = w[j];
          o[j] += a0 * wj;
          o[co + j] += a1 * wj;
          o[2 * co + j] += a2 * wj;
          o[3 * co + j] += a3 * wj;
        }
      }
    }
    for (; p < pixels; ++p) {
      float* o = out + static_cast<size_t>(p) * co;
      const float* x = in + static_cast<size_t>(p) * ci;
      Start(o, bias, co);
      for (int k = 0; k < ci; ++k) MultiplyAdd(o, weights + static_cast<size_t>(k) * co, x[k], co);
    }
    return;
  }
  for (int oy = 0; oy < outDims.h; ++oy) {
    for (int ox = 0; ox < outDims.w; ++ox) {
      float* o = out + (static_cast<size_t>(oy) * outDims.w + ox) * co;
      Start(o, bias, co);
      for (int ky = 0; ky < win.kh; ++ky) {
        const int iy = oy * win.strideH - win.padTop + ky * win.dilationH;
        if (iy < 0 || iy >= inDims.h) continue;
        for (int kx = 0; kx < win.kw; ++kx) {
          const int ix = ox * win.strideW - win.padLeft + kx * win.dilationW;
          if (ix < 0 || ix >= inDims.w) continue;
          const float* x = in + (static_cast<size_t>(iy) * inDims.w + ix) * ci;
          const float* w = weights + (static_cast<size_t>(ky) * win.kw + kx) * ci * co;
          for (int k = 0; k < ci; ++k) MultiplyAdd(o, w + static_cast<size_t>(k) * co, x[k], co);
        }
      }
    }
  }
}

VXBLUR_VECTOR_CLONES
void DepthwiseConv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win,
                     float* out, Dims outDims) {
  const int c = outDims.c;
  for (int oy = 0; oy < outDims.h; ++oy) {
    for (int ox = 0; ox < outDims.w; ++ox) {
      float* __restrict o = out + (static_cast<size_t>(oy) * outDims.w + ox) * c;
      Start(o, bias, c);
      for (int ky = 0; ky < win.kh; ++ky) {
        const int iy = oy * win.strideH - win.padTop + ky * win.dilationH;
        if (iy < 0 || iy >= inDims.h) continue;
        for (int kx = 0; kx < win.kw; ++kx) {
          const int ix = ox * win.strideW - win.padLeft + kx * win.dilationW;
          if (ix < 0 || ix >= inDims.w) continue;
          const float* __restrict x = in + (static_cast<size_t>(iy) * inDims.w + ix) * c;
          const float* __restrict w = weights + (static_cast<size_t>(ky) * win.kw + kx) * c;
          for (int j = 0; j < c; ++j) o[j] += x[j] * w[j];
        }
      }
    }
  }
}

VXBLUR_VECTOR_CLONES
void TransposeConv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win,
                     float* out, Dims outDims) {
  const int ci = inDims.c;
  const int co = outDims.c;
  std::memset(out, 0, sizeof(float) * outDims.Size());
  for (int iy = 0; iy < inDims.h; ++iy) {
    for (int ix = 0; ix < inDims.w; ++ix) {
      const float* x = in + (static_cast<size_t>(iy) * inDims.w + ix) * ci;
      for (int ky = 0; ky < win.kh; ++ky) {
        const int oy = iy * win.strideH - win.padTop + ky;
        if (oy < 0 || oy >= outDims.h) continue;
        for (int kx = 0; kx < win.kw; ++kx) {
          const int ox = ix * win.strideW - win.padLeft + kx;
          if (ox < 0 || ox >= outDims.w) continue;
          float* o = out + (static_cast<size_t>(oy) * outDims.w + ox) * co;
          const float* w = weights + (static_cast<size_t>(ky) * win.kw + kx) * ci * co;
          if (co < kNarrowOutput) {
            // Few outputs (the mask's one): a sum along the input channels
            // per output rather than a row of a few values per input.
            for (int j = 0; j < co; ++j) o[j] += Dot(x, w + j, co, ci);
          } else {
            for (int k = 0; k < ci; ++k) MultiplyAdd(o, w + static_cast<size_t>(k) * co, x[k], co);
          }
        }
      }
    }
  }
  if (!bias) return;
  const int pixels = outDims.h * outDims.w;
  for (int p = 0; p < pixels; ++p) {
    for (int j = 0; j < co; ++j) out[static_cast<size_t>(p) * co + j] += bias[j];
  }
}

VXBLUR_VECTOR_CLONES
void Add(const float* a, const float* b, int count, int bChannels, float* out) {
  if (bChannels >= count) {
    for (int i = 0; i < count; ++i) out[i] = a[i] + b[i];
    return;
  }
  for (int i = 0; i < count; i += bChannels) {
    for (int j = 0; j < bChannels; ++j) out[i + j] = a[i + j] + b[j];
  }
}

VXBLUR_VECTOR_CLONES
void Mul(const float* a, const float* b, int count, int bChannels, float* out) {
  if (bChannels >= count) {
    for (int i = 0; i < count; ++i) out[i] = a[i] * b[i];
    return;
  }
  for (int i = 0; i < count; i += bChannels) {
    for (int j = 0; j < bChannels; ++j) out[i + j] = a[i + j] * b[j];
  }
}

void Relu(float* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = std::max(0.0f, values[i]);
}

void ReluN1To1(float* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = std::min(1.0f, std::max(-1.0f, values[i]));
}

void Relu6(float* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = std::min(6.0f, std::max(0.0f, values[i]));
}

VXBLUR_VECTOR_CLONES
void HardSwish(const float* in, int count, float* out) {
  for (int i = 0; i < count; ++i) {
    const float x = in[i];
    out[i] = x * std::min(6.0f, std::max(0.0f, x + 3.0f)) * (1.0f / 6.0f);
  }
}

void Logistic(const float* in, int count, float* out) {
  for (int i = 0; i < count; ++i) out[i] = 1.0f / (1.0f + std::exp(-in[i]));
}

void SpatialMean(const float* in, Dims inDims, float* out) {
  std::vector<double> sums(inDims.c, 0.0);
  const int pixels = inDims.h * inDims.w;
  for (int p = 0; p < pixels; ++p) {
    for (int j = 0; j < inDims.c; ++j) sums[j] += in[static_cast<size_t>(p) * inDims.c + j];
  }
  for (int j = 0; j < inDims.c; ++j) out[j] = static_cast<float>(sums[j] / pixels);
}

void ResizeBilinear(const float* in, Dims inDims, bool alignCorners, bool halfPixelCenters, float* out,
                    Dims outDims) {
  auto scale = [alignCorners](int from, int to) {
    if (alignCorners && to > 1) return static_cast<float>(from - 1) / static_cast<float>(to - 1);
    return static_cast<float>(from) / static_cast<float>(to);
  };
  const float sy = scale(inDims.h, outDims.h);
  const float sx = scale(inDims.w, outDims.w);
  const float shift = halfPixelCenters ? 0.5f : 0.0f;
  const int c = inDims.c;
  for (int oy = 0; oy < outDims.h; ++oy) {
    const float fy = std::max(0.0f, (oy + shift) * sy - shift);
    const int y0 = std::min(static_cast<int>(fy), inDims.h - 1);
    const int y1 = std::min(y0 + 1, inDims.h - 1);
    const float dy = fy - static_cast<float>(y0);
    for (int ox = 0; ox < outDims.w; ++ox) {
      const float fx = std::max(0.0f, (ox + shift) * sx - shift);
      const int x0 = std::min(static_cast<int>(fx), inDims.w - 1);
      const int x1 = std::min(x0 + 1, inDims.w - 1);
      const float dx = fx - static_cast<float>(x0);
      const float* p00 = in + (static_cast<size_t>(y0) * inDims.w + x0) * c;
      const float* p01 = in + (static_cast<size_t>(y0) * inDims.w + x1) * c;
      const float* p10 = in + (static_cast<size_t>(y1) * inDims.w + x0) * c;
      const float* p11 = in + (static_cast<size_t>(y1) * inDims.w + x1) * c;
      float* o = out + (static_cast<size_t>(oy) * outDims.w + ox) * c;
      for (int j = 0; j < c; ++j) {
        const float top = p00[j] + (p01[j] - p00[j]) * dx;
        const float bottom = p10[j] + (p11[j] - p10[j]) * dx;
        o[j] = top + (bottom - top) * dy;
      }
    }
  }
}

}  // namespace kernels
}  // namespace vxblur

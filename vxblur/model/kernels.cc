/*
 * Computes the layers of a network on float pictures stored row by row, with the channels of a
 * pixel side by side. The functions hold no state between calls and check no arguments: the caller
 * supplies output buffers of the right size, and shapes that fit together. The convolutions gather
 * their sums in vector registers and store each result once, clamped, while the transposed
 * convolution spreads every input over the output and adds up in memory. Helpers that hold
 * register sums are forced inline, so they are compiled as part of the body that calls them.
 */
#include "vxblur/model/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "vxblur/model/two_builds.h"

// What the convolutions take, for their two builds.
#define VXBLUR_CONVOLUTION_PARAMS                                                                                      \
  (const float* in, Dims inDims, const float* weights, const float* bias, const Window& win, float* out, Dims outDims, \
   Bounds bounds)
#define VXBLUR_CONVOLUTION_ARGS (in, inDims, weights, bias, win, out, outDims, bounds)

namespace vxblur {
namespace kernels {
namespace {

// Eight floats: one AVX register, or two SSE ones in the plain build.
typedef float Lanes __attribute__((vector_size(32)));
// Has to equal the number of floats in Lanes, 32 bytes / 4, because the loops advance by it.
constexpr int kLanes = 8;
// Output pixels of a convolution tile; with two registers of channels
// each, their sums take twelve of the sixteen registers.
constexpr int kTilePixels = 6;
// Output channels below this are summed along the input channels instead.
constexpr int kNarrowOutput = 8;

// The __restrict promise lets the loop be vectorized; out and w must not overlap.
inline void MultiplyAdd(float* __restrict out, const float* __restrict w, float a, int count) {
  for (int i = 0; i < count; ++i) out[i] += a * w[i];
}

// The sum of x[k] * w[k * step] over k < n, in four running sums so the
// additions do not wait on each other.
inline float Dot(const float* __restrict x, const float* __restrict w, int step, int n) {
  // The step picks one output channel out of weights stored output by output: with three outputs,
  // a caller that passes w + 1 and step 3 reads entries 1, 4, 7 and so on.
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

// The sum of x[k] * w[k] over k < n, a register of products at a time.
inline float LanesDot(const float* __restrict x, const float* __restrict w, int n) {
  // Needs the weights one after another, which holds when there is a single output channel. For n
  // = 19 two registers take 16 products and the last three are added singly.
  Lanes acc = {};
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    Lanes a;
    Lanes b;
    // Loading through memcpy puts no alignment demand on the pointers, which may start at any
    // float.
    std::memcpy(&a, x + k, sizeof a);
    std::memcpy(&b, w + k, sizeof b);
    acc += a * b;
  }
  float s = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  for (; k < n; ++k) s += x[k] * w[k];
  return s;
}

// Where a convolution reads: for each tap and each pixel of a tile, the
// input pixel's channels, or a row of zeros where the window leaves the
// picture.
struct TileRows {
  // Pointers into the input, not copies. A tile shorter than kTilePixels leaves its last entries
  // unset or from an earlier tile; SumPixels reads only the first P of each tap.
  std::vector<const float*> rows;  // [tap][kTilePixels]
  std::vector<float> zeros;
  int taps = 0;
  // What the sums are clamped to as they are stored.
  Bounds bounds;
};

// x within bounds, a register at a time.
__attribute__((always_inline)) inline void Clamp(Bounds bounds, Lanes* x) {
  // Adding the scalar to a zero vector copies it into all eight lanes. An infinite bound lets the
  // sums through unchanged.
  const Lanes low = Lanes{} + bounds.low;
  const Lanes high = Lanes{} + bounds.high;
  *x = *x < low ? low : *x;
  *x = *x > high ? high : *x;
}

// For the channels that do not fill a register; it has to give the same limits as the version
// above.
inline float Clamp(Bounds bounds, float x) { return std::min(bounds.high, std::max(bounds.low, x)); }

// The sums of P pixels by V registers of output channels, kept in
// registers along all taps and input channels; w and bias start at the
// tile's first channel, out[p] at pixel p's.
template <int P, int V>
__attribute__((always_inline)) inline void SumTile(const TileRows& t, int ci, const float* __restrict w,
                                                   size_t tapStride, int co, const float* __restrict bias,
                                                   float* const* out) {
  Lanes acc[P][V];
  // The bias is the starting value of each sum, or zero without one, so no extra pass adds it
  // later.
  for (int v = 0; v < V; ++v) {
    Lanes b = {};
    if (bias) std::memcpy(&b, bias + v * kLanes, sizeof b);
    for (int p = 0; p < P; ++p) acc[p][v] = b;
  }
  for (int tap = 0; tap < t.taps; ++tap) {
    const float* const* r = t.rows.data() + static_cast<size_t>(tap) * kTilePixels;
    const float* __restrict wt = w + tap * tapStride;
    for (int k = 0; k < ci; ++k) {
      Lanes wv[V];
      // Loaded once for each input channel and shared by all P pixels, which is what makes summing
      // several pixels together pay.
      for (int v = 0; v < V; ++v) std::memcpy(&wv[v], wt + static_cast<size_t>(k) * co + v * kLanes, sizeof wv[v]);
      for (int p = 0; p < P; ++p) {
        const float a = r[p][k];
        for (int v = 0; v < V; ++v) acc[p][v] += a * wv[v];
      }
    }
  }
  for (int p = 0; p < P; ++p) {
    for (int v = 0; v < V; ++v) {
      // Only the finished sum may be clamped; limiting it between taps would lose negative parts
      // that later taps make up for.
      Clamp(t.bounds, &acc[p][v]);
      std::memcpy(out[p] + v * kLanes, &acc[p][v], sizeof acc[p][v]);
    }
  }
}

template <int P>
__attribute__((always_inline)) inline void SumPixels(const TileRows& t, int ci, const float* w, int co,
                                                     const float* bias, float* const* out) {
  // One tap's weights form a block of ci rows with co values each.
  const size_t tapStride = static_cast<size_t>(ci) * co;
  // Splits the channels into pairs of registers, then one register, then single values. With co =
  // 27, wide is 24: channels 0 to 15 go as a pair, 16 to 23 as one register, and 24 to 26 one by
  // one.
  const int wide = co / kLanes * kLanes;
  float* at[kTilePixels];
  int j = 0;
  for (; j + 2 * kLanes <= wide; j += 2 * kLanes) {
    for (int p = 0; p < P; ++p) at[p] = out[p] + j;
    SumTile<P, 2>(t, ci, w + j, tapStride, co, bias ? bias + j : nullptr, at);
  }
  for (; j < wide; j += kLanes) {
    for (int p = 0; p < P; ++p) at[p] = out[p] + j;
    SumTile<P, 1>(t, ci, w + j, tapStride, co, bias ? bias + j : nullptr, at);
  }
  // Channels past the last full register, one at a time.
  for (; j < co; ++j) {
    for (int p = 0; p < P; ++p) {
      float s = bias ? bias[j] : 0.0f;
      for (int tap = 0; tap < t.taps; ++tap) {
        s += Dot(t.rows[static_cast<size_t>(tap) * kTilePixels + p], w + tap * tapStride + j, co, ci);
      }
      out[p][j] = Clamp(t.bounds, s);
    }
  }
}

// Dispatches a tile of n <= P pixels to its unrolled form.
template <int P>
__attribute__((always_inline)) inline void SumAnyPixels(int n, const TileRows& t, int ci, const float* w, int co,
                                                        const float* bias, float* const* out) {
  // Counts P down at compile time until it equals n: four pixels go from 6 through 5 to the form
  // for 4. n must be at least 1, which the callers' loops ensure.
  if constexpr (P > 1) {
    if (n < P) {
      SumAnyPixels<P - 1>(n, t, ci, w, co, bias, out);
      return;
    }
  }
  SumPixels<P>(t, ci, w, co, bias, out);
}

}  // namespace

namespace {

// Tiles of output pixels along a row (along the whole picture for a 1x1
// window, whose pixels follow one another), each tile's sums in registers.
VXBLUR_BODY void Conv2dBody(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win,
                            float* out, Dims outDims, Bounds bounds) {
  const int ci = inDims.c;
  const int co = outDims.c;
  // Here each output pixel reads just the input pixel at its own position, so tiles may run across
  // row ends. Two rows of ten pixels make tiles of 6, 6, 6 and 2 instead of 6, 4, 6 and 4.
  const bool pointwise =
      win.kh == 1 && win.kw == 1 && win.strideH == 1 && win.strideW == 1 && win.padTop == 0 && win.padLeft == 0;
  TileRows t;
  t.taps = win.kh * win.kw;
  t.bounds = bounds;
  t.rows.resize(static_cast<size_t>(t.taps) * kTilePixels);
  float* at[kTilePixels];
  if (pointwise) {
    const int pixels = outDims.h * outDims.w;
    for (int p0 = 0; p0 < pixels; p0 += kTilePixels) {
      const int n = std::min(kTilePixels, pixels - p0);
      for (int p = 0; p < n; ++p) {
        t.rows[p] = in + static_cast<size_t>(p0 + p) * ci;
        at[p] = out + static_cast<size_t>(p0 + p) * co;
      }
      SumAnyPixels<kTilePixels>(n, t, ci, weights, co, bias, at);
    }
    return;
  }
  // As long as one input pixel, because the summing loops read ci values through each row pointer.
  t.zeros.assign(ci, 0.0f);
  for (int oy = 0; oy < outDims.h; ++oy) {
    for (int ox0 = 0; ox0 < outDims.w; ox0 += kTilePixels) {
      const int n = std::min(kTilePixels, outDims.w - ox0);
      for (int ky = 0; ky < win.kh; ++ky) {
        const int iy = oy * win.strideH - win.padTop + ky * win.dilationH;
        for (int kx = 0; kx < win.kw; ++kx) {
          const float** r = t.rows.data() + (static_cast<size_t>(ky) * win.kw + kx) * kTilePixels;
          for (int p = 0; p < n; ++p) {
            const int ix = (ox0 + p) * win.strideW - win.padLeft + kx * win.dilationW;
            const bool inside = iy >= 0 && iy < inDims.h && ix >= 0 && ix < inDims.w;
            // A tap outside the picture points at the zeros and so adds nothing, which spares the
            // summing loops a test per tap.
            r[p] = inside ? in + (static_cast<size_t>(iy) * inDims.w + ix) * ci : t.zeros.data();
          }
        }
      }
      for (int p = 0; p < n; ++p) at[p] = out + (static_cast<size_t>(oy) * outDims.w + ox0 + p) * co;
      SumAnyPixels<kTilePixels>(n, t, ci, weights, co, bias, at);
    }
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(Conv2d, VXBLUR_CONVOLUTION_PARAMS, VXBLUR_CONVOLUTION_ARGS)

namespace {

// The window's taps that fall inside the picture along one axis, for
// output position o: first <= k < last.
inline void InsideTaps(int o, int stride, int pad, int dilation, int kernel, int size, int* first, int* last) {
  // With kernel 3, pad 1, stride 1 and size 5, position 0 starts at -1 and gets taps 1 to 2, and
  // position 4 starts at 3 and gets taps 0 to 1. If no tap falls inside, first equals last and the
  // output is the clamped bias alone.
  const int start = o * stride - pad;
  *first = 0;
  while (*first < kernel && start + *first * dilation < 0) ++*first;
  *last = kernel;
  while (*last > *first && start + (*last - 1) * dilation >= size) --*last;
}

// V registers of channels of one output pixel, summed in registers over
// the taps inside the picture; x + at is the window's first tap (maybe
// outside the picture), w, bias and o start at the first channel.
template <int V>
__attribute__((always_inline)) inline void DepthwiseLanes(const float* __restrict x, std::ptrdiff_t at,
                                                          const float* __restrict w, const float* __restrict bias,
                                                          float* __restrict o, int rowStep, int colStep, int tapRow,
                                                          int c, int ky0, int ky1, int kx0, int kx1, Bounds bounds) {
  Lanes acc[V];
  for (int v = 0; v < V; ++v) {
    acc[v] = Lanes{};
    if (bias) std::memcpy(&acc[v], bias + v * kLanes, sizeof acc[v]);
  }
  for (int ky = ky0; ky < ky1; ++ky) {
    for (int kx = kx0; kx < kx1; ++kx) {
      // The whole offset is added up before it meets the pointer. at alone can be negative, and a
      // pointer formed from it would lie before the picture.
      const float* xp =
          x + (at + static_cast<std::ptrdiff_t>(ky) * rowStep + static_cast<std::ptrdiff_t>(kx) * colStep);
      const float* wp = w + (static_cast<size_t>(ky) * tapRow + kx) * c;
      // Each channel has its own weight, so registers are multiplied lane by lane, whereas SumTile
      // spreads one input value over all output channels.
      for (int v = 0; v < V; ++v) {
        Lanes a;
        Lanes b;
        std::memcpy(&a, xp + v * kLanes, sizeof a);
        std::memcpy(&b, wp + v * kLanes, sizeof b);
        acc[v] += a * b;
      }
    }
  }
  for (int v = 0; v < V; ++v) {
    Clamp(bounds, &acc[v]);
    std::memcpy(o + v * kLanes, &acc[v], sizeof acc[v]);
  }
}

VXBLUR_BODY void DepthwiseConv2dBody(const float* in, Dims inDims, const float* weights, const float* bias,
                                     const Window& win, float* out, Dims outDims, Bounds bounds) {
  const int c = outDims.c;
  // Distance in floats between two taps one row apart. With dilation 2, width 10 and 8 channels it
  // is 160, and colStep is 16.
  const int rowStep = win.dilationH * inDims.w * c;
  const int colStep = win.dilationW * c;
  const int wide = c / kLanes * kLanes;
  for (int oy = 0; oy < outDims.h; ++oy) {
    int ky0;
    int ky1;
    InsideTaps(oy, win.strideH, win.padTop, win.dilationH, win.kh, inDims.h, &ky0, &ky1);
    for (int ox = 0; ox < outDims.w; ++ox) {
      int kx0;
      int kx1;
      InsideTaps(ox, win.strideW, win.padLeft, win.dilationW, win.kw, inDims.w, &kx0, &kx1);
      // The window's first tap, inside the picture or not: only taps inside
      // are read.
      const std::ptrdiff_t at =
          (static_cast<std::ptrdiff_t>(oy * win.strideH - win.padTop) * inDims.w + (ox * win.strideW - win.padLeft)) *
          c;
      float* __restrict o = out + (static_cast<size_t>(oy) * outDims.w + ox) * c;
      int j = 0;
      // 45 channels go as 0 to 31 in four registers, 32 to 39 in one, and 40 to 44 one by one in
      // the last loop.
      for (; j + 4 * kLanes <= wide; j += 4 * kLanes) {
        DepthwiseLanes<4>(in, at + j, weights + j, bias ? bias + j : nullptr, o + j, rowStep, colStep, win.kw, c, ky0,
                          ky1, kx0, kx1, bounds);
      }
      for (; j < wide; j += kLanes) {
        DepthwiseLanes<1>(in, at + j, weights + j, bias ? bias + j : nullptr, o + j, rowStep, colStep, win.kw, c, ky0,
                          ky1, kx0, kx1, bounds);
      }
      for (; j < c; ++j) {
        float sum = bias ? bias[j] : 0.0f;
        for (int ky = ky0; ky < ky1; ++ky) {
          for (int kx = kx0; kx < kx1; ++kx) {
            sum += in[at + static_cast<std::ptrdiff_t>(ky) * rowStep + static_cast<std::ptrdiff_t>(kx) * colStep + j] *
                   weights[(static_cast<size_t>(ky) * win.kw + kx) * c + j];
          }
        }
        o[j] = Clamp(bounds, sum);
      }
    }
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(DepthwiseConv2d, VXBLUR_CONVOLUTION_PARAMS, VXBLUR_CONVOLUTION_ARGS)

namespace {

VXBLUR_BODY void TransposeConv2dBody(const float* in, Dims inDims, const float* weights, const float* bias,
                                     const Window& win, float* out, Dims outDims) {
  const int ci = inDims.c;
  const int co = outDims.c;
  // Windows of neighbouring inputs overlap where the kernel is larger than the stride, so each
  // output is a running sum; without clearing, the previous run's values would be added in.
  std::memset(out, 0, sizeof(float) * outDims.Size());
  for (int iy = 0; iy < inDims.h; ++iy) {
    for (int ix = 0; ix < inDims.w; ++ix) {
      const float* x = in + (static_cast<size_t>(iy) * inDims.w + ix) * ci;
      for (int ky = 0; ky < win.kh; ++ky) {
        // Padding crops here: with padTop 1, the first input row's tap 0 lands on row -1 and is
        // skipped.
        const int oy = iy * win.strideH - win.padTop + ky;
        if (oy < 0 || oy >= outDims.h) continue;
        for (int kx = 0; kx < win.kw; ++kx) {
          const int ox = ix * win.strideW - win.padLeft + kx;
          if (ox < 0 || ox >= outDims.w) continue;
          float* o = out + (static_cast<size_t>(oy) * outDims.w + ox) * co;
          const float* w = weights + (static_cast<size_t>(ky) * win.kw + kx) * ci * co;
          // Three ways to the same sums, chosen by how the weights lie: one output has them side
          // by side, few outputs step through them by co, and from eight outputs on a whole row is
          // added for each input channel.
          if (co == 1) {
            o[0] += LanesDot(x, w, ci);
          } else if (co < kNarrowOutput) {
            // Few outputs: a sum along the input channels per output rather
            // than a row of a few values per input.
            for (int j = 0; j < co; ++j) o[j] += Dot(x, w + j, co, ci);
          } else {
            for (int k = 0; k < ci; ++k) MultiplyAdd(o, w + static_cast<size_t>(k) * co, x[k], co);
          }
        }
      }
    }
  }
  // Added once at the end, because an output pixel may be visited by several inputs and would
  // collect the bias each time.
  if (!bias) return;
  const int pixels = outDims.h * outDims.w;
  for (int p = 0; p < pixels; ++p) {
    for (int j = 0; j < co; ++j) out[static_cast<size_t>(p) * co + j] += bias[j];
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(TransposeConv2d,
                  (const float* in, Dims inDims, const float* weights, const float* bias, const Window& win, float* out,
                   Dims outDims),
                  (in, inDims, weights, bias, win, out, outDims))

namespace {

// When b is shorter than a, count has to be a multiple of bChannels, or the inner loop would run
// past the end; PlanStep guarantees it by passing one pixel's channels.
VXBLUR_BODY void AddBody(const float* a, const float* b, int count, int bChannels, float* out) {
  if (bChannels >= count) {
    for (int i = 0; i < count; ++i) out[i] = a[i] + b[i];
    return;
  }
  for (int i = 0; i < count; i += bChannels) {
    for (int j = 0; j < bChannels; ++j) out[i + j] = a[i + j] + b[j];
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(Add, (const float* a, const float* b, int count, int bChannels, float* out),
                  (a, b, count, bChannels, out))

namespace {

// Repeats b in the same way: a = 1, 1, 4, 5 with b = 2, 3 gives 2, 3, 8, 15.
VXBLUR_BODY void MulBody(const float* a, const float* b, int count, int bChannels, float* out) {
  if (bChannels >= count) {
    for (int i = 0; i < count; ++i) out[i] = a[i] * b[i];
    return;
  }
  for (int i = 0; i < count; i += bChannels) {
    for (int j = 0; j < bChannels; ++j) out[i + j] = a[i + j] * b[j];
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(Mul, (const float* a, const float* b, int count, int bChannels, float* out),
                  (a, b, count, bChannels, out))

void Relu(const float* in, int count, float* out) {
  for (int i = 0; i < count; ++i) out[i] = std::max(0.0f, in[i]);
}

// Works in place, which the three-argument form allows because it reads each value before writing
// it.
void Relu(float* values, int count) { Relu(values, count, values); }

void ReluN1To1(float* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = std::min(1.0f, std::max(-1.0f, values[i]));
}

void Relu6(float* values, int count) {
  for (int i = 0; i < count; ++i) values[i] = std::min(6.0f, std::max(0.0f, values[i]));
}

namespace {

VXBLUR_BODY void HardSwishBody(const float* in, int count, float* out) {
  for (int i = 0; i < count; ++i) {
    const float x = in[i];
    // Zero up to -3 and x itself from 3 on: -4 gives 0, 1 gives 4/6 or about 0.67, and 5 gives 5.
    out[i] = x * std::min(6.0f, std::max(0.0f, x + 3.0f)) * (1.0f / 6.0f);
  }
}

}  // namespace

VXBLUR_TWO_BUILDS(HardSwish, (const float* in, int count, float* out), (in, count, out))

void Logistic(const float* in, int count, float* out) {
  // Very negative inputs end at 0 without a special case: at -100 the exponential overflows to
  // infinity, and its reciprocal is 0.
  for (int i = 0; i < count; ++i) out[i] = 1.0f / (1.0f + std::exp(-in[i]));
}

void SpatialMean(const float* in, Dims inDims, float* out) {
  // Doubles keep small values from being rounded away as the sum over a large picture grows.
  std::vector<double> sums(inDims.c, 0.0);
  const int pixels = inDims.h * inDims.w;
  for (int p = 0; p < pixels; ++p) {
    for (int j = 0; j < inDims.c; ++j) sums[j] += in[static_cast<size_t>(p) * inDims.c + j];
  }
  for (int j = 0; j < inDims.c; ++j) out[j] = static_cast<float>(sums[j] / pixels);
}

void ResizeBilinear(const float* in, Dims inDims, bool alignCorners, bool halfPixelCenters, float* out, Dims outDims) {
  auto scale = [alignCorners](int from, int to) {
    // Aligned corners map the last output onto the last input: from 4 to 7 the scale is 3 / 6 =
    // 0.5, and output 6 reads input 3. A single output would divide by zero, so it takes the plain
    // ratio.
    if (alignCorners && to > 1) return static_cast<float>(from - 1) / static_cast<float>(to - 1);
    return static_cast<float>(from) / static_cast<float>(to);
  };
  const float sy = scale(inDims.h, outDims.h);
  const float sx = scale(inDims.w, outDims.w);
  // Compares pixel centres instead of edges. From 2 to 4 columns, output 1 reads position 1.5 *
  // 0.5 - 0.5 = 0.25 with the shift and 0.5 without it.
  const float shift = halfPixelCenters ? 0.5f : 0.0f;
  const int c = inDims.c;
  for (int oy = 0; oy < outDims.h; ++oy) {
    // Output 0 can map to a negative position such as -0.25; it is held at 0, which also makes the
    // cast below round down.
    const float fy = std::max(0.0f, (oy + shift) * sy - shift);
    const int y0 = std::min(static_cast<int>(fy), inDims.h - 1);
    // On the last row y1 repeats y0, so dy has no effect there and no row past the end is read.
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

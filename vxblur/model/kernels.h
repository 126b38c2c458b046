// CPU kernels of the segmentation model's operators, on float pictures of
// H x W x C values (channels innermost). Shapes are checked by the caller
// (graph_runner.cc); the kernels trust them. The inner loops run along the
// channels so the compiler vectorises them; the heavy ones are built twice,
// for AVX2 with FMA and for plain x86-64, picked by the CPU's features.
#ifndef VXBLUR_MODEL_KERNELS_H_
#define VXBLUR_MODEL_KERNELS_H_

#include <limits>
#include <vector>

namespace vxblur {
namespace kernels {

struct Dims {
  int h = 1;
  int w = 1;
  int c = 1;
  int Size() const { return h * w * c; }
};

struct Window {
  int kh = 1;
  int kw = 1;
  int strideH = 1;
  int strideW = 1;
  int dilationH = 1;
  int dilationW = 1;
  int padTop = 0;
  int padLeft = 0;
};

// The range a convolution's sums are stored within: an activation taken
// into the convolution rather than run as a pass of its own.
struct Bounds {
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();
};

// weights: [kh][kw][in.c][out.c] (the file's order rearranged at load).
void Conv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win, float* out,
            Dims outDims, Bounds bounds = {});
// weights: [kh][kw][c].
void DepthwiseConv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win,
                     float* out, Dims outDims, Bounds bounds = {});
// weights: [kh][kw][in.c][out.c]; out is cleared first.
void TransposeConv2d(const float* in, Dims inDims, const float* weights, const float* bias, const Window& win,
                     float* out, Dims outDims);

// out = a op b where b has a's size or is one value per channel.
void Add(const float* a, const float* b, int count, int bChannels, float* out);
void Mul(const float* a, const float* b, int count, int bChannels, float* out);

void Relu(float* values, int count);
// in and out may be the same.
void Relu(const float* in, int count, float* out);
void ReluN1To1(float* values, int count);
void Relu6(float* values, int count);
void HardSwish(const float* in, int count, float* out);
void Logistic(const float* in, int count, float* out);

// Mean over rows and columns: out holds in.c values.
void SpatialMean(const float* in, Dims inDims, float* out);

void ResizeBilinear(const float* in, Dims inDims, bool alignCorners, bool halfPixelCenters, float* out, Dims outDims);

}  // namespace kernels
}  // namespace vxblur

#endif  // VXBLUR_MODEL_KERNELS_H_

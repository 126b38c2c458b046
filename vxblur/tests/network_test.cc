// The network reader and kernels: kernels against OpenCV's filters, the
// transposed convolution against the convolution it is the adjoint of,
// small built files against hand sums, and damaged files refused.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "testing/support/test_paths.h"
#include "vxblur/model/graph_runner.h"
#include "vxblur/model/kernels.h"
#include "vxblur/model/model_graph.h"
#include "vxblur/network_segmenter.h"
#include "vxblur/tests/tiny_model.h"

namespace vxblur {
namespace {

using kernels::Dims;
using kernels::Window;
using testing::TinyModel;

// Runs the network's kernels on random pictures and weights and compares them with OpenCV, with
// plainly written sums or with values worked out by hand. The graph tests start from file bytes
// instead, built by TinyModel or read from the bundled network, and take them through the reader,
// the planner or the whole segmenter. Arrays are flat: pictures run row, column, channel, and
// convolution weights run tap row, tap column, input channel, output channel, so the same index
// arithmetic recurs in the helpers and the tests. Random starts a new generator from its seed, so
// no state passes between tests.
std::vector<float> Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// Channel c of an H x W x C picture.
cv::Mat Plane(const std::vector<float>& v, Dims d, int c) {
  // Copies one channel out of the interleaved array. With d = {8, 12, 3}, row 1, column 2 of
  // channel 1 is v[(1 * 12 + 2) * 3 + 1] = v[43].
  cv::Mat m(d.h, d.w, CV_32F);
  for (int y = 0; y < d.h; ++y) {
    for (int x = 0; x < d.w; ++x) m.at<float>(y, x) = v[(static_cast<size_t>(y) * d.w + x) * d.c + c];
  }
  return m;
}

// OpenCV's correlation of each input channel, summed, with zeros outside
// and the window's centre at its anchor: the stride-1 result at full size.
cv::Mat Correlate(const std::vector<float>& in, Dims d, const std::vector<float>& w, int k, int inC, int outC,
                  int o) {
  // Starts at zero because each input channel adds its own filtered picture. The bias is not part
  // of the sum; the caller adds it.
  cv::Mat sum(d.h, d.w, CV_32F, cv::Scalar(0));
  for (int i = 0; i < inC; ++i) {
    cv::Mat kernel(k, k, CV_32F);
    for (int y = 0; y < k; ++y) {
      // Fixing i and o picks one k x k kernel out of the interleaved weights. With k = 3, inC = 3
      // and outC = 5, the centre tap for i = 2, o = 4 is w[((1 * 3 + 1) * 3 + 2) * 5 + 4] = w[74].
      for (int x = 0; x < k; ++x) kernel.at<float>(y, x) = w[((static_cast<size_t>(y) * k + x) * inC + i) * outC + o];
    }
    cv::Mat one;
    // filter2D correlates and does not flip the kernel, so the weights go in as they are stored.
    // Point(-1, -1) means the kernel's centre, which is exact only for odd k.
    cv::filter2D(Plane(in, d, i), one, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    sum += one;
  }
  return sum;
}

// Same padding with stride 2 on an even side pads only after: output y sits
// on input row 2y + 1, the centre of a 3-wide window starting at 2y.
TEST(NetworkKernels, ConvolutionMatchesOpenCV) {
  // padTop serves for the left side too. In the stride-2 case 8 rows give 4 outputs, which need (4
  // - 1) * 2 + 3 = 9 rows; the one missing row falls below the picture, hence 0 here.
  const struct {
    int k, stride, padTop;
  } cases[] = {{3, 1, 1}, {3, 2, 0}, {1, 1, 0}, {5, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k * 10 + c.stride);
    const Dims in{8, 12, 3};
    const Dims out{in.h / c.stride, in.w / c.stride, 5};
    // Each array has its own seed; with a shared one, picture, weights and bias would all begin
    // with the same values.
    const std::vector<float> x = Random(in.Size(), 1);
    const std::vector<float> w = Random(static_cast<size_t>(c.k) * c.k * in.c * out.c, 2);
    const std::vector<float> bias = Random(out.c, 3);
    Window win;
    win.kh = win.kw = c.k;
    win.strideH = win.strideW = c.stride;
    win.padTop = win.padLeft = c.padTop;
    std::vector<float> got(out.Size());
    kernels::Conv2d(x.data(), in, w.data(), bias.data(), win, got.data(), out);
    // At stride 1 each case pads k / 2, which puts the window's centre on the output's own pixel,
    // so no shift is needed.
    const int shift = c.stride == 2 ? 1 : 0;
    for (int o = 0; o < out.c; ++o) {
      const cv::Mat full = Correlate(x, in, w, c.k, in.c, out.c, o);
      for (int y = 0; y < out.h; ++y) {
        for (int xx = 0; xx < out.w; ++xx) {
          // The shifted index stays inside the full-size result: at stride 2 the last output row 3
          // reads row 3 * 2 + 1 = 7 of 8. ASSERT ends the test at the first wrong value instead of
          // printing hundreds.
          ASSERT_NEAR(got[(static_cast<size_t>(y) * out.w + xx) * out.c + o],
                      full.at<float>(y * c.stride + shift, xx * c.stride + shift) + bias[o], 1e-4);
        }
      }
    }
  }
}

// The convolution summed plainly, tap by tap: the reference for the tiled
// kernel. depthwise: one output channel per input channel.
std::vector<float> PlainConvolution(const std::vector<float>& x, Dims in, const std::vector<float>& w,
                                    const std::vector<float>& bias, const Window& win, Dims out, bool depthwise) {
  // With depthwise set, out.c must equal in.c, because output channel o reads input channel o.
  std::vector<float> r(out.Size());
  for (int oy = 0; oy < out.h; ++oy) {
    for (int ox = 0; ox < out.w; ++ox) {
      for (int o = 0; o < out.c; ++o) {
        // Summing in double keeps the reference's own rounding far below the 1e-4 the tests allow.
        double s = bias[o];
        for (int ky = 0; ky < win.kh; ++ky) {
          for (int kx = 0; kx < win.kw; ++kx) {
            // With padding 2 and dilation 2, output row 0 of a 3-tap window reads rows -2, 0 and
            // 2.
            const int iy = oy * win.strideH - win.padTop + ky * win.dilationH;
            const int ix = ox * win.strideW - win.padLeft + kx * win.dilationW;
            // Skipping a tap outside the picture equals padding with zeros, and it also keeps the
            // pointer below within x.
            if (iy < 0 || iy >= in.h || ix < 0 || ix >= in.w) continue;
            const float* p = &x[(static_cast<size_t>(iy) * in.w + ix) * in.c];
            const size_t tap = static_cast<size_t>(ky) * win.kw + kx;
            // Depthwise weights hold one value per tap and channel, with no input channel axis, so
            // the full sum below must be skipped.
            if (depthwise) {
              s += static_cast<double>(p[o]) * w[tap * out.c + o];
              continue;
            }
            for (int i = 0; i < in.c; ++i) s += static_cast<double>(p[i]) * w[(tap * in.c + i) * out.c + o];
          }
        }
        r[(static_cast<size_t>(oy) * out.w + ox) * out.c + o] = static_cast<float>(s);
      }
    }
  }
  return r;
}

// Shapes that reach each part of the tiled kernels: whole and partial
// tiles of pixels, one and two registers of channels and a remainder, a
// border on every side, strides and dilation.
TEST(NetworkKernels, TiledConvolutionsMatchThePlainSums) {
  const struct {
    Dims in;
    int k, stride, dilation, pad, outC;
  } cases[] = {{{5, 7, 16}, 1, 1, 1, 0, 16}, {{3, 11, 24}, 1, 1, 1, 0, 40}, {{1, 1, 96}, 1, 1, 1, 0, 24},
               {{4, 5, 9}, 1, 1, 1, 0, 13},  {{9, 16, 3}, 3, 2, 1, 0, 16},  {{7, 13, 8}, 3, 1, 1, 1, 24},
               {{8, 9, 5}, 5, 1, 1, 2, 8},   {{9, 10, 4}, 3, 1, 2, 2, 19},  {{10, 14, 6}, 3, 2, 1, 1, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.h << "x" << c.in.w << "x" << c.in.c << " k" << c.k << " s" << c.stride
                                    << " d" << c.dilation << " out " << c.outC);
    Window win;
    win.kh = win.kw = c.k;
    win.strideH = win.strideW = c.stride;
    win.dilationH = win.dilationW = c.dilation;
    win.padTop = win.padLeft = c.pad;
    // Rows the window covers from first tap to last: 3 taps at dilation 2 span 5.
    const int span = (c.k - 1) * c.dilation + 1;
    // The division drops a last step that does not fit. For 10 x 14 with k = 3, stride 2 and
    // padding 1, the height is (10 + 2 - 3) / 2 + 1 = 5 and the width (14 + 2 - 3) / 2 + 1 = 7.
    const Dims out{(c.in.h + 2 * c.pad - span) / c.stride + 1, (c.in.w + 2 * c.pad - span) / c.stride + 1, c.outC};
    const std::vector<float> x = Random(c.in.Size(), 11);
    const std::vector<float> bias = Random(out.c, 12);
    const std::vector<float> w = Random(static_cast<size_t>(c.k) * c.k * c.in.c * out.c, 13);
    std::vector<float> got(out.Size());
    kernels::Conv2d(x.data(), c.in, w.data(), bias.data(), win, got.data(), out);
    const std::vector<float> want = PlainConvolution(x, c.in, w, bias, win, out, false);
    for (int i = 0; i < out.Size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4) << i;
    // A RELU taken in, capped too so both ends are reached.
    const kernels::Bounds bounds{0.0f, 0.5f};
    // The same buffer is written again and checked against the same reference, now clamped. The
    // bounds apply to the finished sum with its bias; clamping a partial sum would give other
    // values.
    kernels::Conv2d(x.data(), c.in, w.data(), bias.data(), win, got.data(), out, bounds);
    for (int i = 0; i < out.Size(); ++i) ASSERT_NEAR(got[i], std::min(0.5f, std::max(0.0f, want[i])), 1e-4) << i;

    // Depthwise output keeps the input's channel count, so outC plays no part from here on; the
    // window and the output's height and width are reused.
    const Dims deep{out.h, out.w, c.in.c};
    const std::vector<float> dw = Random(static_cast<size_t>(c.k) * c.k * c.in.c, 14);
    const std::vector<float> dbias = Random(c.in.c, 15);
    std::vector<float> dgot(deep.Size());
    kernels::DepthwiseConv2d(x.data(), c.in, dw.data(), dbias.data(), win, dgot.data(), deep);
    const std::vector<float> dwant = PlainConvolution(x, c.in, dw, dbias, win, deep, true);
    for (int i = 0; i < deep.Size(); ++i) ASSERT_NEAR(dgot[i], dwant[i], 1e-4) << i;
    kernels::DepthwiseConv2d(x.data(), c.in, dw.data(), dbias.data(), win, dgot.data(), deep, bounds);
    for (int i = 0; i < deep.Size(); ++i) {
      ASSERT_NEAR(dgot[i], std::min(0.5f, std::max(0.0f, dwant[i])), 1e-4) << i;
    }
  }
}

TEST(NetworkKernels, DepthwiseMatchesOpenCV) {
  const Dims in{9, 16, 7};
  // Padding 2 around a 5-wide window at stride 1 keeps the picture's size.
  const Dims out = in;
  const int k = 5;
  const std::vector<float> x = Random(in.Size(), 4);
  const std::vector<float> w = Random(static_cast<size_t>(k) * k * in.c, 5);
  Window win;
  win.kh = win.kw = k;
  win.padTop = win.padLeft = 2;
  std::vector<float> got(out.Size());
  // The null bias has to count as zero, since nothing is added to OpenCV's result.
  kernels::DepthwiseConv2d(x.data(), in, w.data(), nullptr, win, got.data(), out);
  for (int c = 0; c < in.c; ++c) {
    cv::Mat kernel(k, k, CV_32F);
    for (int y = 0; y < k; ++y) {
      for (int xx = 0; xx < k; ++xx) kernel.at<float>(y, xx) = w[(static_cast<size_t>(y) * k + xx) * in.c + c];
    }
    cv::Mat want;
    cv::filter2D(Plane(x, in, c), want, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    // NORM_INF is the largest single difference, so one wrong pixel fails the channel; EXPECT
    // still lets the other channels be checked.
    EXPECT_LT(cv::norm(Plane(got, out, c), want, cv::NORM_INF), 1e-4) << "channel " << c;
  }
}

// <T x, g> = <x, C g> where C is the strided convolution with the same
// weights, channels swapped: the transposed convolution is its adjoint.
TEST(NetworkKernels, TransposedConvolutionIsTheAdjoint) {
  // The mask's one output channel, a few, and enough for the wide path.
  for (const int channels : {1, 2, 12}) {
    SCOPED_TRACE(channels);
    const Dims in{6, 10, 4};
    const Dims out{12, 20, channels};
    const std::vector<float> x = Random(in.Size(), 6);
    const std::vector<float> g = Random(out.Size(), 7);
    // [2][2][in][out] for the transposed one; [2][2][out][in] for the other.
    const std::vector<float> w = Random(2 * 2 * in.c * out.c, 8);
    std::vector<float> swapped(w.size());
    // Only the two channel axes change places; the four taps, numbered row * 2 + column, keep
    // their order. With two output channels, p = 0, i = 1, o = 0 moves w[2] to swapped[1].
    for (int p = 0; p < 4; ++p) {
      for (int i = 0; i < in.c; ++i) {
        for (int o = 0; o < out.c; ++o) swapped[(p * out.c + o) * in.c + i] = w[(p * in.c + i) * out.c + o];
      }
    }
    Window win;
    win.kh = win.kw = 2;
    win.strideH = win.strideW = 2;
    std::vector<float> tx(out.Size());
    // Both directions run without a bias: an added constant would make them no longer linear, and
    // the two products would differ.
    kernels::TransposeConv2d(x.data(), in, w.data(), nullptr, win, tx.data(), out);
    std::vector<float> cg(in.Size());
    // The shapes trade places: the 12 x 20 picture is the input here and the 6 x 10 one the
    // output.
    kernels::Conv2d(g.data(), out, swapped.data(), nullptr, win, cg.data(), in);
    double left = 0;
    double right = 0;
    for (int i = 0; i < out.Size(); ++i) left += static_cast<double>(tx[i]) * g[i];
    for (int i = 0; i < in.Size(); ++i) right += static_cast<double>(x[i]) * cg[i];
    EXPECT_NEAR(left, right, 1e-3);
  }
}

// The mask's one output channel from more input channels than a register
// holds, against the sums written out.
TEST(NetworkKernels, TransposedConvolutionToOneChannel) {
  const Dims in{3, 5, 19};
  const Dims out{6, 10, 1};
  const std::vector<float> x = Random(in.Size(), 16);
  const std::vector<float> w = Random(2 * 2 * in.c, 17);
  const float bias = 0.25f;
  Window win;
  win.kh = win.kw = 2;
  win.strideH = win.strideW = 2;
  std::vector<float> got(out.Size());
  kernels::TransposeConv2d(x.data(), in, w.data(), &bias, win, got.data(), out);
  for (int oy = 0; oy < out.h; ++oy) {
    for (int ox = 0; ox < out.w; ++ox) {
      // Window and stride are both 2, so windows never overlap and each output pixel comes from
      // one input pixel and one tap. Output (3, 4) reads input (1, 2) with tap 1 * 2 + 0 = 2,
      // whose weights start at 2 * 19 = 38.
      const float* p = &x[(static_cast<size_t>(oy / 2) * in.w + ox / 2) * in.c];
      const float* tap = &w[static_cast<size_t>((oy % 2) * 2 + ox % 2) * in.c];
      double want = bias;
      for (int i = 0; i < in.c; ++i) want += static_cast<double>(p[i]) * tap[i];
      EXPECT_NEAR(got[static_cast<size_t>(oy) * out.w + ox], want, 1e-5) << oy << "," << ox;
    }
  }
}

// Half-pixel centres are OpenCV's own rule.
TEST(NetworkKernels, ResizeMatchesOpenCV) {
  const Dims in{9, 16, 3};
  const Dims out{18, 32, 3};
  const std::vector<float> x = Random(in.Size(), 9);
  std::vector<float> got(out.Size());
  // Doubling the size puts output column 1 at (1 + 0.5) / 2 - 0.5 = 0.25, so it takes three
  // quarters of input column 0 and one quarter of column 1.
  kernels::ResizeBilinear(x.data(), in, false, true, got.data(), out);
  // The Mat wraps x's memory without copying it and its constructor wants a non-const pointer;
  // resize only reads from it.
  const cv::Mat src(in.h, in.w, CV_32FC3, const_cast<float*>(x.data()));
  cv::Mat want;
  cv::resize(src, want, cv::Size(out.w, out.h), 0, 0, cv::INTER_LINEAR);
  EXPECT_LT(cv::norm(cv::Mat(out.h, out.w, CV_32FC3, got.data()), want, cv::NORM_INF), 1e-5);
}

TEST(NetworkKernels, PointwiseFunctions) {
  const std::vector<float> x = {-4.0f, -3.0f, -1.5f, 0.0f, 1.0f, 3.0f, 5.0f};
  std::vector<float> y(x.size());
  kernels::HardSwish(x.data(), static_cast<int>(x.size()), y.data());
  // The values follow x * clamp(x + 3, 0, 6) / 6: -1.5 gives -1.5 * 1.5 / 6 = -0.375, and from 3
  // upwards x comes back unchanged.
  const std::vector<float> swish = {0.0f, 0.0f, -0.375f, 0.0f, 4.0f / 6.0f, 3.0f, 5.0f};
  for (size_t i = 0; i < x.size(); ++i) EXPECT_FLOAT_EQ(y[i], swish[i]) << x[i];
  kernels::Logistic(x.data(), static_cast<int>(x.size()), y.data());
  EXPECT_FLOAT_EQ(y[3], 0.5f);
  EXPECT_NEAR(y[6], 1.0 / (1.0 + std::exp(-5.0)), 1e-6);
  const Dims d{3, 5, 2};
  const std::vector<float> v = Random(d.Size(), 10);
  float mean[2];
  kernels::SpatialMean(v.data(), d, mean);
  // The two-channel type must match d.c, so that cv::mean averages each interleaved channel
  // separately.
  const cv::Scalar want = cv::mean(cv::Mat(d.h, d.w, CV_32FC2, const_cast<float*>(v.data())));
  EXPECT_NEAR(mean[0], want[0], 1e-6);
  EXPECT_NEAR(mean[1], want[1], 1e-6);
}

TEST(NetworkGraph, BundledFileHoldsTheKnownOperators) {
  std::ifstream in(vx_testing::BinaryPath(VXBLUR_NETWORK_PATH), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened leaves the vector empty, and the read below then fails the test.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ModelGraph graph;
  std::string error;
  ASSERT_TRUE(ReadModelGraph(bytes.data(), bytes.size(), &graph, &error)) << error;
  // A set ignores repeats, so the comparison is about which operators occur, not how often; both a
  // new kind and a vanished one fail it.
  std::set<std::string> kinds;
  for (const GraphOp& op : graph.ops) kinds.insert(OpName(op.kind));
  EXPECT_EQ(kinds, (std::set<std::string>{"ADD", "CONV_2D", "Convolution2DTransposeBias", "DEPTHWISE_CONV_2D",
                                          "DEQUANTIZE", "HARD_SWISH", "LOGISTIC", "MEAN", "MUL", "RELU",
                                          "RESIZE_BILINEAR"}));
  std::unique_ptr<GraphRunner> runner = GraphRunner::Plan(graph, &error);
  ASSERT_TRUE(runner) << error;
  EXPECT_EQ(runner->inputDims().h, 144);
  EXPECT_EQ(runner->inputDims().w, 256);
  EXPECT_EQ(runner->inputDims().c, 3);
  EXPECT_EQ(runner->outputDims().h, 144);
  EXPECT_EQ(runner->outputDims().w, 256);
  EXPECT_EQ(runner->outputDims().c, 1);
  std::printf("the shipped network: %lld multiply-adds a frame\n", static_cast<long long>(runner->cost()));
  EXPECT_LT(runner->cost(), kMaxNetworkCost / 3);
}

TEST(NetworkGraph, TinyFileRunsToTheHandSum) {
  const float w[3] = {0.5f, -1.0f, 2.0f};
  const std::vector<uint8_t> file = TinyModel::Mask(w, 0.25f).Build();
  std::string error;
  std::unique_ptr<NetworkSegmenter> segmenter = NetworkSegmenter::FromBytes(file.data(), file.size(), &error);
  ASSERT_TRUE(segmenter) << error;
  // A flat picture: every mask value is logistic(w . rgb + bias).
  const cv::Mat picture(kModelHeight, kModelWidth, CV_8UC4, cv::Scalar(51, 102, 255, 255));
  cv::Mat mask;
  ASSERT_TRUE(segmenter->Segment(picture, &mask));
  ASSERT_EQ(mask.size(), cv::Size(kModelWidth, kModelHeight));
  // The picture's bytes are B, G, R, A, while the weights apply to R, G, B scaled to 0..1: 255
  // gives 1.0, 102 gives 0.4 and 51 gives 0.2. The sum is 0.75, so the mask is about 0.679.
  const double sum = 0.5 * 1.0 - 1.0 * 0.4 + 2.0 * 0.2 + 0.25;
  EXPECT_NEAR(mask.at<float>(100, 200), 1.0 / (1.0 + std::exp(-sum)), 1e-5);
}

TEST(NetworkGraph, RefusesWhatDoesNotHoldTogether) {
  const float w[3] = {1.0f, 1.0f, 1.0f};
  // damage is a plain function pointer, so the lambdas cannot capture anything. reason is a piece
  // of the expected error text, not the whole of it.
  struct Case {
    const char* what;
    void (*damage)(TinyModel*);
    const char* reason;
  };
  // The indices depend on the layout of TinyModel::Mask: op 0 is the convolution and op 1 the
  // logistic; tensor 0 is the input, 1 the weights, 3 the convolution's output and 4 the mask.
  // Each damage should leave the rest consistent, so that the intended check is the one that
  // refuses. The weights of another depth, for example, also shrink their buffer to 2 * 4 = 8
  // bytes; otherwise the size check would answer first.
  const Case cases[] = {
      {"unknown builtin", [](TinyModel* m) { m->ops[1].code = 99; }, "unknown operator code 99"},
      {"unknown custom", [](TinyModel* m) { m->ops[1] = {32, "Sharpen", {3}, {4}, {}}; },
       "unknown custom operator \"Sharpen\""},
      {"tensor out of range", [](TinyModel* m) { m->ops[1].inputs = {17}; }, "names a tensor that does not exist"},
      {"buffer out of range", [](TinyModel* m) { m->tensors[1].buffer = 9; }, "names a buffer that does not exist"},
      {"weights cut short", [](TinyModel* m) { m->buffers[1].resize(8); }, "does not match its shape"},
      {"weights of another depth", [](TinyModel* m) { m->tensors[1].shape = {1, 1, 1, 2}; m->buffers[1].resize(8); },
       "CONV_2D: the weights do not fit the input"},
      {"used before made", [](TinyModel* m) { std::swap(m->ops[0], m->ops[1]); }, "not made before it is used"},
      {"written twice", [](TinyModel* m) { m->ops[1].outputs = {3}; }, "written twice"},
      {"declared shape differs", [](TinyModel* m) { m->tensors[4].shape = {1, 2, 2, 1}; },
       "LOGISTIC: the output's shape differs"},
      {"zero stride", [](TinyModel* m) { m->ops[0].convOptions = {1, 0, 1}; }, "the window does not fit"},
      {"unknown padding", [](TinyModel* m) { m->ops[0].convOptions = {7, 1, 1}; }, "unknown padding"},
      {"resize beyond bounds",
       [](TinyModel* m) {
         // The target size is a constant tensor of two int32 values. Its buffer lands at index 3
         // and its tensor at index 5, the numbers used just below, so these would have to change
         // if the tiny model gained a buffer or tensor.
         const int32_t size[2] = {4096, 4096};
         const uint8_t* p = reinterpret_cast<const uint8_t*>(size);
         m->buffers.emplace_back(p, p + sizeof size);
         m->tensors.push_back({{2}, schema::kInt32, 3});
         m->ops[1] = {schema::kResizeBilinear, "", {3, 5}, {4}, {}};
         // The declared output agrees with the requested size, which leaves no shape mismatch to
         // be reported instead.
         m->tensors[4].shape = {1, 4096, 4096, 1};
       },
       "RESIZE_BILINEAR: the activations are too large"},
      {"input beyond bounds", [](TinyModel* m) { m->tensors[0].shape = {1, 4096, 4096, 3}; },
       "the model's input is too large"},
      {"negative dimension", [](TinyModel* m) { m->tensors[3].shape = {1, -2, 3, 1}; }, "dimension below 1"},
      // A 64x64 window over a 1000x1000 picture: 12.3 G multiply-adds.
      {"cost past a frame's",
       [](TinyModel* m) {
         // The convolution alone costs 1000 * 1000 * 64 * 64 * 3 = 12288000000; the total in the
         // message is 2000000 higher, two for each pixel. Neither number fits in 32 bits.
         m->tensors[0].shape = {1, 1000, 1000, 3};
         m->tensors[1].shape = {1, 64, 64, 3};
         // The buffer grows to the new shape's 49152 bytes, so the weights still match their shape
         // and the cost is what gets refused.
         m->buffers[1].assign(64 * 64 * 3 * sizeof(float), 0);
         m->ops[0].convOptions = {schema::kSame, 1, 1};
         m->tensors[3].shape = m->tensors[4].shape = {1, 1000, 1000, 1};
       },
       "the network's 12290000000 multiply-adds a frame are past the bound of 134217728"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a newly built model, so no change carries over to the next.
    TinyModel model = TinyModel::Mask(w, 0.0f);
    c.damage(&model);
    const std::vector<uint8_t> file = model.Build();
    std::string error;
    EXPECT_FALSE(NetworkSegmenter::FromBytes(file.data(), file.size(), &error));
    // Checking the text as well catches a file that is refused for some other reason than the one
    // under test.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Every prefix of a sound file is refused without reading past it.
TEST(NetworkGraph, TruncatedFilesAreRefused) {
  const float w[3] = {1.0f, 1.0f, 1.0f};
  const std::vector<uint8_t> file = TinyModel::Mask(w, 0.0f).Build();
  // Starts with the empty file and stops one byte short of the whole one, which is sound.
  for (size_t n = 0; n < file.size(); ++n) {
    // The prefix is copied into a vector of its own, so a read past n leaves the allocation, where
    // a memory checker can see it; within the full file it would go unnoticed.
    const std::vector<uint8_t> prefix(file.begin(), file.begin() + n);
    ModelGraph graph;
    std::string error;
    EXPECT_FALSE(ReadModelGraph(prefix.data(), prefix.size(), &graph, &error)) << n;
  }
}

}  // namespace
}  // namespace vxblur

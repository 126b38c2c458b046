/*
 * Plan turns a ModelGraph into a flat list of steps, and Run walks that list with no decisions
 * left but which kernel to call. Tensors are known by index: m_values, m_dims, m_ready and
 * m_constant are parallel arrays, and each step names its inputs and output by position in them.
 * Operators are planned in the graph's order, and a tensor becomes ready only when something has
 * filled or produced it, so reading ahead is refused. FuseRelus shortens the finished list last,
 * since it has to know every reader of a tensor. Each run overwrites the same buffers.
 */
#include "vxblur/model/graph_runner.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vxblur {
namespace {

using kernels::Dims;
using kernels::Window;

// Bounds that keep a forged file's arithmetic and allocations small.
constexpr int kMaxSide = 4096;
constexpr int kMaxChannels = 4096;
// Limits strides and dilations, and the kernel sides of a transposed convolution; an ordinary
// convolution's kernel may reach kMaxSide.
constexpr int kMaxStep = 64;
// The budget for all activations of a graph together, the input included: 16,777,216 floats, or 64
// MiB.
constexpr int64_t kMaxActivationValues = int64_t{1} << 24;

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// A shape of rank 1 to 4 with a batch of one as rows, columns, channels.
bool ToDims(const std::vector<int>& shape, Dims* dims) {
  if (shape.empty() || shape.size() > 4) return false;
  if (shape.size() > 1 && shape[0] != 1) return false;
  Dims d;
  d.c = shape.back();
  if (shape.size() == 4) {
    d.h = shape[1];
    d.w = shape[2];
  } else if (shape.size() == 3) {
    d.h = 1;
    d.w = shape[1];
  }
  if (d.h > kMaxSide || d.w > kMaxSide || d.c > kMaxChannels) return false;
  *dims = d;
  return true;
}

bool SameDims(Dims a, Dims b) { return a.h == b.h && a.w == b.w && a.c == b.c; }

// Output size and leading pad of one axis of a convolution.
bool ConvAxis(int in, int kernel, int stride, int dilation, Padding padding, int* out, int* padBefore) {
  // These limits come before the arithmetic: the widest span they let through is 4095 * 64 + 1 =
  // 262081, well within an int.
  if (kernel < 1 || kernel > kMaxSide || stride < 1 || stride > kMaxStep || dilation < 1 || dilation > kMaxStep) return false;
  const int span = (kernel - 1) * dilation + 1;
  if (padding == Padding::kSame) {
    *out = (in + stride - 1) / stride;
    // The padding needed for the last window to end inside. For 256 inputs, kernel 3 and stride 2
    // there are 128 outputs and 127 * 2 + 3 - 256 = 1 pad, so padBefore is 0 and the odd one falls
    // at the end.
    const int total = std::max(0, (*out - 1) * stride + span - in);
    *padBefore = total / 2;
  } else {
    if (in < span) return false;
    *out = (in - span) / stride + 1;
    *padBefore = 0;
  }
  return *out >= 1;
}

// The file's [out][kh][kw][in] as [kh][kw][in][out].
std::vector<float> InputMajor(const std::vector<float>& w, int outC, int kh, int kw, int inC) {
  // Puts the weights that one input value feeds side by side, so that a kernel can multiply that
  // value into a whole register of output channels. For a 1x1 window with two outputs and two
  // inputs, o0i0 o0i1 o1i0 o1i1 becomes o0i0 o1i0 o0i1 o1i1.
  std::vector<float> r(w.size());
  for (int o = 0; o < outC; ++o) {
    for (int y = 0; y < kh; ++y) {
      for (int x = 0; x < kw; ++x) {
        for (int i = 0; i < inC; ++i) {
          r[((static_cast<size_t>(y) * kw + x) * inC + i) * outC + o] =
              w[((static_cast<size_t>(o) * kh + y) * kw + x) * inC + i];
        }
      }
    }
  }
  return r;
}

// An activation as the range a convolution stores its sums within.
kernels::Bounds BoundsOf(Activation a) {
  kernels::Bounds b;
  switch (a) {
    case Activation::kNone: break;
    case Activation::kRelu: b.low = 0.0f; break;
    case Activation::kReluN1To1: b.low = -1.0f; b.high = 1.0f; break;
    case Activation::kRelu6: b.low = 0.0f; b.high = 6.0f; break;
  }
  return b;
}

// Both ends have to be infinite: a convolution already clamped to 0..6 must keep its upper end,
// which taking in a RELU would overwrite.
bool Unclamped(const kernels::Bounds& b) { return std::isinf(b.low) && std::isinf(b.high); }

// Works in place on a step's finished output. Convolutions that clamp as they store carry kNone
// here, so this pass serves the other kinds, such as a transposed convolution or an addition.
void Activate(Activation a, float* values, int count) {
  switch (a) {
    case Activation::kNone: break;
    case Activation::kRelu: kernels::Relu(values, count); break;
    case Activation::kReluN1To1: kernels::ReluN1To1(values, count); break;
    case Activation::kRelu6: kernels::Relu6(values, count); break;
  }
}

}  // namespace

std::unique_ptr<GraphRunner> GraphRunner::Plan(const ModelGraph& graph, std::string* error) {
  std::unique_ptr<GraphRunner> r(new GraphRunner());
  const size_t n = graph.tensors.size();
  r->m_values.resize(n);
  r->m_dims.resize(n);
  r->m_ready.assign(n, false);
  r->m_constant.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (!graph.tensors[i].isConstant) continue;
    r->m_constant[i] = true;
    r->m_ready[i] = true;
    // A copy, as are the weights and biases in the steps, so the runner needs nothing from the
    // graph once Plan returns.
    r->m_values[i] = graph.tensors[i].constant;
  }
  if (graph.input < 0 || static_cast<size_t>(graph.input) >= n || graph.output < 0 ||
      static_cast<size_t>(graph.output) >= n) {
    Fail(error, "the model's input or output is not a tensor");
    return nullptr;
  }
  r->m_input = graph.input;
  r->m_output = graph.output;
  if (r->m_constant[r->m_input] || !ToDims(graph.tensors[r->m_input].shape, &r->m_inputDims)) {
    Fail(error, "the model's input is not a picture");
    return nullptr;
  }
  // Counted with the activations: a forged shape is refused before its
  // values are allocated.
  if (r->m_inputDims.Size() > kMaxActivationValues) {
    Fail(error, "the model's input is too large");
    return nullptr;
  }
  r->m_dims[r->m_input] = r->m_inputDims;
  r->m_values[r->m_input].assign(r->m_inputDims.Size(), 0.0f);
  r->m_ready[r->m_input] = true;
  r->m_allocated = r->m_inputDims.Size();
  for (const GraphOp& op : graph.ops) {
    if (!r->PlanStep(graph, op, error)) {
      *error = std::string(OpName(op.kind)) + ": " + *error;
      return nullptr;
    }
  }
  // An output that was folded into a constant is refused as well, because no step would compute
  // it.
  if (!r->m_ready[r->m_output] || r->m_constant[r->m_output]) {
    Fail(error, "no operator makes the model's output");
    return nullptr;
  }
  r->m_outputDims = r->m_dims[r->m_output];
  r->FuseRelus();
  return r;
}

// Rebuilds the step list, moving each step across or folding it into the one before. Cost and
// allocated size stay as they were counted with the RELU's own pass.
void GraphRunner::FuseRelus() {
  std::vector<int> readers(m_values.size(), 0);
  for (const Step& s : m_steps) {
    // A step that reads the same tensor through both inputs counts as two readers.
    ++readers[s.in];
    if (s.other >= 0) ++readers[s.other];
  }
  std::vector<Step> fused;
  for (Step& s : m_steps) {
    if (s.kind == OpKind::kRelu && s.activation == Activation::kNone && !fused.empty()) {
      Step& last = fused.back();
      const bool convolution = last.kind == OpKind::kConv2d || last.kind == OpKind::kDepthwiseConv2d;
      // Any second reader would need the sums before clamping, and the model's output must keep
      // its buffer, so both cases stay unfused. If a convolution writes tensor 7 and a RELU makes
      // 8 from it, the convolution now writes 8 directly; the shapes agree because a RELU keeps
      // its input's.
      if (convolution && Unclamped(last.bounds) && last.out == s.in && readers[s.in] == 1 && s.in != m_output) {
        // The convolution's own output is left unused.
        std::vector<float>().swap(m_values[last.out]);
        last.out = s.out;
        last.bounds = BoundsOf(Activation::kRelu);
        continue;
      }
    }
    fused.push_back(std::move(s));
  }
  m_steps = std::move(fused);
}

bool GraphRunner::PlanStep(const ModelGraph& graph, const GraphOp& op, std::string* error) {
  if (op.outputs.size() != 1) return Fail(error, "an operator has not one output");
  const int out = op.outputs[0];
  // Constants and the model's input are ready from the start, so this also keeps an operator from
  // writing over them.
  if (m_ready[out]) return Fail(error, "a tensor is written twice");
  auto input = [&](size_t i) { return i < op.inputs.size() ? op.inputs[i] : -1; };
  auto ready = [&](int t) { return t >= 0 && m_ready[t]; };
  const GraphTensor& outTensor = graph.tensors[out];

  if (op.kind == OpKind::kDequantize) {
    // Folded: the constant is already float.
    const int in = input(0);
    // No step is added. The output becomes a constant itself, so a later convolution can take its
    // weights or bias from it, and weightsOf then reads the rank from that tensor's shape, hence
    // the comparison below.
    if (op.inputs.size() != 1 || !ready(in) || !m_constant[in]) return Fail(error, "the input is not a constant");
    if (graph.tensors[in].shape != outTensor.shape) return Fail(error, "the output's shape differs from the input's");
    m_values[out] = m_values[in];
    m_constant[out] = true;
    m_ready[out] = true;
    return true;
  }

  Step s;
  s.kind = op.kind;
  s.in = input(0);
  s.out = out;
  s.activation = op.activation;
  if (op.kind == OpKind::kConv2d || op.kind == OpKind::kDepthwiseConv2d) {
    // Stored clamped by the convolution: no pass of its own.
    s.bounds = BoundsOf(op.activation);
    s.activation = Activation::kNone;
  }
  // m_dims is filled only for activations, so the first input cannot be a constant; an addition or
  // multiplication may have one as its second input.
  if (!ready(s.in) || m_constant[s.in]) return Fail(error, "the first input is not made before it is used");
  s.inDims = m_dims[s.in];

  auto weightsOf = [&](int t, int rank) -> const std::vector<int>* {
    if (!ready(t) || !m_constant[t] || graph.tensors[t].shape.size() != static_cast<size_t>(rank)) return nullptr;
    return &graph.tensors[t].shape;
  };
  // An omitted bias has index -1 and passes with s.bias left empty, which Run hands to the kernel
  // as null.
  auto biasOf = [&](int t, int count) {
    if (t < 0) return true;
    if (!ready(t) || !m_constant[t] || m_values[t].size() != static_cast<size_t>(count)) return false;
    s.bias = m_values[t];
    return true;
  };

  switch (op.kind) {
    case OpKind::kConv2d:
    case OpKind::kDepthwiseConv2d:
    case OpKind::kTransposeConvBias: {
      const std::vector<int>* ws = weightsOf(input(1), 4);
      if (!ws) return Fail(error, "the weights are not a constant of rank 4");
      const int outC = (*ws)[0];
      const int kh = (*ws)[1];
      const int kw = (*ws)[2];
      const int inC = (*ws)[3];
      const std::vector<float>& w = m_values[input(1)];
      Window& win = s.window;
      win.kh = kh;
      win.kw = kw;
      win.strideH = op.strideH;
      win.strideW = op.strideW;
      if (op.kind == OpKind::kTransposeConvBias) {
        if (inC != s.inDims.c || kh > kMaxStep || kw > kMaxStep || op.strideH < 1 || op.strideH > kMaxStep ||
            op.strideW < 1 || op.strideW > kMaxStep) {
          return Fail(error, "the weights do not fit the input");
        }
        // The full result has (in - 1) * stride + k positions, and kSame crops it to in * stride.
        // For 16 inputs, kernel 4 and stride 2 that is 34 cropped to 32, with one position cut in
        // front; with kernel 3 it is 33, and the one extra is cut at the end.
        auto axis = [&](int in, int k, int stride, int* o, int* pad) {
          *o = op.padding == Padding::kSame ? in * stride : (in - 1) * stride + k;
          *pad = std::max(0, (in - 1) * stride + k - *o) / 2;
        };
        axis(s.inDims.h, kh, op.strideH, &s.outDims.h, &win.padTop);
        axis(s.inDims.w, kw, op.strideW, &s.outDims.w, &win.padLeft);
        s.outDims.c = outC;
        s.weights = InputMajor(w, outC, kh, kw, inC);
      } else {
        win.dilationH = op.dilationH;
        win.dilationW = op.dilationW;
        if (op.kind == OpKind::kConv2d) {
          if (inC != s.inDims.c) return Fail(error, "the weights do not fit the input");
          s.outDims.c = outC;
          s.weights = InputMajor(w, outC, kh, kw, inC);
        } else {
          // [1][kh][kw][channels]; one output channel per input channel.
          if (outC != 1 || op.depthMultiplier != 1 || inC != s.inDims.c) {
            return Fail(error, "the weights do not fit the input (one output channel per input channel)");
          }
          s.outDims.c = inC;
          // With a single leading dimension the file's order already has the channels of each tap
          // side by side, as the depthwise kernel reads them.
          s.weights = w;
        }
        if (!ConvAxis(s.inDims.h, kh, op.strideH, op.dilationH, op.padding, &s.outDims.h, &win.padTop) ||
            !ConvAxis(s.inDims.w, kw, op.strideW, op.dilationW, op.padding, &s.outDims.w, &win.padLeft)) {
          return Fail(error, "the window does not fit the input");
        }
      }
      if (!biasOf(input(2), s.outDims.c)) return Fail(error, "the bias does not fit the output");
      if (op.inputs.size() > 3) return Fail(error, "too many inputs");
      break;
    }
    case OpKind::kAdd:
    case OpKind::kMul: {
      s.other = input(1);
      if (op.inputs.size() != 2 || !ready(s.other)) return Fail(error, "the second input is not made before it is used");
      // A constant is taken by its number of values, whatever its declared shape: eight values
      // count as 1x1x8, one for each channel.
      Dims b = m_constant[s.other] ? Dims{1, 1, static_cast<int>(m_values[s.other].size())} : m_dims[s.other];
      // The kernels repeat only their second operand, so the larger activation goes first.
      // Swapping is harmless because both operations commute.
      if (!m_constant[s.other] && b.Size() > s.inDims.Size()) {
        std::swap(s.in, s.other);
        std::swap(s.inDims, b);
      }
      const bool whole = SameDims(b, s.inDims);
      const bool perChannel = b.h == 1 && b.w == 1 && b.c == s.inDims.c;
      if (!whole && !perChannel) return Fail(error, "the inputs' shapes do not broadcast");
      // Tells the kernel how often to repeat the second operand. Against 32x32x16 values, 16384
      // means value by value and 16 means the same sixteen for each pixel.
      s.otherChannels = whole ? s.inDims.Size() : b.c;
      s.outDims = s.inDims;
      break;
    }
    case OpKind::kHardSwish:
    case OpKind::kRelu:
    case OpKind::kLogistic:
      if (op.inputs.size() != 1) return Fail(error, "not one input");
      s.outDims = s.inDims;
      break;
    case OpKind::kMean: {
      const int axes = input(1);
      if (op.inputs.size() != 2 || !ready(axes) || !m_constant[axes]) return Fail(error, "the axes are not a constant");
      const std::set<float> given(m_values[axes].begin(), m_values[axes].end());
      // The set accepts the axes in either order, and the size test refuses a repeated one such as
      // 1, 2, 2.
      if (given != std::set<float>{1.0f, 2.0f} || m_values[axes].size() != 2) {
        return Fail(error, "only the mean over rows and columns is supported");
      }
      s.outDims = Dims{1, 1, s.inDims.c};
      break;
    }
    case OpKind::kResizeBilinear: {
      const int size = input(1);
      if (op.inputs.size() != 2 || !ready(size) || !m_constant[size] || m_values[size].size() != 2) {
        return Fail(error, "the size is not a constant pair");
      }
      const float h = m_values[size][0];
      const float w = m_values[size][1];
      // Written as a negated range so that a NaN, which fails every comparison, is refused before
      // the casts to int.
      if (!(h >= 1 && h <= kMaxSide && w >= 1 && w <= kMaxSide)) return Fail(error, "the size is out of range");
      if (op.alignCorners && op.halfPixelCenters) return Fail(error, "align corners and half-pixel centres together");
      s.outDims = Dims{static_cast<int>(h), static_cast<int>(w), s.inDims.c};
      s.alignCorners = op.alignCorners;
      s.halfPixelCenters = op.halfPixelCenters;
      break;
    }
    case OpKind::kDequantize:
      break;
  }

  // Sizes made here (a resize, a transposed convolution) are bounded before
  // anything multiplies them.
  const int64_t values = static_cast<int64_t>(s.outDims.h) * s.outDims.w * s.outDims.c;
  // Compared with what is left of the budget, so the running total cannot pass the limit.
  if (s.outDims.h > kMaxSide || s.outDims.w > kMaxSide || s.outDims.c > kMaxChannels ||
      values > kMaxActivationValues - m_allocated) {
    return Fail(error, "the activations are too large");
  }
  if (op.kind == OpKind::kConv2d || op.kind == OpKind::kDepthwiseConv2d || op.kind == OpKind::kTransposeConvBias) {
    // A 3x3 convolution from 16 to 32 channels with a 64x64 output makes 131072 values at 9 * 16
    // products each, 18,874,368 in all; a depthwise one takes 9 per value.
    const int64_t taps = static_cast<int64_t>(s.window.kh) * s.window.kw;
    const int64_t perValue = op.kind == OpKind::kDepthwiseConv2d ? taps : taps * s.inDims.c;
    m_cost += values * perValue;
  }
  Dims declared;
  if (!ToDims(outTensor.shape, &declared) || !SameDims(declared, s.outDims) || m_constant[out]) {
    return Fail(error, "the output's shape differs from what the operator makes");
  }
  m_allocated += values;
  m_dims[out] = s.outDims;
  // Allocated once here; Run only writes into it. The kernels receive sizes from the step, so
  // buffer and outDims have to agree.
  m_values[out].assign(s.outDims.Size(), 0.0f);
  m_ready[out] = true;
  m_cost += values;
  m_steps.push_back(std::move(s));
  return true;
}

// The steps must run in planned order, since each reads what earlier ones wrote. Input and output
// are different buffers for every step because PlanStep refuses an output that is already ready.
void GraphRunner::Run() {
  for (const Step& s : m_steps) {
    const float* in = m_values[s.in].data();
    float* out = m_values[s.out].data();
    const int count = s.outDims.Size();
    const float* bias = s.bias.empty() ? nullptr : s.bias.data();
    switch (s.kind) {
      case OpKind::kConv2d:
        kernels::Conv2d(in, s.inDims, s.weights.data(), bias, s.window, out, s.outDims, s.bounds);
        break;
      case OpKind::kDepthwiseConv2d:
        kernels::DepthwiseConv2d(in, s.inDims, s.weights.data(), bias, s.window, out, s.outDims, s.bounds);
        break;
      case OpKind::kTransposeConvBias:
        // Takes no bounds: its sums are complete only after the last input pixel, so its
        // activation is applied by Activate below.
        kernels::TransposeConv2d(in, s.inDims, s.weights.data(), bias, s.window, out, s.outDims);
        break;
      case OpKind::kAdd:
        kernels::Add(in, m_values[s.other].data(), count, s.otherChannels, out);
        break;
      case OpKind::kMul:
        kernels::Mul(in, m_values[s.other].data(), count, s.otherChannels, out);
        break;
      case OpKind::kHardSwish:
        kernels::HardSwish(in, count, out);
        break;
      case OpKind::kRelu:
        kernels::Relu(in, count, out);
        break;
      case OpKind::kLogistic:
        kernels::Logistic(in, count, out);
        break;
      case OpKind::kMean:
        kernels::SpatialMean(in, s.inDims, out);
        break;
      case OpKind::kResizeBilinear:
        kernels::ResizeBilinear(in, s.inDims, s.alignCorners, s.halfPixelCenters, out, s.outDims);
        break;
      case OpKind::kDequantize:
        break;
    }
    Activate(s.activation, out, count);
  }
}

}  // namespace vxblur

// The segmentation model as read from its flatbuffer file: float tensors in
// N,H,W,C order and the operators between them. Reading checks that every
// index and every constant's size is sound; shapes between operators are
// checked when the graph is planned (graph_runner.h).
#ifndef VXBLUR_MODEL_MODEL_GRAPH_H_
#define VXBLUR_MODEL_MODEL_GRAPH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxblur {

enum class OpKind {
  kConv2d,
  kDepthwiseConv2d,
  kTransposeConvBias,
  kAdd,
  kMul,
  kHardSwish,
  kRelu,
  kLogistic,
  kMean,
  kResizeBilinear,
  // Half-precision weights to float; folded into constants at load.
  kDequantize,
};

const char* OpName(OpKind kind);

struct GraphTensor {
  std::vector<int> shape;
  // Constants (weights, biases, sizes) as floats; empty for activations.
  std::vector<float> constant;
  bool isConstant = false;
  std::string name;
};

enum class Padding { kSame, kValid };
enum class Activation { kNone, kRelu, kReluN1To1, kRelu6 };

struct GraphOp {
  OpKind kind = OpKind::kAdd;
  std::vector<int> inputs;
  std::vector<int> outputs;
  Padding padding = Padding::kSame;
  int strideW = 1;
  int strideH = 1;
  int dilationW = 1;
  int dilationH = 1;
  int depthMultiplier = 1;
  Activation activation = Activation::kNone;
  bool alignCorners = false;
  bool halfPixelCenters = false;
  bool keepDims = false;
};

struct ModelGraph {
  std::vector<GraphTensor> tensors;
  std::vector<GraphOp> ops;
  int input = -1;
  int output = -1;
};

// False with *error naming the fault: not a model file, an index out of
// range, an operator this reader has no kernel for, a constant whose bytes
// do not match its shape.
bool ReadModelGraph(const uint8_t* data, size_t size, ModelGraph* graph, std::string* error);

}  // namespace vxblur

#endif  // VXBLUR_MODEL_MODEL_GRAPH_H_

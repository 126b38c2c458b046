/*
 * Turns the bytes of a flatbuffer model file into a ModelGraph that keeps its own copies of
 * shapes, names, constants and operator settings. ReadModelGraph verifies the file first, then
 * reads the tensors, then the graph's input and output, then the operators in file order. Tensor
 * indices are checked against the tensor count before they are stored. Helpers return false with a
 * message in *error, and the first failure ends the read.
 */
#include "vxblur/model/model_graph.h"

#include <cstring>
#include <limits>

#include "vxblur/model/model_schema.h"

namespace vxblur {
namespace {

// The one custom operator the segmentation model uses: a transposed
// convolution with a bias input.
constexpr char kTransposeConvBiasName[] = "Convolution2DTransposeBias";
// Far above any real model's size; keeps a forged shape from overflowing.
constexpr int64_t kMaxTensorElements = int64_t{1} << 28;
constexpr int kMaxRank = 4;

// Returns false whatever the text, so a caller can report and leave in one statement. error must
// not be null.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// An absent shape succeeds as an empty one, which Elements counts as one value.
bool ReadShape(const schema::IntVector* dims, std::vector<int>* shape, std::string* error) {
  shape->clear();
  if (!dims) return true;
  if (dims->size() > kMaxRank) return Fail(error, "a tensor has more than 4 dimensions");
  int64_t count = 1;
  for (int32_t d : *dims) {
    if (d < 1) return Fail(error, "a tensor has a dimension below 1");
    count *= d;
    // Tested after each factor, not at the end: count is at most 2^28 before a multiplication and
    // d is below 2^31, so the product stays under 2^59 and fits int64_t. A shape of 1 x 20000 x
    // 20000 reaches 400,000,000 and is refused, the limit being 268,435,456.
    if (count > kMaxTensorElements) return Fail(error, "a tensor is too large");
    shape->push_back(d);
  }
  return true;
}

// Doesn't guard against overflow itself; it relies on the shape having passed ReadShape.
int64_t Elements(const std::vector<int>& shape) {
  int64_t n = 1;
  for (int d : shape) n *= d;
  return n;
}

// Needs out->shape filled already, since the expected byte count comes from it. Float, half and
// int32 data all end up as floats.
bool ReadConstant(const schema::Tensor& t, const schema::Buffer& buffer, GraphTensor* out, std::string* error) {
  if (buffer.offset() != 0) return Fail(error, "a tensor's data lies outside the file's tables");
  const schema::ByteVector* bytes = buffer.data();
  // A tensor without data is an activation: it stays non-constant, and its element type isn't
  // looked at.
  if (!bytes || bytes->size() == 0) return true;
  const size_t count = static_cast<size_t>(Elements(out->shape));
  // Unsupported types also get width 4 here, but the next test refuses them before the width is
  // used.
  const size_t width = t.type() == schema::kFloat16 ? 2 : 4;
  if (t.type() != schema::kFloat32 && t.type() != schema::kInt32 && t.type() != schema::kFloat16) {
    return Fail(error, "a constant tensor is neither float nor int32");
  }
  // An exact match keeps the loop below inside the buffer. For example, 16 x 3 x 3 x 8 halves are
  // 1152 values and need 2304 bytes.
  if (bytes->size() != count * width) return Fail(error, "a constant tensor's data does not match its shape");
  out->isConstant = true;
  out->constant.resize(count);
  const uint8_t* p = bytes->data();
  for (size_t i = 0; i < count; ++i, p += width) {
    if (t.type() == schema::kFloat32) {
      // Copied with memcpy because a byte vector needn't be aligned for wider types.
      std::memcpy(&out->constant[i], p, 4);
    } else if (t.type() == schema::kInt32) {
      int32_t v;
      std::memcpy(&v, p, 4);
      // Exact up to 2^24 in magnitude; larger integers may round.
      out->constant[i] = static_cast<float>(v);
    } else {
      uint16_t h;
      std::memcpy(&h, p, 2);
      // IEEE half to float.
      const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
      uint32_t exponent = (h >> 10) & 0x1fu;
      uint32_t mantissa = h & 0x3ffu;
      uint32_t bits;
      if (exponent == 0x1f) {
        // Infinity and NaN: the exponent becomes all ones in the wider format too, and the kept
        // mantissa bits tell the two apart.
        bits = sign | 0x7f800000u | (mantissa << 13);
      } else if (exponent == 0) {
        if (mantissa == 0) {
          bits = sign;
        } else {
          // A subnormal half has no implicit leading one, but as a float it is a normal number.
          // The mantissa is shifted until bit 10 is set, the exponent dropping by one each time,
          // and that bit is then masked off as the implicit one. For 0x0001, ten shifts take 113
          // down to 103, which gives 2^-24.
          exponent = 127 - 15 + 1;
          while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --exponent;
          }
          bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
      } else {
        // Moves the exponent from bias 15 to bias 127 and widens the mantissa from 10 to 23 bits.
        // 0x3c00 has exponent 15, which becomes 127, so the value is 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
      }
      std::memcpy(&out->constant[i], &bits, 4);
    }
  }
  return true;
}

// An absent list succeeds as an empty one, so a caller that needs an entry must check the size.
// With optional set, out may hold -1, which must be tested for before indexing the tensors.
bool ReadIndices(const schema::IntVector* in, size_t tensors, bool optional, std::vector<int>* out,
                 std::string* error) {
  out->clear();
  if (!in) return true;
  for (int32_t i : *in) {
    // -1 marks an optional input left out.
    if (optional && i == -1) {
      out->push_back(-1);
      continue;
    }
    if (i < 0 || static_cast<size_t>(i) >= tensors) return Fail(error, "an operator names a tensor that does not exist");
    out->push_back(i);
  }
  return true;
}

bool ReadActivation(int8_t code, Activation* out, std::string* error) {
  switch (code) {
    case schema::kNone: *out = Activation::kNone; return true;
    case schema::kActRelu: *out = Activation::kRelu; return true;
    case schema::kActReluN1To1: *out = Activation::kReluN1To1; return true;
    case schema::kActRelu6: *out = Activation::kRelu6; return true;
    default: return Fail(error, "an operator has an unknown fused activation");
  }
}

// Takes the built-in numbering, 0 same and 1 valid; custom options are shifted to it by the
// caller.
bool ReadPadding(int code, Padding* out, std::string* error) {
  if (code == schema::kSame) {
    *out = Padding::kSame;
  } else if (code == schema::kValid) {
    *out = Padding::kValid;
  } else {
    return Fail(error, "an operator has an unknown padding");
  }
  return true;
}

// Options of one operator, their fields verified with the kinds they have.
bool ReadOptions(const schema::Operator& op, OpKind kind, flatbuffers::Verifier& verifier, GraphOp* out,
                 std::string* error) {
  const schema::Options* o = op.builtin_options();
  // Must run before i8 or i32 reads a field: Operator's own Verify passes no kinds, so the fields'
  // sizes and positions are still unchecked then. Without an options table there is nothing to
  // check, and both getters return their fallbacks.
  auto verified = [&](const char* kinds) {
    if (!o) return true;
    if (!o->Verify(verifier, kinds)) return Fail(error, "an operator's options are malformed");
    return true;
  };
  auto i8 = [o](int n, int8_t fallback) { return o ? o->Get<int8_t>(n, fallback) : fallback; };
  auto i32 = [o](int n, int32_t fallback) { return o ? o->Get<int32_t>(n, fallback) : fallback; };
  switch (kind) {
    case OpKind::kConv2d:
      if (!verified("biibii")) return false;
      out->strideW = i32(1, 1);
      out->strideH = i32(2, 1);
      out->dilationW = i32(4, 1);
      out->dilationH = i32(5, 1);
      return ReadPadding(i8(0, 0), &out->padding, error) && ReadActivation(i8(3, 0), &out->activation, error);
    case OpKind::kDepthwiseConv2d:
      // The depth multiplier takes field 3, so activation and dilations sit one field later than
      // in kConv2d.
      if (!verified("biiibii")) return false;
      out->strideW = i32(1, 1);
      out->strideH = i32(2, 1);
      out->depthMultiplier = i32(3, 1);
      out->dilationW = i32(5, 1);
      out->dilationH = i32(6, 1);
      return ReadPadding(i8(0, 0), &out->padding, error) && ReadActivation(i8(4, 0), &out->activation, error);
    case OpKind::kAdd:
    case OpKind::kMul:
      if (!verified("b")) return false;
      return ReadActivation(i8(0, 0), &out->activation, error);
    case OpKind::kMean:
      if (!verified("b")) return false;
      out->keepDims = i8(0, 0) != 0;
      return true;
    case OpKind::kResizeBilinear:
      if (!verified("iibb")) return false;
      out->alignCorners = i8(2, 0) != 0;
      out->halfPixelCenters = i8(3, 0) != 0;
      return true;
    case OpKind::kTransposeConvBias: {
      // Custom options: three little-endian int32s, padding (1 same,
      // 2 valid), stride across, stride down.
      const schema::ByteVector* raw = op.custom_options();
      if (!raw || raw->size() < 12) return Fail(error, "a transposed convolution lacks its options");
      int32_t v[3];
      std::memcpy(v, raw->data(), sizeof v);
      out->strideW = v[1];
      out->strideH = v[2];
      // Maps 1 to kSame and 2 to kValid; a 0 becomes -1 and is refused.
      return ReadPadding(v[0] - 1, &out->padding, error);
    }
    default:
      return verified("");
  }
}

bool KindOf(const schema::OperatorCode& code, OpKind* kind, std::string* error) {
  switch (code.code()) {
    case schema::kAdd: *kind = OpKind::kAdd; return true;
    case schema::kConv2d: *kind = OpKind::kConv2d; return true;
    case schema::kDepthwiseConv2d: *kind = OpKind::kDepthwiseConv2d; return true;
    case schema::kDequantize: *kind = OpKind::kDequantize; return true;
    case schema::kMean: *kind = OpKind::kMean; return true;
    case schema::kLogistic: *kind = OpKind::kLogistic; return true;
    case schema::kMul: *kind = OpKind::kMul; return true;
    case schema::kRelu: *kind = OpKind::kRelu; return true;
    case schema::kResizeBilinear: *kind = OpKind::kResizeBilinear; return true;
    case schema::kHardSwish: *kind = OpKind::kHardSwish; return true;
    case schema::kCustom:
      if (code.custom_code() && code.custom_code()->str() == kTransposeConvBiasName) {
        *kind = OpKind::kTransposeConvBias;
        return true;
      }
      return Fail(error, "unknown custom operator \"" + (code.custom_code() ? code.custom_code()->str() : "") + "\"");
    default:
      return Fail(error, "unknown operator code " + std::to_string(code.code()));
  }
}

}  // namespace

// The switch has no default, so a compiler can warn when a new OpKind lacks a name.
const char* OpName(OpKind kind) {
  switch (kind) {
    case OpKind::kConv2d: return "CONV_2D";
    case OpKind::kDepthwiseConv2d: return "DEPTHWISE_CONV_2D";
    case OpKind::kTransposeConvBias: return kTransposeConvBiasName;
    case OpKind::kAdd: return "ADD";
    case OpKind::kMul: return "MUL";
    case OpKind::kHardSwish: return "HARD_SWISH";
    case OpKind::kRelu: return "RELU";
    case OpKind::kLogistic: return "LOGISTIC";
    case OpKind::kResizeBilinear: return "RESIZE_BILINEAR";
    case OpKind::kDequantize: return "DEQUANTIZE";
    case OpKind::kMean: return "MEAN";
  }
  return "?";
}

// On failure *graph may be partly filled and shouldn't be used. On success it doesn't refer to
// data, which may then be freed.
bool ReadModelGraph(const uint8_t* data, size_t size, ModelGraph* graph, std::string* error) {
  *graph = ModelGraph();
  // Eight bytes hold the root offset and the identifier, which is compared next, before the
  // verifier has run.
  if (!data || size < 8 || size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return Fail(error, "not a model file (size)");
  }
  if (std::memcmp(data + 4, schema::kIdentifier, 4) != 0) return Fail(error, "not a model file (identifier)");
  flatbuffers::Verifier verifier(data, size);
  if (!verifier.VerifyBuffer<schema::Model>(schema::kIdentifier)) return Fail(error, "the model file is malformed");
  const schema::Model* model = flatbuffers::GetRoot<schema::Model>(data);
  if (!model->subgraphs() || model->subgraphs()->size() != 1) return Fail(error, "the model has not one graph");
  const schema::SubGraph* sub = model->subgraphs()->Get(0);
  // Verification accepts absent fields, so these pointers can still be null in a well-formed file.
  if (!sub->tensors() || !sub->operators() || !model->operator_codes() || !model->buffers()) {
    return Fail(error, "the model's graph is empty");
  }
  const auto& tensors = *sub->tensors();
  const auto& buffers = *model->buffers();
  graph->tensors.resize(tensors.size());
  for (uint32_t i = 0; i < tensors.size(); ++i) {
    const schema::Tensor* t = tensors.Get(i);
    GraphTensor& out = graph->tensors[i];
    if (!ReadShape(t->shape(), &out.shape, error)) return false;
    if (t->name()) out.name = t->name()->str();
    // An absent buffer field reads as 0, so even a tensor without data needs buffer 0 to exist.
    if (t->buffer() >= buffers.size()) return Fail(error, "a tensor names a buffer that does not exist");
    if (!ReadConstant(*t, *buffers.Get(t->buffer()), &out, error)) return false;
  }
  std::vector<int> ends;
  if (!ReadIndices(sub->inputs(), tensors.size(), false, &ends, error)) return false;
  if (ends.size() != 1) return Fail(error, "the model has not one input");
  graph->input = ends[0];
  if (!ReadIndices(sub->outputs(), tensors.size(), false, &ends, error)) return false;
  if (ends.size() != 1) return Fail(error, "the model has not one output");
  graph->output = ends[0];

  // A second pass over the options, each verified by its operator's kinds.
  flatbuffers::Verifier options(data, size);
  const auto& codes = *model->operator_codes();
  for (const schema::Operator* op : *sub->operators()) {
    GraphOp out;
    if (op->opcode_index() >= codes.size()) return Fail(error, "an operator names a code that does not exist");
    if (!KindOf(*codes.Get(op->opcode_index()), &out.kind, error)) return false;
    // Only inputs may be left out; a -1 among the outputs is refused.
    if (!ReadIndices(op->inputs(), tensors.size(), true, &out.inputs, error)) return false;
    if (!ReadIndices(op->outputs(), tensors.size(), false, &out.outputs, error)) return false;
    if (!ReadOptions(*op, out.kind, options, &out, error)) return false;
    graph->ops.push_back(std::move(out));
  }
  return true;
}

}  // namespace vxblur

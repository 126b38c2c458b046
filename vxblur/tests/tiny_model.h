// Builds small network files of the bundled network's format for tests: a
// picture through a 1x1 convolution and a logistic, with hooks to damage it.
#ifndef VXBLUR_TESTS_TINY_MODEL_H_
#define VXBLUR_TESTS_TINY_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "vxblur/model/model_schema.h"

namespace vxblur {
namespace testing {

struct TinyTensor {
  std::vector<int32_t> shape;
  int8_t type = schema::kFloat32;
  // Index into the buffers; 0 is the empty buffer.
  uint32_t buffer = 0;
};

struct TinyOp {
  int32_t code = 0;
  std::string customName;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  // Conv2DOptions fields in order (padding, stride w, stride h): empty for
  // none.
  std::vector<int32_t> convOptions;
};

struct TinyModel {
  std::vector<TinyTensor> tensors;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<TinyOp> ops;
  int32_t input = 0;
  int32_t output = 0;

  // 1 x 2 x 3 x 3 picture -> conv 1x1 (weights: one per input channel,
  // bias) -> 1 x 2 x 3 x 1 -> logistic.
  static TinyModel Mask(const float weights[3], float bias) {
    TinyModel m;
    m.buffers = {{}, Bytes(weights, 3), Bytes(&bias, 1)};
    m.tensors = {{{1, 2, 3, 3}, schema::kFloat32, 0},
                 {{1, 1, 1, 3}, schema::kFloat32, 1},
                 {{1}, schema::kFloat32, 2},
                 {{1, 2, 3, 1}, schema::kFloat32, 0},
                 {{1, 2, 3, 1}, schema::kFloat32, 0}};
    m.ops = {{schema::kConv2d, "", {0, 1, 2}, {3}, {schema::kValid, 1, 1}},
             {schema::kLogistic, "", {3}, {4}, {}}};
    m.input = 0;
    m.output = 4;
    return m;
  }

  static std::vector<uint8_t> Bytes(const float* v, size_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
    return std::vector<uint8_t>(p, p + n * sizeof(float));
  }

  std::vector<uint8_t> Build() const {
    using flatbuffers::Offset;
    using schema::Field;
    flatbuffers::FlatBufferBuilder b;
    b.ForceDefaults(true);
    std::vector<Offset<schema::Buffer>> buffers;
    for (const auto& data : this->buffers) {
      const auto bytes = b.CreateVector(data);
      const auto start = b.StartTable();
      b.AddOffset(Field(0), bytes);
      buffers.push_back(Offset<schema::Buffer>(b.EndTable(start)));
    }
    std::vector<Offset<schema::Tensor>> tensors;
    for (const TinyTensor& t : this->tensors) {
      const auto shape = b.CreateVector(t.shape);
      const auto start = b.StartTable();
      b.AddOffset(Field(0), shape);
      b.AddElement<int8_t>(Field(1), t.type, 0);
      b.AddElement<uint32_t>(Field(2), t.buffer, 0);
      tensors.push_back(Offset<schema::Tensor>(b.EndTable(start)));
    }
    std::vector<Offset<schema::OperatorCode>> codes;
    std::vector<Offset<schema::Operator>> ops;
    for (const TinyOp& op : this->ops) {
      const auto name = op.customName.empty() ? 0 : b.CreateString(op.customName).o;
      auto start = b.StartTable();
      b.AddElement<int8_t>(Field(0), static_cast<int8_t>(op.code < 127 ? op.code : 127), 0);
      if (name) b.AddOffset(Field(1), Offset<flatbuffers::String>(name));
      b.AddElement<int32_t>(Field(3), op.code, 0);
      codes.push_back(Offset<schema::OperatorCode>(b.EndTable(start)));

      flatbuffers::uoffset_t options = 0;
      if (!op.convOptions.empty()) {
        const auto o = b.StartTable();
        b.AddElement<int8_t>(Field(0), static_cast<int8_t>(op.convOptions[0]), 0);
        for (size_t i = 1; i < op.convOptions.size(); ++i) {
          b.AddElement<int32_t>(Field(static_cast<int>(i)), op.convOptions[i], 0);
        }
        options = b.EndTable(o);
      }
      const auto inputs = b.CreateVector(op.inputs);
      const auto outputs = b.CreateVector(op.outputs);
      start = b.StartTable();
      b.AddElement<uint32_t>(Field(0), static_cast<uint32_t>(codes.size() - 1), 0);
      b.AddOffset(Field(1), inputs);
      b.AddOffset(Field(2), outputs);
      if (options) b.AddOffset(Field(4), Offset<void>(options));
      ops.push_back(Offset<schema::Operator>(b.EndTable(start)));
    }
    const auto tensorVector = b.CreateVector(tensors);
    const auto inputs = b.CreateVector(std::vector<int32_t>{input});
    const auto outputs = b.CreateVector(std::vector<int32_t>{output});
    const auto opVector = b.CreateVector(ops);
    auto start = b.StartTable();
    b.AddOffset(Field(0), tensorVector);
    b.AddOffset(Field(1), inputs);
    b.AddOffset(Field(2), outputs);
    b.AddOffset(Field(3), opVector);
    const auto graph = Offset<schema::SubGraph>(b.EndTable(start));
    const auto codeVector = b.CreateVector(codes);
    const auto graphs = b.CreateVector(std::vector<Offset<schema::SubGraph>>{graph});
    const auto bufferVector = b.CreateVector(buffers);
    start = b.StartTable();
    b.AddElement<uint32_t>(Field(0), 3, 0);
    b.AddOffset(Field(1), codeVector);
    b.AddOffset(Field(2), graphs);
    b.AddOffset(Field(4), bufferVector);
    b.Finish(Offset<schema::Model>(b.EndTable(start)), schema::kIdentifier);
    return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
  }
};

}  // namespace testing
}  // namespace vxblur

#endif  // VXBLUR_TESTS_TINY_MODEL_H_

// The few tables of the segmentation model's flatbuffer file that the
// reader needs, written from the format's published table layout. Field n of
// a table sits at vtable offset 4 + 2n. Each Verify checks only what its
// accessors read; the verifier bounds every offset inside the file.
#ifndef VXBLUR_MODEL_MODEL_SCHEMA_H_
#define VXBLUR_MODEL_MODEL_SCHEMA_H_

#include <cstdint>

#include <flatbuffers/flatbuffers.h>

namespace vxblur {
namespace schema {

constexpr flatbuffers::voffset_t Field(int n) { return static_cast<flatbuffers::voffset_t>(4 + 2 * n); }

using IntVector = flatbuffers::Vector<int32_t>;
using ByteVector = flatbuffers::Vector<uint8_t>;

// Element types of tensors.
enum TensorType : int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

// Operator codes of the built-in operators this reader knows by number.
enum BuiltinCode : int32_t {
  kAdd = 0,
  kConv2d = 3,
  kDepthwiseConv2d = 4,
  kDequantize = 6,
  kLogistic = 14,
  kMul = 18,
  kRelu = 19,
  kResizeBilinear = 23,
  kMean = 40,
  kHardSwish = 117,
  // The code the file gives operators that carry their name instead.
  kCustom = 32,
};

enum Padding : int8_t { kSame = 0, kValid = 1 };
enum Activation : int8_t { kNone = 0, kActRelu = 1, kActReluN1To1 = 2, kActRelu6 = 3 };

struct Buffer : private flatbuffers::Table {
  const ByteVector* data() const { return GetPointer<const ByteVector*>(Field(0)); }
  // Data kept outside the flatbuffer (very large files); refused.
  uint64_t offset() const { return GetField<uint64_t>(Field(1), 0); }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, Field(0)) && v.VerifyVector(data()) &&
           VerifyField<uint64_t>(v, Field(1), 8) && v.EndTable();
  }
};

struct OperatorCode : private flatbuffers::Table {
  int8_t deprecated_builtin_code() const { return GetField<int8_t>(Field(0), 0); }
  const flatbuffers::String* custom_code() const { return GetPointer<const flatbuffers::String*>(Field(1)); }
  int32_t builtin_code() const { return GetField<int32_t>(Field(3), 0); }
  // Older files hold the code only in the first field, newer ones in both.
  int32_t code() const {
    const int32_t wide = builtin_code();
    return wide > deprecated_builtin_code() ? wide : deprecated_builtin_code();
  }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<int8_t>(v, Field(0), 1) && VerifyOffset(v, Field(1)) &&
           v.VerifyString(custom_code()) && VerifyField<int32_t>(v, Field(3), 4) && v.EndTable();
  }
};

struct Tensor : private flatbuffers::Table {
  const IntVector* shape() const { return GetPointer<const IntVector*>(Field(0)); }
  int8_t type() const { return GetField<int8_t>(Field(1), 0); }
  uint32_t buffer() const { return GetField<uint32_t>(Field(2), 0); }
  const flatbuffers::String* name() const { return GetPointer<const flatbuffers::String*>(Field(3)); }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, Field(0)) && v.VerifyVector(shape()) &&
           VerifyField<int8_t>(v, Field(1), 1) && VerifyField<uint32_t>(v, Field(2), 4) && VerifyOffset(v, Field(3)) &&
           v.VerifyString(name()) && v.EndTable();
  }
};

// Any options table: the reader takes fields by number, per operator, and
// verifies them again with the kinds its operator gives them.
struct Options : private flatbuffers::Table {
  template <typename T>
  T Get(int n, T fallback) const {
    return GetField<T>(Field(n), fallback);
  }
  // kinds[n]: 'b' a 1-byte field n, 'i' a 4-byte one, '-' not read.
  bool Verify(flatbuffers::Verifier& v, const char* kinds) const {
    if (!VerifyTableStart(v)) return false;
    for (int n = 0; kinds[n]; ++n) {
      if (kinds[n] == 'b' && !VerifyField<int8_t>(v, Field(n), 1)) return false;
      if (kinds[n] == 'i' && !VerifyField<int32_t>(v, Field(n), 4)) return false;
    }
    return v.EndTable();
  }
};

struct Operator : private flatbuffers::Table {
  uint32_t opcode_index() const { return GetField<uint32_t>(Field(0), 0); }
  const IntVector* inputs() const { return GetPointer<const IntVector*>(Field(1)); }
  const IntVector* outputs() const { return GetPointer<const IntVector*>(Field(2)); }
  const Options* builtin_options() const { return GetPointer<const Options*>(Field(4)); }
  const ByteVector* custom_options() const { return GetPointer<const ByteVector*>(Field(5)); }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<uint32_t>(v, Field(0), 4) && VerifyOffset(v, Field(1)) &&
           v.VerifyVector(inputs()) && VerifyOffset(v, Field(2)) && v.VerifyVector(outputs()) &&
           VerifyField<uint8_t>(v, Field(3), 1) && VerifyOffset(v, Field(4)) &&
           (!builtin_options() || builtin_options()->Verify(v, "")) &&
           VerifyOffset(v, Field(5)) &&
           v.VerifyVector(custom_options()) && v.EndTable();
  }
};

struct SubGraph : private flatbuffers::Table {
  const flatbuffers::Vector<flatbuffers::Offset<Tensor>>* tensors() const {
    return GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Tensor>>*>(Field(0));
  }
  const IntVector* inputs() const { return GetPointer<const IntVector*>(Field(1)); }
  const IntVector* outputs() const { return GetPointer<const IntVector*>(Field(2)); }
  const flatbuffers::Vector<flatbuffers::Offset<Operator>>* operators() const {
    return GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Operator>>*>(Field(3));
  }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyOffset(v, Field(0)) && v.VerifyVector(tensors()) &&
           v.VerifyVectorOfTables(tensors()) && VerifyOffset(v, Field(1)) && v.VerifyVector(inputs()) &&
           VerifyOffset(v, Field(2)) && v.VerifyVector(outputs()) && VerifyOffset(v, Field(3)) &&
           v.VerifyVector(operators()) && v.VerifyVectorOfTables(operators()) && v.EndTable();
  }
};

struct Model : private flatbuffers::Table {
  uint32_t version() const { return GetField<uint32_t>(Field(0), 0); }
  const flatbuffers::Vector<flatbuffers::Offset<OperatorCode>>* operator_codes() const {
    return GetPointer<const flatbuffers::Vector<flatbuffers::Offset<OperatorCode>>*>(Field(1));
  }
  const flatbuffers::Vector<flatbuffers::Offset<SubGraph>>* subgraphs() const {
    return GetPointer<const flatbuffers::Vector<flatbuffers::Offset<SubGraph>>*>(Field(2));
  }
  const flatbuffers::Vector<flatbuffers::Offset<Buffer>>* buffers() const {
    return GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Buffer>>*>(Field(4));
  }
  bool Verify(flatbuffers::Verifier& v) const {
    return VerifyTableStart(v) && VerifyField<uint32_t>(v, Field(0), 4) && VerifyOffset(v, Field(1)) &&
           v.VerifyVector(operator_codes()) && v.VerifyVectorOfTables(operator_codes()) &&
           VerifyOffset(v, Field(2)) && v.VerifyVector(subgraphs()) && v.VerifyVectorOfTables(subgraphs()) &&
           VerifyOffset(v, Field(4)) && v.VerifyVector(buffers()) && v.VerifyVectorOfTables(buffers()) &&
           v.EndTable();
  }
};

// The file identifier at bytes 4..7.
constexpr char kIdentifier[] = "TFL3";

}  // namespace schema
}  // namespace vxblur

#endif  // VXBLUR_MODEL_MODEL_SCHEMA_H_

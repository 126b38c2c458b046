#include "aurivox/platform/nn/model_reader.h"

namespace aurivox {
namespace nn {

ModelReader::ModelReader(const unsigned char* data, uint32_t size)
    : reader_(reinterpret_cast<const char*>(data), size, vx_utility::ByteBuffer::HOST_ORDER) {}

const float* ModelReader::TaggedFloats(size_t count) {
  uint32_t tag = 0;
  if (!reader_.ReadUInt32(&tag) || tag != 0) return nullptr;
  return Floats(count);
}

const float* ModelReader::Floats(size_t count) {
  if (count == 0 || count > reader_.Length() / sizeof(float)) return nullptr;
  const float* block = reinterpret_cast<const float*>(reader_.Data());
  reader_.Consume(static_cast<uint32_t>(count * sizeof(float)));
  return block;
}

}  // namespace nn
}  // namespace aurivox

#ifndef AURIVOX_PLATFORM_NN_MODEL_READER_H_
#define AURIVOX_PLATFORM_NN_MODEL_READER_H_

#include <cstddef>
#include <cstdint>

#include "vx_utility/byte_buffer.h"

namespace aurivox {
namespace nn {

// Reads the weights file in place: floats are handed out as pointers into
// the caller's memory, which must stay alive and 4-byte aligned.
class ModelReader {
 public:
  ModelReader(const unsigned char* data, uint32_t size);

  // A block of count floats preceded by its 4-byte storage tag; only the tag
  // 0 (plain 32-bit floats) is taken. Null when the data ends first or the
  // tag is another.
  const float* TaggedFloats(size_t count);
  // A block of count plain floats without a tag.
  const float* Floats(size_t count);

  uint32_t consumed() const { return reader_.position; }

 private:
  vx_utility::ByteBufferReader reader_;
};

}  // namespace nn
}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_NN_MODEL_READER_H_

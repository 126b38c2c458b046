#ifndef AURIVOX_AUDIOUTILITY_TESTS_VECTOR_DUMP_PROVIDER_H_
#define AURIVOX_AUDIOUTILITY_TESTS_VECTOR_DUMP_PROVIDER_H_

#include <cstdint>
#include <vector>

#include "aurivox/api/IEchoDumpBuffer.h"

namespace aurivox {

// An echo-dump provider of the tests: one vector per stream (far end, near
// end, result, delay); a stream marked in `refuse` gets null.
class VectorDumpProvider final : public IEchoDumpBuffer {
 public:
  void* GetFarEnd(int size) override { return Give(0, size); }
  void* GetNearEnd(int size) override { return Give(1, size); }
  void* GetResult(int size) override { return Give(2, size); }
  void* GetDelay(int size) override { return Give(3, size); }

  std::vector<uint8_t> streams[4];
  bool refuse[4] = {false, false, false, false};
  // The size last asked for per stream; -1 before any request.
  int asked[4] = {-1, -1, -1, -1};

 private:
  void* Give(int i, int size) {
    asked[i] = size;
    if (refuse[i] || size < 0) return nullptr;
    streams[i].assign(static_cast<size_t>(size), 0xEE);
    return streams[i].data();
  }
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_TESTS_VECTOR_DUMP_PROVIDER_H_

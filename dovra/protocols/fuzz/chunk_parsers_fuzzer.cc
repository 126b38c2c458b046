// The four chunk readers of the diagnostics' exchanges over random bytes cut
// at random places: each must read only inside its chunks, keep its state
// within its rules and never grow past its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "dovra/protocols/chunk_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte seeds the cut points; the rest is the stream.
  unsigned seed = data[0];
  const uint8_t* stream = data + 1;
  size_t left = size - 1;
  dovra::PayloadParser payload;
  dovra::HealthPageParser health;
  std::list<std::string> addresses;
  std::vector<int32_t> jitter;
  int32_t last_state = 0;
  while (left > 0) {
    seed = seed * 1103515245u + 12345u;
    const size_t cut = 1 + (seed >> 16) % left;
    // Each chunk is copied alone, so a read past it is caught.
    const std::vector<unsigned char> chunk(stream, stream + cut);
    payload.Feed(chunk.data(), chunk.size());
    const int32_t state = health.Feed(chunk.data(), chunk.size());
    if (state < last_state || state > 3) abort();
    last_state = state;
    dovra::ParseAddressListChunk(chunk.data(), chunk.size(), &addresses);
    dovra::ParseJitterChunk(chunk.data(), chunk.size(), &jitter);
    dovra::ChunkHasSuccessLine(chunk.data(), chunk.size());
    stream += cut;
    left -= cut;
  }
  if (payload.payload().size() > dovra::PayloadParser::kMaxPayload) abort();
  if (static_cast<size_t>(payload.parsed_size()) != payload.payload().size()) abort();
  const int32_t status = payload.Status();
  if (status != 0 && status != 2 && status != 3) abort();
  for (const std::string& address : addresses) {
    if (address.find(':') != std::string::npos || address.find('\n') != std::string::npos) abort();
  }
  return 0;
}

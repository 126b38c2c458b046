// The recording-set probes on arbitrary bytes: the SPS picture size and the
// ADTS header.
#include <cstdint>
#include <vector>

#include "zorvik/playback/clip_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes given, so reading past them is caught.
  std::vector<uint8_t> copy(data, data + size);
  const uint32_t length = static_cast<uint32_t>(size);
  unsigned width = 0, height = 0;
  zorvik::ProbeSpsPictureSize(copy.data(), length, &width, &height);
  uint32_t rate = 0, channels = 0;
  zorvik::ProbeAdtsHeader(copy.data(), length, &rate, &channels);
  return 0;
}

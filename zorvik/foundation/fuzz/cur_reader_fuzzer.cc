// The cursor file reader on fuzzed bytes: directory, DIB and embedded PNG.
#include <cstddef>
#include <cstdint>

#include "zorvik/foundation/platform/cur_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvik::SCurDirectory dir;
  zorvik::ReadCurDirectory(data, size, &dir);
  CGImage* image = zorvik::DecodeCurImage(data, size);
  if (image != nullptr) image->Release();
  return 0;
}

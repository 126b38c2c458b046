// RTMP_SetupURL on arbitrary text: URL, options, escapes and conn objects.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  RTMP_SetupURL(r, text.data());
  RTMP_Close(r);
  RTMP_Free(r);
  return 0;
}

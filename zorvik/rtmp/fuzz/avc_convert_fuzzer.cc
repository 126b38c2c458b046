// Annex-B conversion and the key-frame test on any bytes: the counting pass
// sizes the output exactly, and the length fields walk it to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zorvik/rtmp/avc_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  zorvik::IsIDR(data, n);
  const uint32_t expected = zorvik::AvcConvertedSize(data, n);
  // The exact size, so a write past it is caught.
  std::vector<uint8_t> out(expected);
  uint32_t written = 0, spsOff = 0, spsLen = 0, ppsOff = 0, ppsLen = 0;
  bool key = false;
  uint8_t none = 0;
  zorvik::ConvertFrameH264toAVC1(data, n, out.empty() ? &none : out.data(), &written, &key, &spsOff, &spsLen,
                                 &ppsOff, &ppsLen);
  if (written != expected) abort();
  for (uint32_t at = 0; at < written;) {
    if (written - at < 4) abort();
    const uint32_t length = (uint32_t{out[at]} << 24) | (out[at + 1] << 16) | (out[at + 2] << 8) | out[at + 3];
    if (length == 0 || length > written - at - 4 || out[at + 3 + length] == 0) abort();
    at += 4 + length;
  }
  if (spsLen && (spsOff + spsLen > written)) abort();
  if (ppsLen && (ppsOff + ppsLen > written)) abort();
  return 0;
}

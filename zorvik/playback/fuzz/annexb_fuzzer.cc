// The writer's Annex-B scanners on arbitrary bytes: parameter sets, the
// length-prefix conversion and the key-frame tests.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zorvik/playback/annexb_scan.h"
#include "zorvik/playback/m4_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t length = static_cast<uint32_t>(size);
  std::vector<uint8_t> out(zorvik::LengthPrefixedBound(length));
  uint32_t written = 0;
  zorvik::NALUStartCode2Len(data, length, out.data(), static_cast<uint32_t>(out.size()), &written);
  if (written > out.size()) __builtin_trap();
  zorvik::IsH264KeyFrame(data, length);
  zorvik::HasSyncUnit(data, length);

  // One writer for the whole run: Reset lets SetParaSets act again.
  static zorvik::CM4Mgr writer;
  writer.Reset();
  const zorvik::M4MgrVideoInfo video{1, 16, 16};
  writer.SetVideoFormat(&video);
  writer.SetParaSets(data, length);
  uint32_t spsLength = 0;
  writer.GetSps(&spsLength);
  if (spsLength > 255) __builtin_trap();
  return 0;
}

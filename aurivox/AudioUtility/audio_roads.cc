// The processing roads: for now each passes the capture block through
// unchanged.
#include <cstring>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"

namespace aurivox {

namespace {

int PassThrough(const uint8_t* capture, uint8_t* out, int length) {
  if (!capture || length <= 0) return 0;
  if (out && out != capture) std::memmove(out, capture, static_cast<size_t>(length));
  return length;
}

}  // namespace

int AudioAutoVolumeAdjuster::process_meeting(uint8_t* capture, uint8_t*, uint8_t* out, int length) {
  return PassThrough(capture, out, length);
}

int AudioAutoVolumeAdjuster::process_webinar(uint8_t* capture, uint8_t*, uint8_t* out, int length) {
  return PassThrough(capture, out, length);
}

}  // namespace aurivox

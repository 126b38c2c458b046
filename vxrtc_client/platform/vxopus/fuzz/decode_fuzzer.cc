// Feeds arbitrary payloads to the codec module's Decode, as a remote peer
// can, into the speaker's 3840-byte output buffer (exactly that size on the
// heap, so AddressSanitizer guards its end).
//
// Input: one byte of options (bit 0: stereo, bit 1: conceal a lost frame
// after each packet), then packets, each one length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "vxrtc_client/platform/vxopus/vxopus_entry.h"

namespace {

constexpr size_t kOutputBytes = 3840;

struct Release {
  void operator()(vxrtc_client::IOpusDecoder* decoder) const { decoder->Release(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int channels = (data[0] & 1) ? 2 : 1;
  const bool conceal = (data[0] & 2) != 0;
  std::unique_ptr<vxrtc_client::IOpusDecoder, Release> decoder(CreateOpusDecoder(nullptr));
  if (!decoder || decoder->Init(48000, channels) != 0) __builtin_trap();
  std::unique_ptr<int16_t[]> pcm(new int16_t[kOutputBytes / sizeof(int16_t)]);
  const int capacity = static_cast<int>(kOutputBytes / sizeof(int16_t)) / channels;

  size_t pos = 1;
  while (pos < size) {
    const size_t length = data[pos++];
    const size_t available = size - pos < length ? size - pos : length;
    const int samples = decoder->Decode(data + pos, static_cast<int>(available), pcm.get());
    if (samples > capacity) __builtin_trap();
    pos += available;
    if (conceal && decoder->DecodeLost(480, pcm.get()) > capacity) __builtin_trap();
  }
  return 0;
}

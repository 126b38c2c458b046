#include "vxrtc/recording/speaker_record_audio_timeline.h"

#include <limits>

#include "vx_utility/bitbuffer.h"

namespace vxrtc {
namespace {

// 1024 samples at 48000 Hz: 64000 / 3 us.
constexpr int64_t kFrameUsNumerator = 64000;
constexpr int64_t kFrameUsDenominator = 3;
constexpr size_t kAdtsHeaderSize = 7;

int64_t Clamp(__int128 value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

int64_t AacFrameTimeUs(int64_t frames) {
  return Clamp(static_cast<__int128>(frames) * kFrameUsNumerator / kFrameUsDenominator);
}

int64_t AacFrameSlot(int64_t elapsed_us) {
  if (elapsed_us <= 0) return 0;
  // A frame's start in whole microseconds is at most 2/3 us early: the
  // inverse of AacFrameTimeUs.
  return Clamp((static_cast<__int128>(elapsed_us) * kFrameUsDenominator + kFrameUsDenominator - 1) /
               kFrameUsNumerator);
}

bool MakeSilentAdtsFrame(const uint8_t* adts, size_t size, std::vector<uint8_t>* silent) {
  if (adts == nullptr || size < kAdtsHeaderSize) return false;
  vx_utility::BitBuffer header(adts, kAdtsHeaderSize);
  uint32_t sync = 0, id = 0, layer = 0, protection_absent = 0, profile = 0, sampling = 0, private_bit = 0,
           channels = 0;
  if (!header.ReadBits(&sync, 12) || !header.ReadBits(&id, 1) || !header.ReadBits(&layer, 2) ||
      !header.ReadBits(&protection_absent, 1) || !header.ReadBits(&profile, 2) || !header.ReadBits(&sampling, 4) ||
      !header.ReadBits(&private_bit, 1) || !header.ReadBits(&channels, 3)) {
    return false;
  }
  if (sync != 0xFFF || layer != 0 || (channels != 1 && channels != 2)) return false;
  // One raw data block: a single channel element (mono) or a channel pair
  // without a common window (stereo), then the end element. Each channel
  // has a long window and no scale factor band, so every spectral value is
  // zero.
  constexpr uint32_t kChannelBits = 8 + 11 + 3;
  const uint32_t payload_bits = channels == 1 ? 3 + 4 + kChannelBits + 3 : 3 + 4 + 1 + 2 * kChannelBits + 3;
  const uint32_t length = static_cast<uint32_t>(kAdtsHeaderSize) + (payload_bits + 7) / 8;
  silent->assign(length, 0);
  vx_utility::BitBufferWriter out(silent->data(), length);
  bool ok = out.WriteBits(0xFFF, 12) && out.WriteBits(id, 1) && out.WriteBits(0, 2) &&
            out.WriteBits(1, 1) &&  // no CRC
            out.WriteBits(profile, 2) && out.WriteBits(sampling, 4) && out.WriteBits(private_bit, 1) &&
            out.WriteBits(channels, 3) && out.WriteBits(0, 4) && out.WriteBits(length, 13) &&
            out.WriteBits(0x7FF, 11) &&  // variable bit rate
            out.WriteBits(0, 2);         // one raw data block
  ok = ok && out.WriteBits(channels == 1 ? 0 : 1, 3) && out.WriteBits(0, 4);  // element and its tag
  if (channels == 2) ok = ok && out.WriteBits(0, 1);                          // no common window
  for (uint32_t channel = 0; channel < channels && ok; ++channel) {
    // Global gain, ics_info (long window, no bands, no prediction), no
    // pulse, TNS or gain control data.
    ok = out.WriteBits(0, 8) && out.WriteBits(0, 11) && out.WriteBits(0, 3);
  }
  return ok && out.WriteBits(7, 3);  // the end element; the rest of the byte stays 0
}

}  // namespace vxrtc

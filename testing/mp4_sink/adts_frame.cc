#include "testing/mp4_sink/adts_frame.h"

#include "vx_utility/bitbuffer.h"

namespace vx_testing {
namespace {

constexpr uint32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

bool ParseAdtsFrame(const uint8_t* data, uint32_t size, AdtsFrame* frame) {
  if (data == nullptr || size < 7) return false;
  vx_utility::BitBuffer bits(data, size);
  uint32_t sync = 0, layer = 0, protection_absent = 0, profile = 0, rate_index = 0;
  uint32_t channels = 0, frame_length = 0, raw_blocks = 0;
  bool ok = bits.ReadBits(&sync, 12) && bits.ConsumeBits(1) && bits.ReadBits(&layer, 2) &&
            bits.ReadBits(&protection_absent, 1) && bits.ReadBits(&profile, 2) &&
            bits.ReadBits(&rate_index, 4) && bits.ConsumeBits(1) && bits.ReadBits(&channels, 3) &&
            bits.ConsumeBits(4) && bits.ReadBits(&frame_length, 13) && bits.ConsumeBits(11) &&
            bits.ReadBits(&raw_blocks, 2);
  if (!ok || sync != 0xFFF || layer != 0 || raw_blocks != 0) return false;
  if (rate_index >= sizeof kSampleRates / sizeof kSampleRates[0] || channels == 0) return false;
  const uint32_t header_size = protection_absent ? 7 : 9;
  if (frame_length != size || frame_length <= header_size) return false;
  frame->header_size = header_size;
  frame->object_type = profile + 1;
  frame->sample_rate_index = rate_index;
  frame->sample_rate = kSampleRates[rate_index];
  frame->channel_config = channels;
  return true;
}

std::vector<uint8_t> AudioSpecificConfig(const AdtsFrame& frame) {
  std::vector<uint8_t> config(2, 0);
  vx_utility::BitBufferWriter writer(config.data(), 2);
  writer.WriteBits(frame.object_type, 5);
  writer.WriteBits(frame.sample_rate_index, 4);
  writer.WriteBits(frame.channel_config, 4);
  return config;
}

}  // namespace vx_testing

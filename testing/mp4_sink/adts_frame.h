#ifndef TESTING_MP4_SINK_ADTS_FRAME_H_
#define TESTING_MP4_SINK_ADTS_FRAME_H_

#include <cstdint>
#include <vector>

namespace vx_testing {

// What an MP4 track needs of one ADTS frame: the raw AAC payload and the
// stream's AudioSpecificConfig.
struct AdtsFrame {
  uint32_t header_size = 0;
  uint32_t object_type = 0;  // audio object type (2 = AAC-LC)
  uint32_t sample_rate_index = 0;
  uint32_t sample_rate = 0;
  uint32_t channel_config = 0;
};

// False for a buffer that is not exactly one ADTS frame of one raw block.
bool ParseAdtsFrame(const uint8_t* data, uint32_t size, AdtsFrame* frame);
// The two-byte AudioSpecificConfig of the frame's stream.
std::vector<uint8_t> AudioSpecificConfig(const AdtsFrame& frame);

}  // namespace vx_testing

#endif  // TESTING_MP4_SINK_ADTS_FRAME_H_

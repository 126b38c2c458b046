// One libopus decoder (48 kHz, two channels) for the test speaker and for
// reference decodes in tests.
#ifndef TESTING_MEDIA_DEVICES_OPUS_PACKET_DECODER_H_
#define TESTING_MEDIA_DEVICES_OPUS_PACKET_DECODER_H_

#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace vx_testing {

class OpusPacketDecoder {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  OpusPacketDecoder();
  ~OpusPacketDecoder();
  OpusPacketDecoder(const OpusPacketDecoder&) = delete;
  OpusPacketDecoder& operator=(const OpusPacketDecoder&) = delete;

  // Interleaved samples of one packet; false for a packet libopus refuses.
  bool Decode(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm);

 private:
  OpusDecoder* decoder_ = nullptr;
};

}  // namespace vx_testing

#endif  // TESTING_MEDIA_DEVICES_OPUS_PACKET_DECODER_H_

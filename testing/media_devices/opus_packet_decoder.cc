#include "testing/media_devices/opus_packet_decoder.h"

#include <opus/opus.h>

#include <cstddef>

namespace vx_testing {

namespace {
// 120 ms, the longest packet Opus allows.
constexpr int kMaxFrameSamples = 5760;
}  // namespace

OpusPacketDecoder::OpusPacketDecoder() {
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(kSampleRate, kChannels, &error);
  if (error != OPUS_OK) decoder_ = nullptr;
}

OpusPacketDecoder::~OpusPacketDecoder() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

bool OpusPacketDecoder::Decode(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm) {
  if (decoder_ == nullptr || data == nullptr || size == 0 || size > 1275 * 6) return false;
  pcm->resize(static_cast<size_t>(kMaxFrameSamples) * kChannels);
  const int samples = opus_decode(decoder_, data, static_cast<opus_int32>(size), pcm->data(), kMaxFrameSamples, 0);
  if (samples < 0) {
    pcm->clear();
    return false;
  }
  pcm->resize(static_cast<size_t>(samples) * kChannels);
  return true;
}

}  // namespace vx_testing

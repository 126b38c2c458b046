#ifndef VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_DECODER_IMP_H_
#define VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_DECODER_IMP_H_

#include <opus/opus.h>

#include <memory>

#include "vxrtc_client/api/opus_codec.h"

namespace vxopus {

// Decodes remote packets over libopus into at most kMaxFrameSamples per
// channel. Refusals are reported to the device library's sink when it gave
// one.
class OpusDecoderImp final : public vxrtc_client::IOpusDecoder {
 public:
  explicit OpusDecoderImp(vx_utility::LogSink* sink) : m_sink(sink) {}

  int Init(int sample_rate, int channels) override;
  void Release() override;
  int Decode(const uint8_t* payload, int size, int16_t* pcm) override;
  int DecodeLost(int samples, int16_t* pcm) override;

 private:
  struct Destroy {
    void operator()(OpusDecoder* decoder) const { opus_decoder_destroy(decoder); }
  };

  ~OpusDecoderImp() = default;
  int Refuse(const char* function, int line, const char* reason, int value);

  vx_utility::LogSink* m_sink;
  std::unique_ptr<OpusDecoder, Destroy> m_decoder;
  int m_sampleRate = 0;
};

}  // namespace vxopus

#endif  // VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_DECODER_IMP_H_

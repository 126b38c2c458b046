#include "vxrtc_client/platform/vxopus/opus_decoder_imp.h"

#include <cstdio>

// The sink's interface only: the module carries no logging of its own.
#include "vx_utility/logging.h"

namespace vxopus {

namespace {

constexpr int kMaxSamples = vxrtc_client::IOpusDecoder::kMaxFrameSamples;

}  // namespace

int OpusDecoderImp::Init(int sample_rate, int channels) {
  m_decoder.reset();
  if (channels != 1 && channels != 2) return -1;
  int error = OPUS_OK;
  m_decoder.reset(opus_decoder_create(sample_rate, channels, &error));
  if (!m_decoder || error != OPUS_OK) {
    m_decoder.reset();
    return -1;
  }
  m_sampleRate = sample_rate;
  return 0;
}

void OpusDecoderImp::Release() { delete this; }

int OpusDecoderImp::Decode(const uint8_t* payload, int size, int16_t* pcm) {
  static const char kFunction[] =
      "virtual int OpusDecoderImp::Decode(const uint8_t *, int, int16_t *)";
  if (!m_decoder || !payload || size <= 0 || !pcm)
    return Refuse(kFunction, __LINE__, "no decoder or no data, size", size);
  const int samples = opus_packet_get_nb_samples(payload, size, m_sampleRate);
  if (samples < 0) return Refuse(kFunction, __LINE__, "malformed packet", samples);
  if (samples > kMaxSamples)
    return Refuse(kFunction, __LINE__, "packet too long, samples", samples);
  const int decoded = opus_decode(m_decoder.get(), payload, size, pcm,
                                  kMaxSamples, 0);
  if (decoded < 0) return Refuse(kFunction, __LINE__, "decoding failed", decoded);
  return decoded;
}

int OpusDecoderImp::DecodeLost(int samples, int16_t* pcm) {
  if (!m_decoder || !pcm || samples <= 0 || samples > kMaxSamples) return -1;
  const int decoded = opus_decode(m_decoder.get(), nullptr, 0, pcm, samples, 0);
  return decoded < 0 ? -1 : decoded;
}

int OpusDecoderImp::Refuse(const char* function, int line, const char* reason,
                           int value) {
  if (m_sink) {
    char text[256];
    snprintf(text, sizeof text, "[VXOpus][ERROR][%s][%d]%s %d\n", function,
             line, reason, value);
    m_sink->OnLogMessage(text, vx_utility::LS_ERROR);
  }
  return -1;
}

}  // namespace vxopus

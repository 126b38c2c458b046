#include "vxrtc_client/platform/vxopus/opus_encoder_imp.h"

#include "vxrtc_client/platform/vxopus/audio_level.h"

namespace vxopus {

int OpusEncoderImp::Init(int sample_rate, int channels, bool cbr, bool music) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_encoder.reset();
  m_frameSamples = 0;
  if (channels != 1 && channels != 2) return -1;
  int error = OPUS_OK;
  std::unique_ptr<OpusEncoder, Destroy> encoder(opus_encoder_create(
      sample_rate, channels,
      music ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP, &error));
  if (!encoder || error != OPUS_OK) return -1;
  m_encoder = std::move(encoder);
  m_channels = channels;
  m_vbr = !cbr;
  if (!ApplyOptions()) {
    m_encoder.reset();
    return -1;
  }
  m_frameSamples = sample_rate / 100;
  return m_frameSamples;
}

void OpusEncoderImp::Release() { delete this; }

bool OpusEncoderImp::ApplyOptions() {
  OpusEncoder* encoder = m_encoder.get();
  return opus_encoder_ctl(encoder, OPUS_SET_BITRATE(m_bitrate)) == OPUS_OK &&
         opus_encoder_ctl(encoder, OPUS_SET_DTX(m_dtx ? 1 : 0)) == OPUS_OK &&
         opus_encoder_ctl(encoder, OPUS_SET_VBR(m_vbr ? 1 : 0)) == OPUS_OK;
}

int OpusEncoderImp::SetDTX(bool enable) {
  return SetSwitch(&m_dtx, OPUS_SET_DTX_REQUEST, enable);
}

int OpusEncoderImp::SetVBR(bool enable) {
  return SetSwitch(&m_vbr, OPUS_SET_VBR_REQUEST, enable);
}

int OpusEncoderImp::SetSwitch(bool* option, int request, bool enable) {
  std::lock_guard<std::mutex> lock(m_lock);
  *option = enable;
  if (m_encoder && opus_encoder_ctl(m_encoder.get(), request,
                                    static_cast<opus_int32>(enable ? 1 : 0)) != OPUS_OK)
    return -1;
  return 0;
}

int OpusEncoderImp::SetBitrate(int32_t bits_per_second) {
  if (bits_per_second <= 0) return -1;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_encoder && opus_encoder_ctl(m_encoder.get(),
                                    OPUS_SET_BITRATE(bits_per_second)) != OPUS_OK)
    return -1;
  m_bitrate = bits_per_second;
  return 0;
}

int OpusEncoderImp::Encode(const int16_t* pcm, uint8_t* out, int capacity,
                           uint8_t* level) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_encoder || !pcm || !out || capacity <= 0) return -1;
  if (level)
    *level = AudioLevel(pcm, static_cast<size_t>(m_frameSamples) *
                                 static_cast<size_t>(m_channels));
  // libopus never writes past the capacity it is given.
  const opus_int32 length =
      opus_encode(m_encoder.get(), pcm, m_frameSamples, out, capacity);
  return length < 0 ? -1 : static_cast<int>(length);
}

}  // namespace vxopus

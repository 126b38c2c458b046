#ifndef VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_ENCODER_IMP_H_
#define VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_ENCODER_IMP_H_

#include <opus/opus.h>

#include <memory>
#include <mutex>

#include "vxrtc_client/api/opus_codec.h"

namespace vxopus {

// 10 ms frames over libopus. The capturer sets options on the engine's
// thread while it encodes on the audio thread, so every call holds the lock.
class OpusEncoderImp final : public vxrtc_client::IOpusEncoder {
 public:
  OpusEncoderImp() = default;

  int Init(int sample_rate, int channels, bool cbr, bool music) override;
  void Release() override;
  int SetDTX(bool enable) override;
  int SetVBR(bool enable) override;
  int SetBitrate(int32_t bits_per_second) override;
  int Encode(const int16_t* pcm, uint8_t* out, int capacity,
             uint8_t* level) override;

 private:
  struct Destroy {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
  };

  ~OpusEncoderImp() = default;
  // Applies the options kept so far; false when libopus refuses one.
  bool ApplyOptions();
  // Keeps an on/off option and, once initialised, hands it to libopus.
  int SetSwitch(bool* option, int request, bool enable);

  std::mutex m_lock;
  std::unique_ptr<OpusEncoder, Destroy> m_encoder;
  int m_frameSamples = 0;
  int m_channels = 0;
  int32_t m_bitrate = OPUS_AUTO;
  bool m_dtx = false;
  bool m_vbr = true;
};

}  // namespace vxopus

#endif  // VXRTC_CLIENT_PLATFORM_VXOPUS_OPUS_ENCODER_IMP_H_

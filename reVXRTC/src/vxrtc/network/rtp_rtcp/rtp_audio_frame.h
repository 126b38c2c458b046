#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_AUDIO_FRAME_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_AUDIO_FRAME_H_

#include <cstdint>

#include "vxrtc/api/audio_device.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

// One received Opus packet (10 ms, 48 kHz, two channels) for a speaker.
class RtpAudioFrame : public EncodedAudioFrame {
 public:
  RtpAudioFrame() = default;
  RtpAudioFrame(const RtpAudioFrame&) = delete;
  RtpAudioFrame& operator=(const RtpAudioFrame&) = delete;

  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 2; }
  uint32_t GetFrameSize() override { return payload_.size; }
  const uint8_t* GetFrameBuffer() override { return payload_.data; }
  uint8_t GetVolume() override { return audio_level_; }
  AudioCodecType GetCodecType() override { return kAudioCodecOpus; }
  int64_t GetTimestampMs() override { return static_cast<int64_t>(timestamp_ms_); }

  bool SetData(const uint8_t* data, uint32_t size) { return payload_.SetData(data, size); }
  void SetTimestampMs(uint64_t timestamp_ms) { timestamp_ms_ = timestamp_ms; }
  void SetAudioLevel(uint8_t level) { audio_level_ = level; }
  void SetVoiceActivity(bool active) { voice_activity_ = active; }
  bool IsVoiceActive() const { return voice_activity_; }
  void SetDiscontinuity(bool discontinuity) { discontinuity_ = discontinuity; }
  bool IsDiscontinuity() const { return discontinuity_; }

 private:
  uint8_t audio_level_ = kAudioLevelUnknown;
  vx_utility::RawBuffer payload_;
  uint64_t timestamp_ms_ = 0;
  bool discontinuity_ = false;
  bool voice_activity_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_AUDIO_FRAME_H_

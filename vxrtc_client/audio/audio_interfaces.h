#ifndef VXRTC_CLIENT_AUDIO_AUDIO_INTERFACES_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_INTERFACES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reVXRTC/src/vxrtc/api/audio_device.h"

namespace vxrtc_client {

// A remote speaker as the render-mix thread pulls it. On entry size is the
// capacity of dst; on true, size bytes of PCM were written.
class IAudioSpeakerRequest {
 public:
  virtual ~IAudioSpeakerRequest() = default;
  virtual bool OnRequestData(uint8_t* dst, size_t& size, int32_t& streamId) = 0;
  // When the sound of the chunk last delivered arrived, in monotonic
  // microseconds, as if the stream came at its own pace behind its latest
  // frame; -1 when not known (a stand-in).
  virtual int64_t DeliveredArrivalUs() { return -1; }
};

// The meeting-audio recorder's hand-off: one processed microphone frame and
// the reference frame played against it, size bytes each.
class IAudioEncodeRequest {
 public:
  virtual ~IAudioEncodeRequest() = default;
  virtual void OnEncodeRequest(uint8_t* capture, uint8_t* render, size_t& size) = 0;
};

// The capturer's encoded microphone frame.
class AVFoundationEncodedAudioFrame final : public vxrtc::EncodedAudioFrame {
 public:
  AVFoundationEncodedAudioFrame() = default;

  void setData(uint32_t sampleRate, uint32_t channels, uint8_t volume, vxrtc::AudioCodecType codecType,
               int64_t timestampMs);
  void addBuffer(const uint8_t* data, size_t size);

  uint32_t GetSampleRate() override { return m_sampleRate; }
  uint32_t GetNumberOfChannels() override { return m_channels; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(m_payload.size()); }
  const uint8_t* GetFrameBuffer() override { return m_payload.data(); }
  uint8_t GetVolume() override { return m_volume; }
  vxrtc::AudioCodecType GetCodecType() override;
  int64_t GetTimestampMs() override;

 private:
  std::vector<uint8_t> m_payload;
  uint32_t m_sampleRate = 0;
  uint32_t m_channels = 0;
  uint8_t m_volume = 0;
  vxrtc::AudioCodecType m_codecType = vxrtc::kAudioCodecOthers;
  int64_t m_timestampMs = 0;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_INTERFACES_H_

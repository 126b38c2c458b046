#ifndef VXRTC_CLIENT_AUDIO_MICROPHONE_FRAMER_H_
#define VXRTC_CLIENT_AUDIO_MICROPHONE_FRAMER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vxrtc_client/api/opus_codec.h"

namespace vxrtc_client {

class AudioProcessing;

// The microphone's path from device buffers to the engine: cuts the bytes
// into 10 ms frames, runs each through the hub, encodes the processed
// frames with Opus and hands them to the sink. A frame goes to the hub only
// once more bytes follow it, so one frame always waits for the next buffer.
// The first buffer after Reset sets the encoder up with the settings
// current then; settings and encoding are serialised.
class MicrophoneFramer {
 public:
  static constexpr size_t kMaxPayloadBytes = 1275;

  // Neither is owned; without an encoder or a hub buffers are ignored.
  MicrophoneFramer(AudioProcessing* hub, IOpusEncoder* encoder);
  MicrophoneFramer(const MicrophoneFramer&) = delete;
  MicrophoneFramer& operator=(const MicrophoneFramer&) = delete;

  bool usable() const { return m_hub && m_encoder; }

  // Forgets pending bytes; the next buffer sets the encoder up again.
  void Reset();
  // One device buffer of any size. Muted, frames are processed but not
  // encoded; a null sink receives nothing.
  // `capturedUs`: when its first sample was taken (monotonic µs, -1: not
  // known), which the hub hands on with each frame.
  void Push(const uint8_t* data, size_t size, bool mute, vxrtc::AudioCapturerSink* sink, int64_t capturedUs = -1);
  // Returns when no buffer is in delivery.
  void WaitForDelivery();

  void SetBitrate(uint32_t bitsPerSecond);
  // False without an encoder (the flag is then not stored).
  bool SetDTX(bool enable);
  bool SetCBR(bool enable);

  // Buffers since the last Reset.
  int64_t buffers() const { return m_bufferCount.load(); }

 private:
  AudioProcessing* m_hub;
  IOpusEncoder* m_encoder;
  // Held for the framing, processing and encoding of one buffer.
  KCritSec m_csPcm;
  std::vector<uint8_t> m_pendingPcm;
  std::atomic<int64_t> m_bufferCount{0};
  KCritSec m_csEncoder;
  uint32_t m_nOpusFrameSamples = 480;
  uint32_t m_bitrate = 16000;
  bool m_dtx = false;
  bool m_cbr = false;
  std::atomic<bool> m_loggedProcessing{false};
  std::atomic<bool> m_loggedSending{false};
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_MICROPHONE_FRAMER_H_

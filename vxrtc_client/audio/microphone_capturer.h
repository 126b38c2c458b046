#ifndef VXRTC_CLIENT_AUDIO_MICROPHONE_CAPTURER_H_
#define VXRTC_CLIENT_AUDIO_MICROPHONE_CAPTURER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/audio/microphone_framer.h"
#include "vxrtc_client/audio/opus_module.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {

class AudioProcessing;
class PulseAudioDevices;
class PulseRecordStream;

// The microphone: records 48000 Hz 16-bit stereo from one source, cuts it
// into 10 ms frames, runs each through the hub, encodes the processed frame
// with Opus and hands it to the engine's sink. One frame always waits for
// the next device buffer.
class AVFoundationAudioCapturer : public vxrtc::AudioCapturer {
 public:
  // Bytes of one device buffer asked of the server: one 10 ms frame.
  static constexpr size_t kDeviceBufferBytes = 1920;

  AVFoundationAudioCapturer(RTCEventSink* eventSink, AudioProcessing* hub);
  ~AVFoundationAudioCapturer() override;
  AVFoundationAudioCapturer(const AVFoundationAudioCapturer&) = delete;
  AVFoundationAudioCapturer& operator=(const AVFoundationAudioCapturer&) = delete;

  bool Configure(const char* name, vxrtc::AudioCodecType codec) override;
  bool SetBitrate(uint32_t bitsPerSecond) override;
  bool SetSink(vxrtc::AudioCapturerSink* sink) override;
  bool Start() override;
  bool Stop() override;
  bool SetMicrophoneMute(bool mute) override;
  bool IsMicrophoneMute() override;
  bool ResetMicrophoneDsp() override;
  bool RequestVoiceDump() override;
  bool EnableHeadphoneDetection(bool enable) override;
  bool EnableLoopbackAEC(bool enable) override;
  bool EnableLoopbackMixing(bool enable) override;
  bool EnableWebinarVoice(bool enable) override;
  bool PlayDuetto() override;
  bool DetectDuetto() override;
  bool EnableDTX(bool enable) override;
  bool Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx) override;
  bool EnableCBR(bool enable) override;
  bool Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx, bool cbr) override;
  bool EnableDeclick(bool enable) override;

  // The output device changed or went away.
  void OnSpeakerDeviceChanged();

  bool running() const { return m_running.load(); }
  uint32_t device_id();
  std::string name();
  // Device buffers since the last opening.
  int64_t buffers() const { return m_framer.buffers(); }

 private:
  friend void HandleCaptureDeviceLost(AVFoundationAudioCapturer* capturer, uint32_t id);

  bool InitCapture();
  void StopCapture(bool isLost);
  void OnHandleDefaultInputDeviceLost(uint32_t id);
  // The source's id by its name (0: none matched).
  uint32_t LookUpDevice(const std::string& name);

  RTCEventSink* m_eventSink;
  std::atomic<vxrtc::AudioCapturerSink*> m_sink{nullptr};
  std::string m_name;
  std::atomic<bool> m_running{false};
  KCritSec m_csDevice;
  SerialQueue m_serial_queue;
  OpusModule m_module;
  OpusEncoderPtr m_encoder;
  MicrophoneFramer m_framer;
  std::atomic<bool> m_mute{false};
  AudioProcessing* m_pAudioProcessing;
  std::unique_ptr<PulseRecordStream> m_stream;
  uint32_t m_deviceId = 0;
  // The server's name of the source behind m_deviceId.
  std::string m_sourceName;
  // Reports removed sources while the capture is open.
  std::unique_ptr<PulseAudioDevices> m_deviceWatch;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_MICROPHONE_CAPTURER_H_

#ifndef VXRTC_CLIENT_AUDIO_AUDIO_RENDERER_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_RENDERER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {

class AudioProcessing;
class PulseAudioDevices;
class PulsePlaybackStream;

enum RenderStatus : int32_t {
  kRenderStatusDefaultSpeakerChanged = 0,
  kRenderStatusSpeakerLost = 1,
};

// What the renderer reports about its output device.
class IRenderStatusListener {
 public:
  virtual void StatusChanged(RenderStatus status) = 0;

 protected:
  ~IRenderStatusListener() = default;
};

// Voss-McCartney pink noise over six white values.
class PinkNumber {
 public:
  PinkNumber();
  // In [0, 1).
  float GetNextValue();

 private:
  int m_maxKey;
  int m_key;
  int m_whiteValues[6];
  int m_range;
};

// The poor-connection indicator: 120,039 mono samples (2.5 s at 48 kHz).
const std::vector<int16_t>& PoorConnectionSound();

// Plays the hub's mixed remote audio on one output device: each write
// request of the server is filled from whole 10 ms frames of the hub's
// playout queue (silence when none is ready or while muted), with the
// chosen background sound mixed under it.
class AVFoundationAudioRenderer {
 public:
  static constexpr unsigned kTargetMs = 30;

  explicit AVFoundationAudioRenderer(AudioProcessing* hub);
  virtual ~AVFoundationAudioRenderer();
  AVFoundationAudioRenderer(const AVFoundationAudioRenderer&) = delete;
  AVFoundationAudioRenderer& operator=(const AVFoundationAudioRenderer&) = delete;

  // A sink's index + 1, 0 for the default sink; always true.
  bool Configure(uint32_t deviceId);
  void Mute(bool mute);
  void SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t maxDb, int32_t minDb);
  void SetStatusListener(IRenderStatusListener* listener);
  void addDefaultSpeakerChangeListener();
  void removeDefaultSpeakerChangeListener();
  void addSpeakerLostListener();
  void removeSpeakerLostListener();
  void UpdateSystemVolume(float) {}
  float getSystemVolume();
  float getSystemVolumeAmplitude();

  bool is_open();
  bool bluetooth();
  uint32_t device_id();
  std::string sink_name();
  // The least the server asks for at a time (0 without an output).
  size_t request_bytes();
  // The generated background buffers and the play position, as stereo
  // 16-bit samples.
  std::vector<int16_t> pink_noise();
  std::vector<int16_t> background_sound();
  uint64_t background_position();

 private:
  friend void HandleRenderDeviceEvent(AVFoundationAudioRenderer* renderer, int event, uint32_t id);

  void InitAudioQueue();
  void ReleaseAudioQueue();
  void FillAudioBuffer(uint8_t* dst, size_t size);
  void MixBackground(uint8_t* frame);
  void OnDeviceEvent(int event, uint32_t id);
  void PostStatus(RenderStatus status);
  PulseAudioDevices* Devices();

  std::unique_ptr<PulsePlaybackStream> m_stream;
  // Guards the fill path, the background buffers and the leftover bytes.
  KCritSec m_csRenderer;
  AudioProcessing* m_hub;
  std::atomic<bool> m_mute{false};
  vxrtc::AudioBackground m_backgroundKind = vxrtc::kAudioBackgroundNone;
  // Stereo 16-bit samples.
  std::vector<int16_t> m_backgroundSound2;
  std::vector<int16_t> m_pinkNoise;
  uint64_t m_backgroundPosition = 0;
  // Bytes of the last frame that a write request did not take.
  std::vector<uint8_t> m_leftover;
  KCritSec m_csDevice;
  uint32_t m_deviceId = 0;
  bool m_bBluetooth = false;
  std::string m_sinkName;
  std::string m_defaultSink;
  bool m_followDefault = false;
  bool m_watchLost = false;
  IRenderStatusListener* m_listener = nullptr;
  // The sound server, for device events and volumes.
  KCritSec m_csDevices;
  std::unique_ptr<PulseAudioDevices> m_devices;
  // Status calls reach the listener from here, asynchronously.
  SerialQueue m_statusQueue;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_RENDERER_H_

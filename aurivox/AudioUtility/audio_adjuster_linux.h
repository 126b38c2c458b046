#ifndef AURIVOX_AUDIOUTILITY_AUDIO_ADJUSTER_LINUX_H_
#define AURIVOX_AUDIOUTILITY_AUDIO_ADJUSTER_LINUX_H_

#include <string>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/platform/pulse/capture_volume.h"

namespace aurivox {

// The instance the library hands out: the capture device is a PulseAudio
// source named by its id ("*" for the default source); its volume is set on
// the sound server without blocking the caller.
class AudioAdjusterLinux : public AudioAutoVolumeAdjuster {
 public:
  AudioAdjusterLinux() = default;
  ~AudioAdjusterLinux() override = default;

  float get_volume_level(int which) override;
  void update_audio_input_volume(int volume) override;
  void update_audio_output_volume(int volume) override;
  void update_audio_output_mute(bool muted) override;

  bool is_device_type_headphone() override { return false; }
  void ApplyVolumeControlLevel(int level, unsigned ignored) override;
  void QueryCaptureDeviceAndVolumeRange() override {}
  float GetCaptureVolumeDB() override { return 0.0f; }
  void SetCaptureVolumeDB(float) override {}
  void SetCaptureVolume(int volume) override;
  void SetDefaultSpeakerMute() override {}
  int GetCaptureVolume() override;
  void SetCaptureDeviceId(void* uid) override;
  void GetCaptureDeviceId(void* out) override;

  // Forgets the selected source.
  void ClearCaptureDevice();
  PulseCaptureVolume& volume_writer() { return m_volume_writer; }

 protected:
  std::string m_capture_device_uid;
  // Whether a source is selected.
  bool m_capture_device = false;
  PulseCaptureVolume m_volume_writer;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_AUDIO_ADJUSTER_LINUX_H_

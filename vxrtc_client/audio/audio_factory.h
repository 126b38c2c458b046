// The engine's audio factory: owns the voice dump, the processing hub and
// the output renderer that every audio object of a meeting shares, lists
// the sound devices and chooses the output device.
#ifndef VXRTC_CLIENT_AUDIO_AUDIO_FACTORY_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_FACTORY_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vxrtc/api/audio_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/audio/audio_renderer.h"
#include "vxrtc_client/audio/device_lists.h"

namespace vx_utility {
class LogSink;
}

namespace vxrtc_client {

class AVFoundationAudioCapturer;
class AudioProcessing;
class EchoDump;
class PulseAudioDevices;

// The sound devices present, as the list builders take them; false when
// the sound server cannot be read.
bool ReadAudioDevices(PulseAudioDevices* server, std::vector<AudioDeviceRecord>* devices,
                      std::string* default_sink_name);

class AVFoundationAudioFactory : public vxrtc::AudioFactory, public IRenderStatusListener {
 public:
  explicit AVFoundationAudioFactory(RTCEventSink* eventSink);
  ~AVFoundationAudioFactory() override;
  AVFoundationAudioFactory(const AVFoundationAudioFactory&) = delete;
  AVFoundationAudioFactory& operator=(const AVFoundationAudioFactory&) = delete;

  bool GetAudioCapturerCount(uint32_t* count) override;
  bool GetAudioCapturerInfo(uint32_t index, char* friendly_name, char* unique_name, uint32_t* friendly_name_len,
                            uint32_t* unique_name_len) override;
  bool GetAudioSpeakerCount(uint32_t* count) override;
  bool GetAudioSpeakerInfo(uint32_t index, char* friendly_name, char* unique_name, uint32_t* friendly_name_len,
                           uint32_t* unique_name_len) override;
  bool CreateAudioCapturer(vxrtc::AudioCapturer** capturer) override;
  bool ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) override;
  bool CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) override;
  bool ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) override;
  bool CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder** recorder) override;
  bool ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder* recorder) override;
  bool SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t max_db, int32_t min_db) override;
  bool MuteAllSpeaker(bool is_mute) override;
  bool UpdateSystemVolume(int32_t percent) override;
  bool GetAudioPairDeviceCount(uint32_t* count) override;
  bool GetAudioPairDeviceInfo(uint32_t index, char* pair_device_name, uint32_t* name_len,
                              uint32_t* child_device_count) override;
  bool GetAudioPairDeviceChildInfo(uint32_t index, uint32_t child_index, char* child_friendly_name,
                                   char* child_unique_name, uint32_t* friendly_name_len, uint32_t* unique_name_len,
                                   bool* is_mic) override;
  bool SetSpeakerDevice(const char* unique_name) override;

  void StatusChanged(RenderStatus status) override;
  // The sink handed to every speaker created afterwards (not owned).
  void SetLogSink(void* sink);

  AVFoundationAudioRenderer* renderer() { return m_renderer; }

 private:
  bool CountDevices(bool output, uint32_t* count, const char* signature);
  // The shell thread's connection to the sound server, made again when
  // lost; null without a server.
  PulseAudioDevices* Server();

  RTCEventSink* m_eventSink;
  AVFoundationAudioRenderer* m_renderer = nullptr;
  // Capturers this factory made and has not destroyed yet.
  std::set<AVFoundationAudioCapturer*> m_capturers;
  AudioProcessing* m_hub = nullptr;
  EchoDump* m_echoDump = nullptr;
  std::vector<DeviceEntry> m_capturerList;
  std::vector<DeviceEntry> m_speakerList;
  std::vector<PairEntry> m_pairList;
  vx_utility::LogSink* m_speakerLogSink = nullptr;
  std::unique_ptr<PulseAudioDevices> m_server;
  std::recursive_mutex m_lock;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_FACTORY_H_

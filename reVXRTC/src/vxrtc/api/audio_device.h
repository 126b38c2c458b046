#ifndef VXRTC_API_AUDIO_DEVICE_H_
#define VXRTC_API_AUDIO_DEVICE_H_

#include <cstdint>

namespace vxrtc {

// The engine reaches microphones, speakers and the meeting-audio recorder
// only through these interfaces; the media device layer implements them.
// Both sides call by table position, so the declaration order is binding.

enum AudioCodecType : int32_t {
  kAudioCodecAAC = 0,
  kAudioCodecOpus = 1,
  kAudioCodecOthers = 2,
};

// Passed through the engine unchanged to the caller-facing observer.
enum AudioCapturerEventId : int32_t {
  AUDIO_CAPTURE_ERR_DEVICELOST = 0,
  AUDIO_CAPTURE_AEC_DELAY_CHANGED = 3,  // data1: int32 delay
  AUDIO_CAPTURE_OUTPUT_DEVICE_CHANGED = 6,
  AUDIO_CAPTURE_DEFAULT_INPUT_CHANGED = 7,  // data1: device name
};

enum AudioBackground : int32_t {
  kAudioBackgroundNone = 0,
  kAudioBackgroundPinkNoise = 1,
  kAudioBackgroundPoorConnection = 2,
};

enum AudioMixerRecorderSource : int32_t {
  kMixerSourceMicrophone = 1,
  kMixerSourceRemote = 2,
  kMixerSourceBoth = 3,
};

// Level of the audio-level header extension: 0 loudest .. 127 silence
// (-dBov); a received frame without one answers this value.
constexpr uint8_t kAudioLevelUnknown = 255;

class EncodedAudioFrame {
 public:
  virtual ~EncodedAudioFrame() = default;
  virtual uint32_t GetSampleRate() = 0;
  virtual uint32_t GetNumberOfChannels() = 0;
  virtual uint32_t GetFrameSize() = 0;
  virtual const uint8_t* GetFrameBuffer() = 0;
  virtual uint8_t GetVolume() = 0;
  virtual AudioCodecType GetCodecType() = 0;
  virtual int64_t GetTimestampMs() = 0;
};

// Frames are only borrowed for the duration of each call.
class AudioCapturerSink {
 public:
  virtual ~AudioCapturerSink() = default;
  virtual bool OnEncodedData(EncodedAudioFrame* frame) = 0;
  virtual bool OnVoiceDump(const uint8_t* data, uint32_t size) = 0;
  virtual void OnEvent(AudioCapturerEventId id, void* data1, void* data2) = 0;
};

class AudioCapturer {
 public:
  virtual ~AudioCapturer() = default;
  virtual bool Configure(const char* device_unique_name, AudioCodecType codec) = 0;
  virtual bool SetBitrate(uint32_t bits_per_second) = 0;
  virtual bool SetSink(AudioCapturerSink* sink) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool SetMicrophoneMute(bool mute) = 0;
  virtual bool IsMicrophoneMute() = 0;
  virtual bool ResetMicrophoneDsp() = 0;
  virtual bool RequestVoiceDump() = 0;
  virtual bool EnableHeadphoneDetection(bool enable) = 0;
  virtual bool EnableLoopbackAEC(bool enable) = 0;
  virtual bool EnableLoopbackMixing(bool enable) = 0;
  virtual bool EnableWebinarVoice(bool enable) = 0;
  virtual bool PlayDuetto() = 0;
  virtual bool DetectDuetto() = 0;
  virtual bool EnableDTX(bool enable) = 0;
  virtual bool Configure(const char* device_unique_name, AudioCodecType codec, bool dtx) = 0;
  virtual bool EnableCBR(bool enable) = 0;
  virtual bool Configure(const char* device_unique_name, AudioCodecType codec, bool dtx,
                         bool cbr) = 0;
  virtual bool EnableDeclick(bool enable) = 0;
};

class AudioSpeaker {
 public:
  virtual ~AudioSpeaker() = default;
  virtual bool Configure(const char* name, uint32_t stream_id) = 0;
  // May block up to one second while the device layer's buffer is full.
  virtual bool OnEncodedData(EncodedAudioFrame* frame) = 0;
  virtual bool SetSpeakerMute(bool mute) = 0;
  virtual bool IsSpeakerMute() = 0;
};

class AudioMixerRecorderSink {
 public:
  virtual ~AudioMixerRecorderSink() = default;
  virtual bool OnEncodedData(EncodedAudioFrame* frame) = 0;
};

class AudioMixerRecorder {
 public:
  virtual ~AudioMixerRecorder() = default;
  virtual bool Start(AudioCodecType codec, AudioMixerRecorderSource source,
                     AudioMixerRecorderSink* sink) = 0;
  virtual bool Stop() = 0;
  virtual bool GetAudioFormat(uint32_t* channel_count, uint32_t* sample_rate,
                              uint32_t* bits_per_sample) = 0;
  // How much later than it arrived the remote sound in the recording is
  // recorded, with the sender's capture as long as this side's, in
  // microseconds: a remote picture recorded when it arrives is to be placed
  // this much later to meet its sound.
  virtual int64_t GetRemoteSoundDelayUs() { return 0; }
};

// Every object made by a Create operation goes back to the matching Release
// operation of the same factory.
class AudioFactory {
 public:
  virtual ~AudioFactory() = default;
  virtual bool GetAudioCapturerCount(uint32_t* count) = 0;
  virtual bool GetAudioCapturerInfo(uint32_t index, char* friendly_name, char* unique_name,
                                    uint32_t* friendly_name_len, uint32_t* unique_name_len) = 0;
  virtual bool GetAudioSpeakerCount(uint32_t* count) = 0;
  virtual bool GetAudioSpeakerInfo(uint32_t index, char* friendly_name, char* unique_name,
                                   uint32_t* friendly_name_len, uint32_t* unique_name_len) = 0;
  virtual bool CreateAudioCapturer(AudioCapturer** capturer) = 0;
  virtual bool ReleaseAudioCapturer(AudioCapturer* capturer) = 0;
  virtual bool CreateAudioSpeaker(AudioSpeaker** speaker) = 0;
  virtual bool ReleaseAudioSpeaker(AudioSpeaker* speaker) = 0;
  virtual bool CreateAudioMixerRecorder(AudioMixerRecorder** recorder) = 0;
  virtual bool ReleaseAudioMixerRecorder(AudioMixerRecorder* recorder) = 0;
  virtual bool SetBackgroundAudio(AudioBackground kind, int32_t max_db, int32_t min_db) = 0;
  virtual bool MuteAllSpeaker(bool is_mute) = 0;
  virtual bool UpdateSystemVolume(int32_t percent) = 0;
  virtual bool GetAudioPairDeviceCount(uint32_t* count) = 0;
  virtual bool GetAudioPairDeviceInfo(uint32_t index, char* pair_device_name, uint32_t* name_len,
                                      uint32_t* child_device_count) = 0;
  virtual bool GetAudioPairDeviceChildInfo(uint32_t index, uint32_t child_index,
                                           char* child_friendly_name, char* child_unique_name,
                                           uint32_t* friendly_name_len, uint32_t* unique_name_len,
                                           bool* is_mic) = 0;
  virtual bool SetSpeakerDevice(const char* unique_name) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_AUDIO_DEVICE_H_

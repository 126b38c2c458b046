#ifndef VXRTC_MEDIA_AUDIO_AUDIO_LOCAL_TRACK_H_
#define VXRTC_MEDIA_AUDIO_AUDIO_LOCAL_TRACK_H_

#include <atomic>
#include <cstdint>

#include "vx_utility/Clock.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/media/audio/voice_activity_detector.h"
#include "vxrtc/media/local_track_event_observer.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

// Sends the local microphone: the capturer delivers Opus frames every 10 ms
// on its audio thread and the track hands them to the pacer with payload
// type 111. It has no thread of its own.
class AudioLocalTrack : public AudioCapturerSink {
 public:
  static constexpr uint8_t kPayloadType = 111;
  static constexpr uint32_t kTimestampStep = 480;
  static constexpr uint32_t kTinyFrameRun = 200;
  static constexpr unsigned int kQueueUpperBound = 100;
  static constexpr unsigned int kQueueDropCount = 50;
  static constexpr int64_t kDropLogPeriodMs = 1000;

  AudioLocalTrack() = default;
  ~AudioLocalTrack() override;
  AudioLocalTrack(const AudioLocalTrack&) = delete;
  AudioLocalTrack& operator=(const AudioLocalTrack&) = delete;

  bool Initialize(LocalTrackEventObserver* observer, AudioLocalTrackObserver* stats, AudioFactory* factory,
                  uint32_t ssrc);
  bool Finalize();
  bool SelectCapturer(const char* device_name, void* reserved, bool option1, bool option2);
  bool Mute(bool is_mute);
  bool StartStreaming(RTPPacedSender* pacer);
  bool ConfigureQuality(uint32_t bitrate);
  bool SetAudioUploadConfig(const bool& dtx, const bool& cbr);
  bool OnGenAnchorSignal();
  bool IsVoiceActive(bool keep);
  bool IsInitialized() const { return initialized_; }
  bool IsMuted() const { return muted_; }
  bool IsStreaming() const { return streaming_; }
  unsigned int GetSendingQueueUpperBound() const { return kQueueUpperBound; }

  bool ResetMicrophoneDsp();
  bool RequestVoiceDump();
  bool EnableHeadphoneDetection(bool enable);
  bool EnableLoopbackAEC(bool enable);
  bool EnableLoopbackMixing(bool enable);
  bool EnableWebinarVoice(bool enable);
  bool EnableDeclick(bool enable);
  bool PlayDuetto();
  bool DetectDuetto();

  // AudioCapturerSink
  bool OnEncodedData(EncodedAudioFrame* frame) override;
  bool OnVoiceDump(const uint8_t* data, uint32_t size) override;
  void OnEvent(AudioCapturerEventId id, void* data1, void* data2) override;

  // The anchor signal: 20 records of a 16-bit big-endian length and an Opus
  // packet.
  static const uint8_t kAnchorOpusData[440];

 private:
  bool CheckInitialized(const char* text = "Non-inited") const;
  template <typename Op>
  bool Forward(Op op, const char* failure);
  bool AdjustBitrate();
  bool SendAnchorSignal();
  bool SendAudioFrame(FrameType type, const uint8_t* data, uint32_t size, uint8_t level);

  std::atomic<bool> initialized_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> muted_{false};
  bool first_frame_ = false;
  std::atomic<bool> is_bitrate_changed_{false};
  std::atomic<bool> anchor_pending_{false};
  uint32_t ssrc_ = 0;
  uint32_t timestamp_ = 0;
  std::atomic<uint32_t> bitrate_{0};
  LocalTrackEventObserver* observer_ = nullptr;
  AudioLocalTrackObserver* stats_ = nullptr;
  AudioFactory* factory_ = nullptr;
  AudioCapturer* capturer_ = nullptr;
  RTPPacedSender* pacer_ = nullptr;
  VoiceActivityDetector voice_activity_detector_;
  SilentDetector silent_detector_;
  vx_utility::StopWatch log_watch_;
  std::atomic<uint8_t> voice_activity_mark_{0};
  uint32_t previous_size_ = 0;
  uint32_t tiny_frame_count_ = 0;
  bool started_ = false;
  uint32_t captured_count_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_AUDIO_AUDIO_LOCAL_TRACK_H_

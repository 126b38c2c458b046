#ifndef VXRTC_MEDIA_AUDIO_AUDIO_REMOTE_TRACK_H_
#define VXRTC_MEDIA_AUDIO_AUDIO_REMOTE_TRACK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "vxrtc/api/audio_device.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/stats/stats_observers.h"
#include "vx_utility/Clock.h"
#include "vx_utility/thread.h"

namespace vxrtc {

// Plays one remote audio stream: frames from the receiver are queued and
// handed one by one to a speaker on the "AudioRemoteTrack" thread. The
// queue is flushed on a discontinuity or past kFlushSize frames and thinned
// out while kThinningStart or more frames wait.
class AudioRemoteTrack : public RemoteTrack, public vx_utility::Runnable {
 public:
  static constexpr size_t kFlushSize = 500;
  static constexpr size_t kThinningStart = 20;
  static constexpr size_t kFastThinningStart = 50;
  static constexpr int64_t kQueueLogPeriodMs = 1000;

  AudioRemoteTrack() = default;
  ~AudioRemoteTrack() override;
  AudioRemoteTrack(const AudioRemoteTrack&) = delete;
  AudioRemoteTrack& operator=(const AudioRemoteTrack&) = delete;

  bool Initailize(AudioFactory* factory, AudioRemoteTrackObserver* observer, uint32_t ssrc, uint8_t payload_type);
  bool Finalize();
  bool SelectSpeaker(const char* name);
  bool IsInitialized() const { return initialized_; }
  // True once after any played frame carried the voice-activity flag.
  bool IsVoiceActive();
  // The thinning period for `n` waiting frames (0: no thinning).
  static uint32_t GetDropPerNum(uint32_t n);

  // RemoteTrack
  bool OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) override;
  bool OnAudioFrame(std::unique_ptr<RtpAudioFrame> frame) override;
  bool IsAudio() override { return true; }
  uint32_t GetSsrc() override { return ssrc_; }
  bool IsValidPayloadType(uint8_t payload_type) override { return payload_type == payload_type_; }
  bool OnUserChanged() override { return true; }
  bool EnableTrack(bool enable) override;

  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override;
  bool IsStopThread() const { return stop_; }

 private:
  void WakeLocked();

  std::atomic<bool> initialized_{false};
  uint32_t ssrc_ = 0;
  uint8_t payload_type_ = 0;
  AudioFactory* factory_ = nullptr;
  AudioRemoteTrackObserver* observer_ = nullptr;
  AudioSpeaker* speaker_ = nullptr;
  vx_utility::Thread thread_;
  std::mutex queue_mutex_;
  // A frame appended after the playout thread found the queue empty sets
  // wake_pending_, so the thread never sleeps on a waiting frame.
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool wake_pending_ = false;
  std::atomic<bool> stop_{false};
  std::deque<std::unique_ptr<RtpAudioFrame>> frame_queue_;
  bool enabled_ = false;
  bool first_frame_received_ = false;
  bool first_frame_played_ = false;
  vx_utility::StopWatch frame_interval_watch_;
  bool voice_latch_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_AUDIO_AUDIO_REMOTE_TRACK_H_

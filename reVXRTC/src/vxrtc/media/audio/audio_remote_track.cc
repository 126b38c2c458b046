#include "vxrtc/media/audio/audio_remote_track.h"

#include "vx_utility/logging.h"

namespace vxrtc {

AudioRemoteTrack::~AudioRemoteTrack() { Finalize(); }

bool AudioRemoteTrack::Initailize(AudioFactory* factory, AudioRemoteTrackObserver* observer, uint32_t ssrc,
                                  uint8_t payload_type) {
  Finalize();
  if (factory == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  factory_ = factory;
  observer_ = observer;
  ssrc_ = ssrc;
  payload_type_ = payload_type;
  if (!SelectSpeaker("")) {
    VX_LOG(LS_ERROR) << "failed in SelectSpeaker";
    return false;
  }
  thread_.SetName("AudioRemoteTrack");
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  initialized_ = true;
  return true;
}

bool AudioRemoteTrack::SelectSpeaker(const char* name) {
  if (speaker_ == nullptr) {
    if (!factory_ || !factory_->CreateAudioSpeaker(&speaker_) || speaker_ == nullptr) {
      speaker_ = nullptr;
      VX_LOG(LS_ERROR) << "failed in factory_->CreateAudioSpeaker";
      return false;
    }
  }
  if (!speaker_->Configure(name, ssrc_ - kRemoteAudioSsrcBase)) {
    VX_LOG(LS_ERROR) << "failed in speaker_->Configure";
    return false;
  }
  return true;
}

bool AudioRemoteTrack::Finalize() {
  initialized_ = false;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    WakeLocked();
  }
  thread_.Stop();
  if (speaker_ && factory_) factory_->ReleaseAudioSpeaker(speaker_);
  speaker_ = nullptr;
  stop_ = false;
  ssrc_ = 0;
  payload_type_ = 0;
  factory_ = nullptr;
  observer_ = nullptr;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  frame_queue_.clear();
  enabled_ = false;
  first_frame_received_ = false;
  first_frame_played_ = false;
  voice_latch_ = false;
  return true;
}

void AudioRemoteTrack::WakeLocked() {
  wake_pending_ = true;
  wake_.notify_all();
}

void AudioRemoteTrack::Stop() {
  stop_ = true;
  std::lock_guard<std::mutex> lock(wake_mutex_);
  WakeLocked();
}

bool AudioRemoteTrack::EnableTrack(bool enable) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (enable == enabled_) return true;
  if (enable) first_frame_received_ = false;
  enabled_ = enable;
  return true;
}

bool AudioRemoteTrack::IsVoiceActive() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  const bool active = voice_latch_;
  voice_latch_ = false;
  return active;
}

uint32_t AudioRemoteTrack::GetDropPerNum(uint32_t n) {
  if (n < kThinningStart) return 0;
  if (n < kFastThinningStart) return 10;
  return 5;
}

bool AudioRemoteTrack::OnVideoFrame(std::unique_ptr<RtpVideoFrame> /*frame*/) {
  VX_LOG(LS_ERROR) << (initialized_ ? "unexpected call ..." : "non-init");
  return false;
}

bool AudioRemoteTrack::OnAudioFrame(std::unique_ptr<RtpAudioFrame> frame) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-init";
    return false;
  }
  if (!frame) return false;
  const int64_t elapsed = frame_interval_watch_.TimeInMilliseconds();
  int64_t interval = 0;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!first_frame_received_) {
      first_frame_received_ = true;
      first_frame_played_ = false;
      VX_LOG(LS_INFO) << "remote audio track, ssrc = " << ssrc_ << ", receive first frame";
    } else {
      interval = elapsed;
    }
  }
  frame_interval_watch_.Restart();
  if (observer_) observer_->OnRecvAudioFrame(ssrc_, frame->GetFrameSize(), frame->IsVoiceActive(), interval);

  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    const char* flush_reason = nullptr;
    if (frame->IsDiscontinuity()) {
      flush_reason = "this frame is discontinuity frame, flush the queue";
    } else if (frame_queue_.size() > kFlushSize) {
      flush_reason = "the audio frame queue is too full, flush the queue";
    }
    if (flush_reason) {
      VX_LOG(LS_WARNING_FORCED) << flush_reason << ", queue size = " << frame_queue_.size();
      frame_queue_.clear();
      if (observer_) observer_->OnDropRecvedAudioFrame(ssrc_);
    }
    frame_queue_.push_back(std::move(frame));
    std::lock_guard<std::mutex> wake(wake_mutex_);
    wake_pending_ = true;
  }
  // Outside both locks, so the woken thread does not at once block on them.
  wake_.notify_all();
  return true;
}

void AudioRemoteTrack::Run(vx_utility::Thread* /*thread*/) {
  vx_utility::StopWatch log_watch;
  uint32_t taken = 0;
  size_t left = 0;
  while (!stop_) {
    std::unique_ptr<RtpAudioFrame> frame;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!frame_queue_.empty()) {
        frame = std::move(frame_queue_.front());
        frame_queue_.pop_front();
        ++taken;
        left = frame_queue_.size();
      }
    }
    if (log_watch.TimeInMilliseconds() > kQueueLogPeriodMs) {
      if (left > kThinningStart) {
        VX_LOG(LS_WARNING_FORCED) << "remote audio track, ssrc = " << ssrc_ << ", frame_queue_size = " << left;
      }
      log_watch.Restart();
    }
    if (frame) {
      const uint32_t period = GetDropPerNum(static_cast<uint32_t>(left));
      if (period != 0 && taken % period == 0) {
        VX_LOG(LS_SCOPE_DETAIL) << "drop audio frame because there is too many frame in the queue"
                                << ", queue size = " << left;
        if (observer_) observer_->OnDropRecvedAudioFrame(ssrc_);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        voice_latch_ = voice_latch_ || frame->IsVoiceActive();
      }
      if (!speaker_->OnEncodedData(frame.get())) VX_LOG(LS_WARNING) << "failed in speaker_->OnEncodedData";
      bool first_played = false;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        first_played = !first_frame_played_;
        first_frame_played_ = true;
      }
      if (first_played) VX_LOG(LS_INFO) << "remote audio track, ssrc = " << ssrc_ << ", play first frame";
      if (observer_) observer_->OnPlayAudioFrame(ssrc_, frame->GetFrameSize());
      continue;
    }
    std::unique_lock<std::mutex> wake(wake_mutex_);
    if (!initialized_) {
      wake.unlock();
      vx_utility::Thread::Sleep(1);
      continue;
    }
    wake_.wait(wake, [this] { return wake_pending_ || stop_; });
    wake_pending_ = false;
  }
}

}  // namespace vxrtc

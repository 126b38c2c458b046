#include "vxrtc/media/audio/audio_local_track.h"

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"

namespace vxrtc {

AudioLocalTrack::~AudioLocalTrack() { Finalize(); }

bool AudioLocalTrack::CheckInitialized(const char* text) const {
  if (!initialized_) VX_LOG(LS_ERROR) << text;
  return initialized_;
}

bool AudioLocalTrack::Initialize(LocalTrackEventObserver* observer, AudioLocalTrackObserver* stats,
                                 AudioFactory* factory, uint32_t ssrc) {
  Finalize();
  observer_ = observer;
  stats_ = stats;
  factory_ = factory;
  ssrc_ = ssrc;
  if (!voice_activity_detector_.Initialize()) {
    VX_LOG(LS_ERROR) << "failed in voice_activity_detector_->Initialize";
    return false;
  }
  if (!silent_detector_.Initialize()) {
    VX_LOG(LS_ERROR) << "failed in silent_detector_.Initialize";
    return false;
  }
  initialized_ = true;
  return true;
}

bool AudioLocalTrack::Finalize() {
  initialized_ = false;
  if (capturer_ != nullptr && factory_ != nullptr) factory_->ReleaseAudioCapturer(capturer_);
  capturer_ = nullptr;
  streaming_ = false;
  muted_ = false;
  first_frame_ = false;
  is_bitrate_changed_ = false;
  anchor_pending_ = false;
  started_ = false;
  observer_ = nullptr;
  stats_ = nullptr;
  factory_ = nullptr;
  pacer_ = nullptr;
  ssrc_ = 0;
  timestamp_ = 0;
  bitrate_ = 0;
  voice_activity_detector_.Finalize();
  silent_detector_.Finalize();
  captured_count_ = 0;
  voice_activity_mark_ = 0;
  previous_size_ = 0;
  tiny_frame_count_ = 0;
  log_watch_.Stop();
  return true;
}

bool AudioLocalTrack::SelectCapturer(const char* device_name, void* /*reserved*/, bool option1, bool option2) {
  if (!CheckInitialized()) return false;
  if (capturer_ != nullptr) {
    if (!capturer_->Configure(device_name, kAudioCodecOpus, option1, option2)) {
      VX_LOG(LS_ERROR) << "failed in capturer_->Configure";
      return false;
    }
    return true;
  }
  if (factory_ == nullptr || !factory_->CreateAudioCapturer(&capturer_) || capturer_ == nullptr) {
    capturer_ = nullptr;
    VX_LOG(LS_ERROR) << "failed in factory_->CreateAudioCapturer";
    return false;
  }
  if (!capturer_->SetSink(this)) {
    VX_LOG(LS_ERROR) << "failed in capturer_->SetSink";
    return false;
  }
  if (!capturer_->Configure(device_name, kAudioCodecOpus, option1, option2)) {
    VX_LOG(LS_ERROR) << "failed in capturer_->Configure";
    return false;
  }
  if (!capturer_->Start()) {
    VX_LOG(LS_ERROR) << "failed in capturer_->Start";
    return false;
  }
  tiny_frame_count_ = 0;
  return true;
}

bool AudioLocalTrack::Mute(bool is_mute) {
  if (!CheckInitialized()) return false;
  VX_LOGF(LS_INFO, "Mute is_mute = %u", static_cast<unsigned>(is_mute));
  muted_ = is_mute;
  return true;
}

bool AudioLocalTrack::StartStreaming(RTPPacedSender* pacer) {
  if (!CheckInitialized()) return false;
  if (pacer == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  pacer_ = pacer;
  if (!pacer_->RegisterSendingInfo(ssrc_, true, RTPPacedSender::kHighPriority)) {
    VX_LOG(LS_ERROR) << "failed in sender_->RegisterSendingInfo";
    return false;
  }
  streaming_ = true;
  return true;
}

bool AudioLocalTrack::ConfigureQuality(uint32_t bitrate) {
  if (!CheckInitialized()) return false;
  if (capturer_ == nullptr || bitrate == bitrate_) return true;
  VX_LOGF(LS_INFO, "bitrate = %u", bitrate);
  bitrate_ = bitrate;
  is_bitrate_changed_ = true;
  return true;
}

bool AudioLocalTrack::SetAudioUploadConfig(const bool& dtx, const bool& cbr) {
  if (!CheckInitialized()) return false;
  if (capturer_ == nullptr) {
    VX_LOG(LS_ERROR) << "no capturer_";
    return false;
  }
  if (!capturer_->EnableCBR(cbr)) {
    VX_LOG(LS_ERROR) << "failed in capturer_->EnableCBR";
    return false;
  }
  if (!capturer_->EnableDTX(dtx)) {
    VX_LOG(LS_ERROR) << "failed in capturer_->EnableDTX";
    return false;
  }
  return true;
}

bool AudioLocalTrack::OnGenAnchorSignal() {
  if (!CheckInitialized()) return false;
  anchor_pending_ = true;
  return true;
}

bool AudioLocalTrack::IsVoiceActive(bool keep) {
  if (!CheckInitialized("non-inited")) return false;
  const bool active = voice_activity_detector_.IsVoiceActive();
  if (!keep) voice_activity_mark_ = active ? 1 : 0;
  return active;
}

template <typename Op>
bool AudioLocalTrack::Forward(Op op, const char* failure) {
  if (!CheckInitialized()) return false;
  if (capturer_ == nullptr) {
    VX_LOG(LS_ERROR) << "no capturer_";
    return false;
  }
  if (!op(capturer_)) {
    VX_LOG(LS_ERROR) << failure;
    return false;
  }
  return true;
}

bool AudioLocalTrack::ResetMicrophoneDsp() {
  return Forward([](AudioCapturer* c) { return c->ResetMicrophoneDsp(); }, "failed in capturer_->ResetMicrophoneDsp");
}
bool AudioLocalTrack::RequestVoiceDump() {
  return Forward([](AudioCapturer* c) { return c->RequestVoiceDump(); }, "failed in capturer_->RequestVoiceDump");
}
bool AudioLocalTrack::EnableHeadphoneDetection(bool enable) {
  return Forward([enable](AudioCapturer* c) { return c->EnableHeadphoneDetection(enable); },
                 "failed in capturer_->EnableHeadphoneDetection");
}
bool AudioLocalTrack::EnableLoopbackAEC(bool enable) {
  return Forward([enable](AudioCapturer* c) { return c->EnableLoopbackAEC(enable); },
                 "failed in capturer_->EnableLoopbackAEC");
}
bool AudioLocalTrack::EnableLoopbackMixing(bool enable) {
  return Forward([enable](AudioCapturer* c) { return c->EnableLoopbackMixing(enable); },
                 "failed in capturer_->EnableLoopbackMixing");
}
bool AudioLocalTrack::EnableWebinarVoice(bool enable) {
  return Forward([enable](AudioCapturer* c) { return c->EnableWebinarVoice(enable); },
                 "failed in capturer_->EnableWebinarVoice");
}
bool AudioLocalTrack::EnableDeclick(bool enable) {
  return Forward([enable](AudioCapturer* c) { return c->EnableDeclick(enable); },
                 "failed in capturer_->EnableDeclcik");
}
bool AudioLocalTrack::PlayDuetto() {
  return Forward([](AudioCapturer* c) { return c->PlayDuetto(); }, "failed in capturer_->PlayDuetto");
}
bool AudioLocalTrack::DetectDuetto() {
  return Forward([](AudioCapturer* c) { return c->DetectDuetto(); }, "failed in capturer_->DetectDuetto");
}

bool AudioLocalTrack::OnEncodedData(EncodedAudioFrame* frame) {
  if (!CheckInitialized("non-inited")) return false;
  if (frame == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (!first_frame_) {
    first_frame_ = true;
    log_watch_.Restart();
  }
  const uint32_t size = frame->GetFrameSize();
  const uint8_t level = frame->GetVolume();
  if (stats_) stats_->OnCaptureAudioFrame(ssrc_, size);
  voice_activity_detector_.DetermineVoiceActivity(level, ssrc_);
  silent_detector_.DetermineSilent(level);

  // A long run of 1-byte (DTX) frames goes out as dummy frames, which the
  // pacer may leave unsent.
  bool dummy = false;
  if (size == 1 || previous_size_ == 1) {
    if (tiny_frame_count_ > kTinyFrameRun) {
      dummy = true;
    } else {
      ++tiny_frame_count_;
    }
  } else {
    tiny_frame_count_ = 0;
  }
  previous_size_ = size;

  if (started_) ++captured_count_;

  if (!streaming_ || pacer_ == nullptr || !pacer_->IsConnectionReady()) {
    if (stats_) stats_->OnDropCapturedAudioFrame(ssrc_);
    return true;
  }
  if (muted_) {
    anchor_pending_ = false;
    if (stats_) stats_->OnMuteCapturedAudioFrame(ssrc_);
    return true;
  }
  if (!AdjustBitrate()) VX_LOG(LS_WARNING) << "failed in AdjustBitrate";

  unsigned int queue_size = 0;
  uint64_t pushed = 0;
  uint64_t popped = 0;
  pacer_->SendingQueueSizeStatistics(ssrc_, queue_size, pushed, popped);
  if (stats_) stats_->OnTraceAudioQSize(ssrc_, queue_size);
  if (queue_size > kQueueUpperBound) {
    if (log_watch_.TimeInMilliseconds() > kDropLogPeriodMs) {
      VX_LOG(LS_INFO) << "drop audio sending queue data, queue size = " << queue_size;
      log_watch_.Restart();
    }
    if (stats_) stats_->OnDropCapturedAudioFrame(ssrc_);
    pacer_->PopSsrc(ssrc_, kQueueDropCount);
  }

  if (anchor_pending_) {
    if (!SendAnchorSignal()) VX_LOG(LS_WARNING) << "failed in SendAnchorSignal";
    anchor_pending_ = false;
  }

  started_ = true;
  timestamp_ = kTimestampStep * captured_count_;
  const bool speaking = silent_detector_.IsSpeaking();
  if (!SendAudioFrame(dummy ? kAudioFrameCN : kAudioFrameSpeech, frame->GetFrameBuffer(), size, level)) {
    VX_LOG(LS_ERROR) << "failed in SendAudioFrame";
    return false;
  }
  if (dummy && stats_) stats_->OnSendAudioDummyFrame(ssrc_);
  if (!speaking && stats_) stats_->OnSilentCapturedAudioFrame(ssrc_);
  if (stats_) stats_->OnSendAudioFrame(ssrc_, size);
  return true;
}

bool AudioLocalTrack::AdjustBitrate() {
  if (!is_bitrate_changed_) return true;
  const uint32_t bitrate = bitrate_;
  VX_LOG(LS_INFO) << "is_bitrate_changed_" << "new bitrate = " << bitrate;
  if (capturer_ == nullptr || !capturer_->SetBitrate(bitrate)) {
    VX_LOG(LS_WARNING) << "failed in capturer_->SetBitrate";
    return false;
  }
  is_bitrate_changed_ = false;
  return true;
}

bool AudioLocalTrack::SendAudioFrame(FrameType type, const uint8_t* data, uint32_t size, uint8_t level) {
  RTPTypeHeader header;
  header.Audio.audioLevel = level;
  header.Audio.voiceActivity = voice_activity_mark_ != 0;
  if (!pacer_->SendingOutgoingData(ssrc_, type, kPayloadType, timestamp_, 0, data, size, nullptr, &header)) {
    VX_LOG(LS_WARNING) << "failed in sender_->SendingOutgoingData";
    return false;
  }
  return true;
}

bool AudioLocalTrack::SendAnchorSignal() {
  VX_LOG(LS_INFO) << "send anchor signal";
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(kAnchorOpusData), sizeof kAnchorOpusData);
  while (reader.Length() > 0) {
    uint16_t frame_size = 0;
    if (!reader.ReadUInt16(&frame_size)) {
      VX_LOG(LS_WARNING) << "failed to get frame_size for opus frame";
      return false;
    }
    if (reader.Length() < frame_size) {
      VX_LOG(LS_WARNING) << "failed to get opus frame, frame_size = " << frame_size;
      return false;
    }
    const uint8_t* packet = reinterpret_cast<const uint8_t*>(reader.Data());
    if (!SendAudioFrame(kAudioFrameSpeech, packet, frame_size, 0)) return false;
    reader.Consume(frame_size);
  }
  return true;
}

bool AudioLocalTrack::OnVoiceDump(const uint8_t* data, uint32_t size) {
  if (!CheckInitialized("non-inited")) return false;
  VX_LOG(LS_INFO) << "IN";
  if (observer_) observer_->OnEvent(LocalTrackEventObserver::kVoiceDump, const_cast<uint8_t*>(data), &size);
  VX_LOG(LS_INFO) << "out";
  return true;
}

void AudioLocalTrack::OnEvent(AudioCapturerEventId id, void* data1, void* data2) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return;
  }
  VX_LOGF(LS_INFO, "event id = %d", static_cast<int>(id));
  if (observer_) observer_->OnAudioCapturerEvent(id, data1, data2);
}

}  // namespace vxrtc

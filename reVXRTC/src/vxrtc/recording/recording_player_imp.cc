#include "vxrtc/recording/recording_player_imp.h"

#include <string>

#include "vx_utility/logging.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"

namespace vxrtc {

namespace {

// This client's own streams, so a capture's sent packets play back too.
constexpr uint32_t kLocalWebcamSsrc = 20000000u;
constexpr uint32_t kLocalDesktopSsrc = 20000001u;
constexpr uint32_t kLocalMicrophoneSsrc = 20000002u;
constexpr int64_t kStatsPeriodMs = 5000;

}  // namespace

RecordingPlayerImp::RecordingPlayerImp() = default;

RecordingPlayerImp::~RecordingPlayerImp() { FinalizePlayer(); }

bool RecordingPlayerImp::InitializePlayer(void* video_factory, void* audio_factory,
                                          RecordingPlayerObserver* observer) {
  VX_LOG(LS_INFO) << "In";
  if (!video_factory || !audio_factory) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (initialized_) {
    VX_LOG(LS_ERROR) << "already inited";
    return false;
  }
  observer_ = observer;
  video_factory_ = static_cast<VideoFactory*>(video_factory);
  audio_factory_ = static_cast<AudioFactory*>(audio_factory);
  if (!stats_center_.Initialize(this)) {
    VX_LOG(LS_ERROR) << "failed in stats_center_.Initialize";
    return false;
  }
  if (!stats_center_.SetUpdateDuration(kStatsPeriodMs)) {
    VX_LOG(LS_ERROR) << "failed in stats_center_.SetUpdateDuration";
    return false;
  }
  if (!rtp_receiver_.Initialize(&stats_center_, this)) {
    VX_LOG(LS_ERROR) << "failed in rtp_receiver_.Initialize";
    return false;
  }
  initialized_ = true;
  VX_LOG(LS_INFO) << "Out";
  return true;
}

bool RecordingPlayerImp::FinalizePlayer() {
  VX_LOG(LS_INFO) << "In";
  initialized_ = false;
  // The reading thread feeds the receiver and its tracks: it stops first.
  file_source_.Finalize();
  rtp_receiver_.Finalize();
  for (auto& track : video_remote_tracks_) track->Finalize();
  for (auto& track : audio_remote_tracks_) track->Finalize();
  webcam_enabled_ = false;
  desktop_enabled_ = false;
  microphone_enabled_ = false;
  local_webcam_track_.Finalize();
  local_desktop_track_.Finalize();
  local_microphone_track_.Finalize();
  stats_center_.Finalize();
  return true;
}

bool RecordingPlayerImp::SetRecordingFolder(const char* folder) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  const std::string path = folder ? folder : "";
  VX_LOGF(LS_INFO, "recording_folder_path = %s", path.c_str());
  if (!file_source_.Initialze(this, &stats_center_, &rtp_receiver_, this, path)) {
    VX_LOG(LS_ERROR) << "failed in file_source_.Initialze";
    return false;
  }
  return true;
}

bool RecordingPlayerImp::SetMaximumMediaChannel(uint32_t video_channel_num, uint32_t audio_channel_num) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  VX_LOGF(LS_INFO, "video_channel_num = %u, audio_channel_num = %u", video_channel_num, audio_channel_num);
  while (audio_remote_tracks_.size() < audio_channel_num) {
    const uint32_t index = static_cast<uint32_t>(audio_remote_tracks_.size());
    audio_remote_tracks_.emplace_back(new AudioRemoteTrack());
    AudioRemoteTrack* track = audio_remote_tracks_.back().get();
    if (!track->Initailize(audio_factory_, &stats_center_, kRemoteAudioSsrcBase + index, kAudioPayloadType)) {
      VX_LOG(LS_ERROR) << "failed in audio_remote_tracks_.back().Initailize";
      return false;
    }
    if (!rtp_receiver_.RegisterRemoteTrack(track)) {
      VX_LOGF(LS_ERROR, "failed in rtp_receiver_.RegisterRemoteTrack for audio_track %u", index);
      return false;
    }
  }
  while (video_remote_tracks_.size() < video_channel_num) {
    const uint32_t index = static_cast<uint32_t>(video_remote_tracks_.size());
    video_remote_tracks_.emplace_back(new VideoRemoteTrack());
    VideoRemoteTrack* track = video_remote_tracks_.back().get();
    if (!track->Initailize(video_factory_, kRemoteVideoSsrcBase + index, &stats_center_, &dummy_speaker_recorder_,
                           kVideoPayloadType)) {
      VX_LOGF(LS_WARNING, "failed in video_remote_tracks_.back().Initailize for %u", index);
      track->Finalize();
      video_remote_tracks_.pop_back();
      break;
    }
    if (!rtp_receiver_.RegisterRemoteTrack(track)) {
      VX_LOGF(LS_ERROR, "failed in rtp_receiver_.RegisterRemoteTrack for video_track %u", index);
      return false;
    }
  }
  VX_LOG(LS_INFO) << "out";
  return true;
}

bool RecordingPlayerImp::EnableLocalVideoChannel(bool* enabled, VideoRemoteTrack* track, uint32_t ssrc,
                                                 const char* name) {
  if (!track->Initailize(video_factory_, ssrc, &stats_center_, &dummy_speaker_recorder_, kVideoPayloadType)) {
    VX_LOGF(LS_ERROR, "failed in %s.Initailize", name);
    return false;
  }
  if (!rtp_receiver_.RegisterRemoteTrack(track)) {
    VX_LOGF(LS_ERROR, "failed in rtp_receiver_.RegisterRemoteTrack for %s", name);
    return false;
  }
  *enabled = true;
  return true;
}

bool RecordingPlayerImp::EnableLocalWebcamChannel(bool enable) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!enable || webcam_enabled_) return true;
  return EnableLocalVideoChannel(&webcam_enabled_, &local_webcam_track_, kLocalWebcamSsrc, "local_webcam_track_");
}

bool RecordingPlayerImp::EnableLocalDesktopChannel(bool enable) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!enable || desktop_enabled_) return true;
  return EnableLocalVideoChannel(&desktop_enabled_, &local_desktop_track_, kLocalDesktopSsrc,
                                 "local_desktop_track_");
}

bool RecordingPlayerImp::EnableLocalMicrophoneChannel(bool enable) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!enable || microphone_enabled_) return true;
  if (!local_microphone_track_.Initailize(audio_factory_, &stats_center_, kLocalMicrophoneSsrc,
                                          kAudioPayloadType)) {
    VX_LOG(LS_ERROR) << "failed in local_microphone_track_.Initailize";
    return false;
  }
  if (!rtp_receiver_.RegisterRemoteTrack(&local_microphone_track_)) {
    VX_LOG(LS_ERROR) << "failed in rtp_receiver_.RegisterRemoteTrack for local_microphone_track_";
    return false;
  }
  microphone_enabled_ = true;
  return true;
}

bool RecordingPlayerImp::Play() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!file_source_.StartReadingAsync()) {
    VX_LOG(LS_ERROR) << "failed in file_source_.StartReadingAsync";
    return false;
  }
  return true;
}

bool RecordingPlayerImp::Pause() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!file_source_.PauseReadingAsync()) {
    VX_LOG(LS_ERROR) << "failed in file_source_.PauseReadingAsync";
    return false;
  }
  return true;
}

bool RecordingPlayerImp::Stop() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  if (!file_source_.StopReadingAsync()) {
    VX_LOG(LS_ERROR) << "failed in file_source_.StopReadingAsync";
    return false;
  }
  return true;
}

bool RecordingPlayerImp::NotSupported() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non inited";
    return false;
  }
  VX_LOG(LS_WARNING) << "to do";
  return false;
}

bool RecordingPlayerImp::Seek(int64_t) { return NotSupported(); }
bool RecordingPlayerImp::GetDuration(int64_t*) { return NotSupported(); }
bool RecordingPlayerImp::GetCurrentClock(int64_t*) { return NotSupported(); }
bool RecordingPlayerImp::EnableLoop(bool) { return NotSupported(); }

void RecordingPlayerImp::OnUpdateStatiscsInfo(const Json::Value*) {}

bool RecordingPlayerImp::OnSctpData(const uint8_t*, uint32_t, int) {
  VX_LOG(LS_WARNING) << "to do";
  return true;
}

void RecordingPlayerImp::OnStateChange(RecordingFileSourceState state) {
  VX_LOG(LS_INFO) << "state = " << static_cast<uint32_t>(state);
}

void RecordingPlayerImp::OnEvent(RecordingFileSourcEventId event_id) {
  VX_LOG(LS_INFO) << "event_id = " << static_cast<uint32_t>(event_id);
}

bool RecordingPlayerImp::OnRecvRtpAudioPacket() { return true; }
bool RecordingPlayerImp::OnRecvRtpVideoPacket() { return true; }

bool CreateRecordingPlayerImp(RecordingPlayer** player) {
  if (!player) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *player = new RecordingPlayerImp();
  return true;
}

bool ReleaseRecordingPlayerImp(RecordingPlayer* player) {
  VX_LOG(LS_INFO) << "In";
  if (!player) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  delete player;
  return true;
}

}  // namespace vxrtc

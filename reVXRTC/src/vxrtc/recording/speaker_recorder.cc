/*
 * Records the picture of one current speaker and the audio mix into a set of video, audio, index
 * and description files. The public calls check that the recorder is initialized, copy what they
 * are given and post a task; the Process methods run as those tasks, so channel choice and file
 * writes follow the order of the queue. Picture and sound bytes go to their own file first, then
 * an index entry says where they lie and when they were taken. Initialize must succeed before
 * anything else is accepted, and frames are dropped until a posted start has run. A failed write
 * tells the observer and ends the recording.
 */
#include "vxrtc/recording/speaker_recorder.h"

#include <limits>
#include <utility>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

// The device layer encodes the mix as AAC whatever codec it is asked for;
// 2 is the value it expects from the recorder.
constexpr AudioCodecType kMixerRecorderCodec = kAudioCodecOthers;

// Older capture times than this are not taken for one: a frame stamped on
// another clock.
constexpr int64_t kMaxCaptureAgeUs = 1000000;

// Any other type, including the 0 of an audio-only channel, is not video: such entries stay out of
// the channel maps and no picture is written for them.
bool IsVideoType(uint32_t type) { return type == kMediaTypeCameraVideo || type == kMediaTypeDesktopVideo; }

}  // namespace

// The posted tasks capture this, so Finalize has to wait for them before the members go away.
SpeakerRecorder::~SpeakerRecorder() { Finalize(); }

// Record times count in microseconds from the last successful Initialize, not from the start of a
// recording. With the clock at 5,000,000 then and 5,250,000 now, the result is 250,000.
int64_t SpeakerRecorder::Now() const {
  return vx_utility::MonotonicTimeInMicroseconds() - stop_watch_start_us_.load(std::memory_order_acquire);
}

// The result is what PushTask reports about queuing; a failure inside the work does not reach the
// caller through it.
bool SpeakerRecorder::Post(std::function<bool()> work) {
  vx_utility::Task task(0, std::move(work));
  return task_handler_.PushTask(task);
}

// An empty path returns true but leaves the recorder uninitialized, so later starts, updates and
// frames return false. No record file is created here; that waits for the first start.
bool SpeakerRecorder::Initialize(const std::string& path, AudioFactory* factory,
                                 SpeakerRecorderObserver* observer) {
  // Drops the earlier set-up first: the old mixer recorder has to go back to the factory that made
  // it before audio_factory_ is overwritten.
  Finalize();
  if (path.empty()) {
    VX_LOG(LS_INFO) << "No recording path is set.";
    return true;
  }
  audio_factory_ = factory;
  observer_ = observer;
  if (audio_factory_ == nullptr || !audio_factory_->CreateAudioMixerRecorder(&mixer_recorder_) ||
      mixer_recorder_ == nullptr) {
    mixer_recorder_ = nullptr;
    VX_LOG(LS_ERROR) << "failed in audio_factory_->CreateAudioMixerRecorder";
    return false;
  }
  record_path_ = path;
  task_handler_.SetBatchDelay(kTaskBatchDelayMs);
  // When this fails the mixer recorder is still held; the next Finalize, called by Initialize or
  // the destructor, gives it back.
  if (!task_handler_.Initialize(nullptr, kTaskPollMs)) {
    VX_LOG(LS_ERROR) << "failed in task_handler_.Initialize";
    return false;
  }
  // Stored before is_initialized_ is set, because calls let in by that flag read this start time
  // through Now().
  stop_watch_start_us_.store(vx_utility::MonotonicTimeInMicroseconds(), std::memory_order_release);
  is_initialized_ = true;
  VX_LOG(LS_INFO) << " success";
  return true;
}

// Runs at each start but creates files only once, so several recordings between Initialize and
// Finalize share one set, told apart by their start and stop records. After a failure the flag
// stays false and the next start creates the files anew.
bool SpeakerRecorder::CreateRecordSet() {
  if (record_set_created_) return true;
  if (!CreateRecordFile(record_path_)) {
    VX_LOG(LS_ERROR) << "failed in CreateRecordFile";
    return false;
  }
  if (!desc_writer_.Initialize(SpeakerRecordFilePath(record_path_, kSpeakerRecordDescExtension))) {
    VX_LOG(LS_ERROR) << "failed in desc_writer_.Initialize";
    return false;
  }
  record_set_created_ = true;
  return true;
}

// Files opened before a failure stay in their members until another attempt replaces them or
// Finalize closes them.
bool SpeakerRecorder::CreateRecordFile(const std::string& path) {
  video_file_ = vx_utility::File::Create(SpeakerRecordFilePath(path, kSpeakerRecordVideoExtension));
  if (!video_file_.IsOpen()) {
    VX_LOG(LS_ERROR) << "failed to open video file";
    return false;
  }
  audio_file_ = vx_utility::File::Create(SpeakerRecordFilePath(path, kSpeakerRecordAudioExtension));
  if (!audio_file_.IsOpen()) {
    VX_LOG(LS_ERROR) << "failed to open audio file";
    return false;
  }
  index_file_ = vx_utility::File::Create(SpeakerRecordFilePath(path, kSpeakerRecordIndexExtension));
  if (!index_file_.IsOpen()) {
    VX_LOG(LS_ERROR) << "failed to open index file";
    return false;
  }
  return true;
}

bool SpeakerRecorder::Finalize() {
  // Cleared before the wait, so that public calls are turned away while the queue empties.
  is_initialized_ = false;
  // A stop queued just before still writes its record.
  task_handler_.WaitAllTasksDoneAndFinalize();
  // Only after the queue is empty, since tasks use the mixer recorder. It is released through
  // audio_factory_, which therefore must be cleared later than this.
  if (mixer_recorder_) {
    mixer_recorder_->Stop();
    if (audio_factory_) audio_factory_->ReleaseAudioMixerRecorder(mixer_recorder_);
    mixer_recorder_ = nullptr;
  }
  audio_factory_ = nullptr;
  video_file_.Close();
  audio_file_.Close();
  index_file_.Close();
  remote_channels_.clear();
  local_channels_.clear();
  remote_pacing_.Clear();
  local_video_users_.clear();
  remote_video_users_.clear();
  voice_activity_.clear();
  is_recording_ = false;
  is_local_microphone_muted_ = false;
  current_channel_ = VideoChannelInfo();
  last_index_timestamp_us_ = 0;
  last_video_attributes = VideoAttributes();
  stopping_after_failure_ = false;
  desc_writer_.Finalize();
  record_path_.clear();
  record_set_created_ = false;
  return true;
}

// A count of 0 is valid, even with null arrays, and empties the mapping of that side. The arrays
// are copied because the task works on them after the caller may have reused them.
bool SpeakerRecorder::UpdateVideoSsrcMapping(bool is_local, const uint32_t* ssrcs, const uint32_t* user_ids,
                                             const StreamMediaType* media_types, uint32_t count) {
  if (!is_initialized_) return false;
  if (count != 0 && (ssrcs == nullptr || user_ids == nullptr || media_types == nullptr)) return false;
  std::vector<VideoChannelInfo> entries(count);
  for (uint32_t i = 0; i < count; ++i) entries[i] = {ssrcs[i], user_ids[i], static_cast<uint32_t>(media_types[i])};
  const int64_t now = Now();
  return Post([this, is_local, entries, now]() { return ProcessUpdateVideoSsrcMapping(is_local, entries, now); });
}

// The list is the full set of users with voice state, not a change to it: a user left out is
// afterwards treated as absent. Any nonzero byte means speaking.
bool SpeakerRecorder::UpdateVoiceActivity(const uint32_t* user_ids, const uint8_t* speaking, uint32_t count) {
  if (!is_initialized_) return false;
  if (count != 0 && (user_ids == nullptr || speaking == nullptr)) return false;
  std::vector<std::pair<uint32_t, bool>> entries(count);
  for (uint32_t i = 0; i < count; ++i) entries[i] = {user_ids[i], speaking[i] != 0};
  const int64_t now = Now();
  return Post([this, entries, now]() { return ProcessUpdateVoiceActivity(entries, now); });
}

bool SpeakerRecorder::StartRecording() {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  // Taken at the call rather than in the task, so time spent in the queue does not shift the start
  // record.
  const int64_t now = Now();
  if (!Post([this, now]() { return ProcessStartRecording(now); })) return false;
  // Frames are taken only once the start has run: it must not wait for a batch.
  task_handler_.Hurry();
  return true;
}

bool SpeakerRecorder::StopRecording() {
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  const int64_t now = Now();
  if (!Post([this, now]() { return ProcessStopRecording(now); })) return false;
  task_handler_.Hurry();
  return true;
}

// Carries no time because muting writes no index record. Outside a recording the setting is just
// kept, and the next start applies it through MixerSource.
bool SpeakerRecorder::MuteLocalMicrophone(bool muted) {
  if (!is_initialized_) return false;
  return Post([this, muted]() { return ProcessMuteLocalMicrophone(muted); });
}

// A frame that comes while nothing is recorded is dropped and still reported as true. Otherwise
// the picture is copied into a shared frame, so copies of the task share one buffer, and lengths
// that do not fit 32 bits are refused before the casts below.
bool SpeakerRecorder::OnEncodedFrame(const EncodedImage* image, uint32_t ssrc) {
  if (!is_initialized_) return false;
  if (!is_recording_) return true;
  if (image == nullptr || (image->_buffer == nullptr && image->_length != 0) ||
      image->_length > std::numeric_limits<uint32_t>::max())
    return false;
  auto frame = std::make_shared<RecvEncodedVideoFrame>();
  frame->ssrc = ssrc;
  frame->timestamp_us = Now();
  frame->frame_type = static_cast<uint32_t>(image->_frameType);
  frame->width = image->_encodedWidth;
  frame->height = image->_encodedHeight;
  frame->rotation_angle = static_cast<uint32_t>(image->rotation_);
  frame->rtp_timestamp = image->_timeStamp;
  // The frame's own length: the receive path's headroom behind it is not
  // part of the access unit.
  frame->data.SetData(image->_buffer, static_cast<uint32_t>(image->_length));
  // The lookup waits for the task because the channel maps are changed by tasks; here they reflect
  // the updates queued ahead of this frame.
  return Post([this, frame]() {
    // A remote picture is stamped as it arrives, its sound only after the
    // playout queues it stood in since: the picture waits as long. Both
    // arrivals are taken at their streams' own pace.
    if (!local_channels_.count(frame->ssrc) && remote_channels_.count(frame->ssrc)) {
      // For example, a paced arrival of 2,000,000 and a sound delay of 120,000 give a stamp of
      // 2,120,000. Pictures of a local ssrc, or of one in neither map, keep their arrival time.
      frame->timestamp_us = remote_pacing_.Paced(frame->ssrc, frame->rtp_timestamp, frame->timestamp_us);
      if (mixer_recorder_) frame->timestamp_us += mixer_recorder_->GetRemoteSoundDelayUs();
    }
    if (!ProcessVideoFrame(*frame)) {
      VX_LOG(LS_ERROR) << "failed in ProcessVideoFrame";
      return false;
    }
    return true;
  });
}

// Receives the frames of the mixer recorder, which is given this object at its start. Frames that
// arrive before the start task has finished, or after the stop, are dropped and reported as true.
bool SpeakerRecorder::OnEncodedData(EncodedAudioFrame* frame) {
  if (!is_initialized_) return false;
  if (!is_recording_) return true;
  if (frame == nullptr) return false;
  const uint32_t size = frame->GetFrameSize();
  const uint8_t* bytes = frame->GetFrameBuffer();
  if (bytes == nullptr && size != 0) return false;
  auto copy = std::make_shared<RecvAudioFrame>();
  // Pictures are stamped as they are captured; sound reaches us an AAC
  // frame and more later. A frame that carries its capture time on the
  // monotonic clock (a recent one) is stamped with it instead.
  copy->timestamp_us = Now();
  // With the clock at 5,000,000 us and a frame time of 4,960 ms the age is 40,000 us, and the
  // stamp moves back by as much. An age of zero, below zero, or of a second and more leaves the
  // arrival time in place.
  const int64_t age_us = vx_utility::MonotonicTimeInMicroseconds() - frame->GetTimestampMs() * 1000;
  if (age_us > 0 && age_us < kMaxCaptureAgeUs) copy->timestamp_us -= age_us;
  copy->data.SetData(bytes, size);
  return Post([this, copy]() {
    if (!ProcessAudioFrame(*copy)) {
      VX_LOG(LS_ERROR) << "failed in ProcessAudioFrame";
      return false;
    }
    return true;
  });
}

// Replaces the whole mapping of one side. Entries without a user, without an ssrc or of a
// non-video type are skipped, and the last entry wins when an ssrc occurs twice. If the recorded
// ssrc is then in neither map, the channel loses its video.
bool SpeakerRecorder::ProcessUpdateVideoSsrcMapping(bool is_local, const std::vector<VideoChannelInfo>& entries,
                                                    int64_t timestamp_us) {
  std::map<uint32_t, VideoChannelInfo>& channels = is_local ? local_channels_ : remote_channels_;
  std::set<uint32_t>& users = is_local ? local_video_users_ : remote_video_users_;
  channels.clear();
  users.clear();
  for (const VideoChannelInfo& entry : entries) {
    if (entry.user_id == 0 || entry.ssrc == 0 || !IsVideoType(entry.type)) continue;
    channels[entry.ssrc] = entry;
    users.insert(entry.user_id);
  }
  if (!is_local) remote_pacing_.Keep(remote_channels_);
  // A current channel without an ssrc has no video that could have been turned off.
  if (!is_recording_ || current_channel_.user_id == 0 || current_channel_.ssrc == 0) return true;
  if (local_channels_.count(current_channel_.ssrc) || remote_channels_.count(current_channel_.ssrc)) return true;

  VX_LOG(LS_INFO) << "current recording video is turn off";
  VideoChannelInfo next;
  // A user still in the voice list, speaking or not, stays current as an audio-only channel and
  // gets the picture back with the next key frame. Otherwise the channel becomes empty and the
  // next key frame of any mapped stream may take it.
  if (voice_activity_.count(current_channel_.user_id)) next.user_id = current_channel_.user_id;
  if (!SwitchChannel(next, timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in SwitchChannel";
    return false;
  }
  return true;
}

// Moves the channel only to speakers without video. A speaker with video is left to
// DeterminNextChannel, which waits for a key frame of that stream.
bool SpeakerRecorder::ProcessUpdateVoiceActivity(const std::vector<std::pair<uint32_t, bool>>& entries,
                                                 int64_t timestamp_us) {
  voice_activity_.clear();
  uint32_t candidate = 0;
  for (const auto& entry : entries) {
    if (entry.first == 0) continue;
    voice_activity_[entry.first] = entry.second;
    // The last speaking user without video in the list wins.
    if (entry.second && !local_video_users_.count(entry.first) && !remote_video_users_.count(entry.first))
      candidate = entry.first;
  }
  if (!is_recording_) return true;
  // The current user keeps the channel while speaking, and a desktop share keeps it whoever
  // speaks.
  if ((current_channel_.user_id != 0 && IsSpeaking(current_channel_.user_id)) ||
      current_channel_.type == kMediaTypeDesktopVideo)
    return true;

  VideoChannelInfo next;
  // With user 3 current but silent, and 5 and 8 speaking without video in that order, the
  // candidate is 8 and the channel becomes audio-only for that user.
  if (candidate != 0) {
    VX_LOG(LS_INFO) << "current recording user is not a speaker, SwitchChannel";
    next.user_id = candidate;
  } else if (current_channel_.user_id != 0 && current_channel_.type == 0 &&
             !voice_activity_.count(current_channel_.user_id)) {
    // The audio-only user has left the voice list, so next stays empty. One who is silent but
    // still listed, or who has video, keeps the channel.
    VX_LOG(LS_INFO) << "current recording user is not enable mic, SwitchChannel";
  } else {
    return true;
  }
  if (!SwitchChannel(next, timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in SwitchChannel";
    return false;
  }
  return true;
}

AudioMixerRecorderSource SpeakerRecorder::MixerSource() const {
  return is_local_microphone_muted_ ? kMixerSourceRemote : kMixerSourceBoth;
}

// The order matters: the files must exist before a record is written, and the start record must
// precede those of the frames. is_recording_ is set last, so frames that arrive during these steps
// are dropped, and after a failure a start can be tried again.
bool SpeakerRecorder::ProcessStartRecording(int64_t timestamp_us) {
  if (is_recording_) {
    VX_LOG(LS_ERROR) << "already running";
    return false;
  }
  if (!CreateRecordSet()) {
    if (observer_) observer_->OnFailedToWriteSpeakerRecord();
    return false;
  }
  if (!mixer_recorder_->Start(kMixerRecorderCodec, MixerSource(), this)) {
    VX_LOG(LS_ERROR) << "failed in mixer_recorder_->Start";
    return false;
  }
  // Asked for after the mixer recorder has started; the description keeps the format that it then
  // reports.
  uint32_t channel_count = 0;
  uint32_t sample_rate = 0;
  uint32_t bits_per_sample = 0;
  if (!mixer_recorder_->GetAudioFormat(&channel_count, &sample_rate, &bits_per_sample)) {
    VX_LOG(LS_ERROR) << "failed in mixer_recorder_->GetAudioFormat";
    return false;
  }
  desc_writer_.SetAudioFormat(channel_count, sample_rate, bits_per_sample);
  SpeakerRecordEntry start;
  start.header = {kStartRecording, timestamp_us};
  if (!WriteToIndexFile(start)) {
    VX_LOG(LS_ERROR) << "failed in WriteToIndexFile";
    VX_LOG(LS_ERROR) << "failed in WriteStartStreamingRecord";
    return false;
  }
  desc_writer_.OnRecordStart(timestamp_us);
  // Without a current user, the first key frame from a mapped stream takes the channel, even when
  // its user is silent.
  current_channel_ = VideoChannelInfo();
  last_video_attributes = VideoAttributes();
  VX_LOG(LS_INFO) << "start recording...";
  is_recording_ = true;
  return true;
}

// Runs as the task of StopRecording, and directly from OnWriteFailure when a write fails during a
// recording.
bool SpeakerRecorder::ProcessStopRecording(int64_t timestamp_us) {
  if (!is_recording_) {
    VX_LOG(LS_ERROR) << "already stop";
    return false;
  }
  // A mixer recorder that fails to stop is only logged, because the stop record still has to be
  // written to close the session in the index.
  if (!mixer_recorder_->Stop()) VX_LOG(LS_WARNING) << "failed in mixer_recorder_->Stop";
  // Cleared before the stop record is written: if the write fails in a requested stop,
  // OnWriteFailure sees no running recording and does not begin a second stop.
  is_recording_ = false;
  SpeakerRecordEntry stop;
  stop.header = {kStopRecording, timestamp_us};
  if (!WriteToIndexFile(stop)) {
    VX_LOG(LS_ERROR) << "failed in WriteToIndexFile";
    VX_LOG(LS_ERROR) << "failed in WriteStopStreamingRecord";
    return false;
  }
  desc_writer_.OnRecordStop(timestamp_us);
  current_channel_ = VideoChannelInfo();
  last_video_attributes = VideoAttributes();
  VX_LOG(LS_INFO) << "stop recording...";
  return true;
}

bool SpeakerRecorder::ProcessMuteLocalMicrophone(bool muted) {
  is_local_microphone_muted_ = muted;
  if (!is_recording_) return true;
  VX_LOG(LS_INFO) << "new source = " << static_cast<int>(MixerSource());
  // The source is changed by calling Start again on the running mixer recorder; the recording goes
  // on and no new session is written to the index.
  if (!mixer_recorder_->Start(kMixerRecorderCodec, MixerSource(), this)) {
    VX_LOG(LS_ERROR) << "failed in mixer_recorder_->Start";
    return false;
  }
  return true;
}

// A user missing from the last voice list counts as silent.
bool SpeakerRecorder::IsSpeaking(uint32_t user_id) const {
  auto it = voice_activity_.find(user_id);
  return it != voice_activity_.end() && it->second;
}

bool SpeakerRecorder::ProcessVideoFrame(const RecvEncodedVideoFrame& frame) {
  // Checked again because a stop may have run between the posting of this frame and its turn.
  if (!is_recording_) return true;
  // Only a key frame can bring in a new picture stream, since later frames need it for decoding.
  // The choice is made before the ssrc test below, so the key frame that wins the channel is
  // itself the first one written.
  if (frame.frame_type == kVideoFrameKey && !DeterminNextChannel(frame.ssrc, frame.timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in DeterminNextChannel";
    return false;
  }
  // No video channel is recorded while the channel is audio-only.
  if (frame.ssrc != current_channel_.ssrc || !IsVideoType(current_channel_.type)) return true;
  if (!WriteVideoFrame(frame)) {
    VX_LOG(LS_ERROR) << "failed in WriteVideoFrame";
    return false;
  }
  return true;
}

// Returns true also when the channel stays as it is; false means that the switch could not be
// written. A local entry is preferred when both maps hold the ssrc.
bool SpeakerRecorder::DeterminNextChannel(uint32_t ssrc, int64_t timestamp_us) {
  auto found = local_channels_.find(ssrc);
  if (found == local_channels_.end()) {
    found = remote_channels_.find(ssrc);
    if (found == remote_channels_.end()) {
      VX_LOG(LS_WARNING) << "no available info for this key frame" << ", key_frame_ssrc =  " << ssrc;
      return true;
    }
  }
  const VideoChannelInfo entry = found->second;
  const bool current_speaking = current_channel_.user_id != 0 && IsSpeaking(current_channel_.user_id);
  const bool key_frame_user_silent = entry.user_id == 0 || !IsSpeaking(entry.user_id);

  // Without this, every key frame of the recorded stream would add a new-channel record.
  if (current_channel_ == entry) return true;
  // A desktop share is not replaced by another stream's key frame; it holds the channel until its
  // ssrc leaves the mapping or the recording stops.
  if (current_channel_.type == kMediaTypeDesktopVideo) return true;
  // A desktop key frame skips these tests and takes the channel from any camera or audio-only
  // user. A camera needs one of three reasons: its user is current without video, its user speaks
  // while the current one does not, or there is no current user.
  if (entry.type != kMediaTypeDesktopVideo) {
    if (current_channel_.user_id != 0 && current_channel_.user_id == entry.user_id && current_channel_.ssrc == 0) {
      VX_LOG(LS_INFO) << "current user unmute video, SwitchChannel";
    } else if (!current_speaking && !key_frame_user_silent) {
      VX_LOG(LS_INFO) << "current recording user is not a speaker, and found another speaker, SwitchChannel";
    } else if (current_channel_.user_id == 0) {
      VX_LOG(LS_INFO) << "current recording user is invalid";
    } else {
      // For example, while user 3 speaks, a camera key frame of user 5 changes nothing; once 3 is
      // silent and 5 speaks, the next key frame of 5 switches.
      return true;
    }
  }
  if (!SwitchChannel(entry, timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in SwitchChannel";
    return false;
  }
  return true;
}

// The members change only once the record is in the index. That record holds just the media type;
// the ssrc and the user are kept in memory to pick the frames.
bool SpeakerRecorder::SwitchChannel(const VideoChannelInfo& channel, int64_t timestamp_us) {
  SpeakerRecordEntry record;
  record.header = {kNewChannel, timestamp_us};
  record.new_channel.media_type = channel.type;
  if (!WriteToIndexFile(record)) {
    VX_LOG(LS_ERROR) << "failed in WriteToIndexFile";
    return false;
  }
  // Forgotten so that the first picture of the new channel writes its attributes again, even when
  // size and rotation match those of the old channel.
  last_video_attributes = VideoAttributes();
  current_channel_ = channel;
  VX_LOG(LS_INFO) << "new recording info:" << " ssrc = " << channel.ssrc << ", user_id = " << channel.user_id
                  << ", type = " << channel.type;
  desc_writer_.OnVideoSwitch(channel.type == kMediaTypeDesktopVideo, timestamp_us);
  return true;
}

// The index gets the attributes before the first frame they apply to. The picture bytes are
// written before their index entry, so an entry does not point at data that failed to be written.
bool SpeakerRecorder::WriteVideoFrame(const RecvEncodedVideoFrame& frame) {
  const VideoAttributes attributes{frame.rotation_angle, frame.width, frame.height};
  if (attributes != last_video_attributes) {
    SpeakerRecordEntry record;
    record.header = {kNewVideoAttributes, frame.timestamp_us};
    record.video_attributes = {attributes.rotation_angle, attributes.width, attributes.height};
    if (!WriteToIndexFile(record)) {
      VX_LOG(LS_ERROR) << "failed in WriteNewVideoAttributesRecord";
      return false;
    }
    last_video_attributes = attributes;
    VX_LOG(LS_INFO) << "last_video_attributes changed" << ", frame.rotation_angle = " << frame.rotation_angle
                    << ", frame.width = " << frame.width << ", frame.height = " << frame.height;
  }
  size_t position = 0;
  if (!video_file_.CurrentPosition(&position)) {
    VX_LOG(LS_ERROR) << "failed in CurrentPosition for video file";
    return false;
  }
  if (!WriteToFile(video_file_, frame.data, &position)) {
    VX_LOG(LS_ERROR) << "failed in WriteToFile";
    return false;
  }
  SpeakerRecordEntry record;
  record.header = {kVideoData, frame.timestamp_us};
  // The offset is where this frame's bytes begin. A frame of 250 bytes written at 1,000 gives the
  // entry 1,000 and 250, and the next frame starts at 1,250.
  record.video_data = {position, frame.data.size};
  if (!WriteToIndexFile(record)) {
    VX_LOG(LS_ERROR) << "failed in WriteToIndexFile";
    return false;
  }
  desc_writer_.OnRecordVideoFrame(frame.timestamp_us);
  return true;
}

// Sound is recorded whichever channel is current, as it is the mix and not one user's stream. As
// with pictures, the bytes go in before the index entry.
bool SpeakerRecorder::ProcessAudioFrame(const RecvAudioFrame& frame) {
  if (!is_recording_) return true;
  size_t position = 0;
  if (!audio_file_.CurrentPosition(&position)) {
    VX_LOG(LS_ERROR) << "failed in CurrentPosition for audio file";
    return false;
  }
  if (!WriteToFile(audio_file_, frame.data, &position)) {
    VX_LOG(LS_ERROR) << "failed in WriteToFile";
    return false;
  }
  SpeakerRecordEntry record;
  record.header = {kAudioData, frame.timestamp_us};
  record.audio_data = {position, frame.data.size};
  if (!WriteToIndexFile(record)) {
    VX_LOG(LS_ERROR) << "failed in WriteToIndexFile";
    return false;
  }
  desc_writer_.OnRecordAudioFrame(frame.timestamp_us);
  return true;
}

// The entry is taken by value because its time is adjusted against that of the last record
// written. The caller's time stays unchanged, and that is the one the description writer gets.
bool SpeakerRecorder::WriteToIndexFile(SpeakerRecordEntry entry) {
  entry.header.record_timestamp_us =
      AdjustSpeakerRecordTimestamp(last_index_timestamp_us_, entry.header.record_timestamp_us);
  index_writer_.Clear();
  SerializeSpeakerRecord(entry, &index_writer_);
  // Remembered so that a partly written record can be cut off again at its start.
  size_t position = 0;
  if (!index_file_.CurrentPosition(&position)) {
    VX_LOG(LS_ERROR) << "failed in CurrentPosition";
    return false;
  }
  const size_t wrote_size =
      index_file_.Write(reinterpret_cast<const uint8_t*>(index_writer_.Data()), index_writer_.Length());
  if (wrote_size != index_writer_.Length()) {
    VX_LOG(LS_WARNING) << "failed in index_file_.Write, wrote_size = " << wrote_size
                       << "target size = " << index_writer_.Length();
    // This can lead back into this method with the stop record, which refills index_writer_;
    // nothing after this call may rely on its contents.
    TakeBackFailedWrite(index_file_, position, "failed in index_file_.Seek");
    return false;
  }
  // Moves on only after a full write, so a record that was taken back does not influence the times
  // of later ones.
  last_index_timestamp_us_ = entry.header.record_timestamp_us;
  return true;
}

// On success position holds the offset at which the data begins, ready for the index entry. A
// write shorter than the data counts as a failure and is taken back.
bool SpeakerRecorder::WriteToFile(vx_utility::File& file, const vx_utility::RawBuffer& data, size_t* position) {
  if (!file.CurrentPosition(position)) {
    VX_LOG(LS_ERROR) << "failed in CurrentPosition";
    return false;
  }
  const size_t wrote_size = file.Write(data.data, data.size);
  if (wrote_size != data.size) {
    VX_LOG(LS_WARNING) << "failed in file->Write, wrote_size = " << wrote_size << "target size = " << data.size;
    TakeBackFailedWrite(file, *position, "failed in file->Seek");
    return false;
  }
  return true;
}

bool SpeakerRecorder::TakeBackFailedWrite(vx_utility::File& file, size_t position, const char* seek_failure) {
  if (!file.Seek(position)) {
    VX_LOG(LS_ERROR) << seek_failure;
    return false;
  }
  // The bytes of the failed write would otherwise trail the set (and end the
  // index with a broken record); dropping them also frees room on a full
  // disk for the stop record.
  if (!file.Truncate(position)) VX_LOG(LS_WARNING) << "failed in file->Truncate";
  // Comes after the cut because it may write the stop record to the same file. If a record begun
  // at offset 400 breaks off after 12 bytes, the index is cut to 400 and the stop record starts
  // there.
  OnWriteFailure();
  return true;
}

void SpeakerRecorder::OnWriteFailure() {
  // The stop record written below can fail too and lead back here; returning at once ends that
  // recursion and keeps the observer from being told twice about one failure.
  if (stopping_after_failure_) return;
  if (observer_) observer_->OnFailedToWriteSpeakerRecord();
  // Stopped here rather than queued: this thread cannot wait for room in its
  // own queue.
  if (!is_recording_) return;
  // Held just for the length of the stop, so a failure in a later recording is reported and
  // handled again.
  stopping_after_failure_ = true;
  ProcessStopRecording(Now());
  stopping_after_failure_ = false;
}

}  // namespace vxrtc

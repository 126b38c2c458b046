/*
 * Turns a recorded set into one MP4 file on a thread of its own. StartTranscoding opens the files,
 * creates the writer and starts the thread; Run then takes the index session by session and pushes
 * audio and video to the writer. Audio sets the pace: its output time is a count of frames,
 * silence fills its gaps, and video is placed to match it. When video stays away, an icon clip
 * takes its place. Callers steer the run through flags that its loops test, and the resources must
 * outlive the thread's use of them.
 */
#include "vxrtc/recording/speaker_record_transcoder_imp.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "vx_utility/Clock.h"
#include "vx_utility/fileutils.h"
#include "vx_utility/logging.h"
#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/recording/speaker_record_audio_timeline.h"
#include "vxrtc/recording/speaker_record_icon_frames.h"
#include "vxrtc/recording/speaker_record_index_salvage.h"

namespace vxrtc {
namespace {

constexpr int64_t kAudioFrameDurationUs = 21333;
// Serves both as the least distance between two output pictures and as the step between the frames
// of the icon clip.
constexpr int64_t kMinVideoSpacingUs = 10000;
// How long the output may go without a picture before the icon clip is inserted: this limit holds
// while a key frame is awaited, the next one otherwise.
constexpr int64_t kKeyFrameWaitLimitUs = 500000;
constexpr int64_t kVideoGapLimitUs = 5000000;
constexpr int64_t kProgressIntervalMs = 1000;
constexpr unsigned kPausePollMs = 10;
constexpr uint32_t kIconWidth = 640;
constexpr uint32_t kIconHeight = 360;
// Audio read ahead: 3 s. A frame that arrived late (a stalled encoder that
// then catches up) still finds its slot, and only audio that never came
// becomes silence.
constexpr size_t kLookaheadAudioFrames = 141;
// More frames than time (a sound card faster than the clock): beyond about
// 100 ms ahead of the recorded time a frame is dropped.
constexpr int64_t kMaxLeadFrames = 5;
constexpr int64_t kDriftDeadBandUs = 1000;
// One stretch of silence is at most an hour: longer ones come from a
// damaged index, not from a meeting.
constexpr int64_t kMaxSilenceFrames = 168750;

// Timestamps come straight from the index and can hold any value, so results are clamped instead
// of overflowing. An addition overflows only when both operands have the same sign, so the sign of
// b tells which end was passed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// Here a negative b means the result was too large: 1 minus the smallest int64_t gives the
// largest.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return difference;
}

}  // namespace

SpeakerRecordTranscoderImp::SpeakerRecordTranscoderImp() = default;

SpeakerRecordTranscoderImp::~SpeakerRecordTranscoderImp() {
  Finalize();
  d3d11_manager_ = nullptr;
  d3d9_manager_ = nullptr;
  prefer_hw_ = true;
  VX_LOG(LS_INFO) << "Out";
}

// Works from the descriptor alone, with a local reader, so it leaves a running transcoding
// untouched. Microseconds times kbit/s divided by 8000 gives bytes: 1000 audio frames without
// desktop are 21333000 us, times 400 / 8000 = 1066650 bytes. Silence that transcoding adds is not
// counted, since only recorded frames are summed.
bool SpeakerRecordTranscoderImp::EstimateOutputSize(const char* folder, int64_t* size) {
  if (folder == nullptr || size == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *size = 0;
  SpeakerRecordDescReader desc_reader;
  if (!desc_reader.Initialize(SpeakerRecordFilePath(folder, kSpeakerRecordDescExtension))) {
    VX_LOG(LS_ERROR) << "failed in desc_reader_.Initialidesc_readerze";
    return false;
  }
  SpeakerRecordOverall overall;
  if (!desc_reader.GetSpeakerRecordOverall(&overall)) {
    VX_LOG(LS_ERROR) << "failed in GetSpeakerRecordOverall";
    return false;
  }
  const int64_t kbps = overall.contain_desktop != 0 ? 1200 : 400;
  // The largest frame count whose product with duration and bit rate still fits int64_t; the
  // multiplication after the loop depends on it.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / (kAudioFrameDurationUs * kbps));
  uint64_t frames = 0;
  for (uint32_t i = 0; i < overall.record_session_count; ++i) {
    SpeakerRecordSession session;
    if (!desc_reader.GetSpeakerRecordSession(i, &session)) {
      VX_LOG(LS_ERROR) << "failed in desc_reader.GetSpeakerRecordSession";
      return false;
    }
    // frames never exceeds limit, so the subtraction cannot wrap, whereas adding first could with
    // a huge count from the file.
    if (session.session_audio_frame_count > limit - frames) {
      VX_LOG(LS_ERROR) << "session_audio_frame_count = " << session.session_audio_frame_count
                       << " makes the size overflow";
      return false;
    }
    frames += session.session_audio_frame_count;
  }
  *size = static_cast<int64_t>(frames) * kAudioFrameDurationUs * kbps / 8000;
  return true;
}

bool SpeakerRecordTranscoderImp::StartTranscoding(const char* folder, const char* output_path,
                                                  SpeakerRecordTranscoderObserver* observer,
                                                  MediaComponentFactory* factory) {
  if (folder == nullptr || output_path == nullptr || observer == nullptr || factory == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  // On that thread Finalize can only ask for a stop, so the old run would still be using the
  // members that a new one sets up.
  if (OnTranscodingThread()) {
    VX_LOG(LS_ERROR) << "cannot start from the transcoding thread";
    return false;
  }
  VX_LOG(LS_INFO) << "In, media_record_folder_path = " << folder << ", output_path = " << output_path;
  // Has to come before the two assignments below, because releasing the previous run clears
  // observer_ and mc_factory_.
  Finalize();
  observer_ = observer;
  mc_factory_ = factory;
  if (!Initialize(folder, output_path)) {
    VX_LOG(LS_ERROR) << "failed in Initialize";
    return false;
  }
  VX_LOG(LS_INFO) << "Out";
  return true;
}

// The record is opened before the writer is created because the writer's picture size and channel
// count come from overall_. Errors from these two steps reach the observer on the caller's thread,
// before StartTranscoding returns false. Whatever a failed attempt has opened stays open until the
// next Finalize.
bool SpeakerRecordTranscoderImp::Initialize(const char* folder, const char* output_path) {
  // Cleared before the writer exists, since the writer receives this object for its callbacks and
  // may report a failure from then on.
  writer_failed_ = false;
  if (!OpenSpeakerRecord(folder)) {
    observer_.load()->OnError(kOpenSpeakerRecordFailed);
    VX_LOG(LS_ERROR) << "failed in OpenSpeakerRecord";
    return false;
  }
  if (!CreateMp4SinkWriter(output_path)) {
    observer_.load()->OnError(kCreateMp4SinkWriterFailed);
    VX_LOG(LS_ERROR) << "failed in CreateMp4SinkWriter";
    return false;
  }
  // A new transcoding starts its own output timeline.
  session_start_us_ = 0;
  session_origin_us_ = 0;
  session_frames_ = 0;
  frames_written_ = 0;
  session_frames_dropped_ = 0;
  audio_clock_us_ = 0;
  silent_frame_.clear();
  last_video_output_timestamp_us_ = 0;
  media_type_ = 0;
  is_thread_stopped_ = false;
  release_on_exit_ = false;
  is_paused_ = false;
  // Set before the thread runs: its callbacks may already stop it.
  is_initialized_ = true;
  if (!thread_.Start(this)) {
    is_initialized_ = false;
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  return true;
}

// Opens the four files and settles index_size_, the offset at which transcoding ends. For a
// damaged index that is the end of its last complete session, otherwise the file size. The overall
// values come from the descriptor, while the sessions themselves are taken from the index.
bool SpeakerRecordTranscoderImp::OpenSpeakerRecord(const std::string& folder) {
  const std::string index_path = SpeakerRecordFilePath(folder, kSpeakerRecordIndexExtension);
  const uint64_t index_file_size = vx_utility::GetFileSize(index_path);
  if (!video_file_.Open(SpeakerRecordFilePath(folder, kSpeakerRecordVideoExtension))) {
    VX_LOG(LS_ERROR) << "failed to open video file";
    return false;
  }
  if (!audio_file_.Open(SpeakerRecordFilePath(folder, kSpeakerRecordAudioExtension))) {
    VX_LOG(LS_ERROR) << "failed to open audio file";
    return false;
  }
  SpeakerRecordIndexExtent extent;
  // The scan reads through a reader of its own, so index_file_ still stands at the first record
  // afterwards.
  if (!index_file_.Open(index_path) || !ScanSpeakerRecordIndex(index_path, &extent)) {
    VX_LOG(LS_ERROR) << "failed to open index file";
    return false;
  }
  index_size_ = index_file_size;
  if (!extent.damage.empty()) {
    VX_LOG(LS_WARNING) << "the index is damaged (" << extent.damage << "); transcoding its "
                       << extent.complete_sessions << " complete session(s), " << extent.complete_end
                       << " of " << index_file_size << " bytes";
    index_size_ = extent.complete_end;
  }
  if (!desc_reader_.Initialize(SpeakerRecordFilePath(folder, kSpeakerRecordDescExtension))) {
    VX_LOG(LS_ERROR) << "failed in desc_reader_.Initialize";
    return false;
  }
  if (!desc_reader_.GetSpeakerRecordOverall(&overall_)) {
    VX_LOG(LS_ERROR) << "failed in GetSpeakerRecordOverall";
    return false;
  }
  return true;
}

// The settings are handed over before StartStreaming, and values set later wait for the next
// transcoding. If StartStreaming fails, streaming_ stays false, and ReleaseResources then returns
// the writer to the factory without ending a stream.
bool SpeakerRecordTranscoderImp::CreateMp4SinkWriter(const char* output_path) {
  if (!mc_factory_->CreateMp4SinkWriter(&mp4_sink_writer_) || mp4_sink_writer_ == nullptr) {
    mp4_sink_writer_ = nullptr;
    VX_LOG(LS_ERROR) << "failed in mc_factory_->CreateMp4SinkWriter";
    return false;
  }
  const bool desktop = overall_.contain_desktop != 0;
  const VideoAttributes video = {4, desktop ? 1280u : 640u, desktop ? 720u : 360u, 24,
                                 desktop ? 1200u : 400u, 0};
  mp4_sink_writer_->SetZorviklogPath(log_path_.c_str());
  if (d3d11_manager_ != nullptr || d3d9_manager_ != nullptr) {
    mp4_sink_writer_->SetD3dManger(d3d11_manager_, d3d9_manager_);
  }
  mp4_sink_writer_->SetPreferHW(prefer_hw_);
  const AudioAttributes audio = {2, 32, overall_.audio_channel_count};
  if (!mp4_sink_writer_->StartStreaming(output_path, &video, &audio, this)) {
    VX_LOG(LS_ERROR) << "failed in mp4_sink_writer_->StartStreaming";
    return false;
  }
  streaming_ = true;
  return true;
}

// Run stores the id on entry and resets it on exit. A default id equals that of no running thread,
// so this is false for everyone while no transcoding runs.
bool SpeakerRecordTranscoderImp::OnTranscodingThread() const {
  return thread_id_.load() == std::this_thread::get_id();
}

// Ends a run from either side. Another thread waits for the transcoding thread and then releases;
// a call made inside an observer callback only requests the stop and leaves the release to Run. It
// also works when nothing was started.
void SpeakerRecordTranscoderImp::Finalize() {
  VX_LOG(LS_INFO) << "In";
  // Cleared first, so that pause and resume are refused and writer errors are no longer passed to
  // the observer while the run winds down.
  is_initialized_ = false;
  if (OnTranscodingThread()) {
    // Joining would wait for this very call; the thread ends by itself
    // after the callback returns and releases everything then.
    Stop();
    release_on_exit_ = true;
    VX_LOG(LS_INFO) << "Out";
    return;
  }
  thread_.Stop();
  ReleaseResources();
  VX_LOG(LS_INFO) << "Out";
}

// Must not run while the thread still uses the members. It can run twice for one transcoding, at
// the end of Run and again in the next Finalize; the null writer makes the second pass skip the
// writer part.
void SpeakerRecordTranscoderImp::ReleaseResources() {
  is_paused_ = false;
  is_thread_stopped_ = false;
  video_pushed_ = false;
  if (mp4_sink_writer_ != nullptr) {
    // CloseOutput has already cleared streaming_ when the run got that far, so only a stopped or
    // failed run ends its stream here.
    if (streaming_) mp4_sink_writer_->EndStreaming();
    streaming_ = false;
    mc_factory_->ReleaseMp4SinkWriter(mp4_sink_writer_);
    mp4_sink_writer_ = nullptr;
  }
  observer_ = nullptr;
  mc_factory_ = nullptr;
  index_size_ = 0;
  lookahead_.clear();
  lookahead_audio_ = 0;
  lookahead_closed_ = false;
  index_position_ = 0;
  video_file_.Close();
  audio_file_.Close();
  index_file_.Close();
  desc_reader_.Finalize();
  overall_ = SpeakerRecordOverall();
  video_attributes_ = NewVideoAttributesRecord();
}

// Only raises a flag, which the thread notices before its next record, so a few more samples may
// be written after this returns. It keeps returning true after the thread has finished, until
// Finalize clears is_initialized_.
bool SpeakerRecordTranscoderImp::PauseTranscoding() {
  VX_LOG(LS_INFO) << "In";
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  is_paused_ = true;
  VX_LOG(LS_INFO) << "Out";
  return true;
}

bool SpeakerRecordTranscoderImp::ResumeTranscoding() {
  VX_LOG(LS_INFO) << "In";
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  is_paused_ = false;
  VX_LOG(LS_INFO) << "Out";
  return true;
}

// Called from outside, it returns when the thread has ended; called from an observer callback, it
// returns at once and the thread ends afterwards. Neither OnFinish nor OnError(kTranscodeFailed)
// follows a stop that came before the final report.
bool SpeakerRecordTranscoderImp::StopTranscoding() {
  VX_LOG(LS_INFO) << "In";
  Finalize();
  VX_LOG(LS_INFO) << "Out";
  return true;
}

// This setting and the two below are stored and given to the writer when it is created, so they
// act on the next StartTranscoding. Finalize leaves them alone, otherwise the Finalize inside
// StartTranscoding would wipe them.
bool SpeakerRecordTranscoderImp::SetZorviklogPath(const char* path) {
  log_path_ = path != nullptr ? path : "";
  VX_LOG(LS_INFO) << "In, log_path = " << log_path_;
  return true;
}

bool SpeakerRecordTranscoderImp::SetD3dManger(void* d3d11_manager, void* d3d9_manager) {
  VX_LOG(LS_INFO) << "In, d3d11m = " << d3d11_manager << ", d3d9m = " << d3d9_manager;
  d3d11_manager_ = d3d11_manager;
  d3d9_manager_ = d3d9_manager;
  return true;
}

bool SpeakerRecordTranscoderImp::SetPreferHW(bool prefer) {
  VX_LOG(LS_INFO) << "In, preferHW = " << prefer;
  prefer_hw_ = prefer;
  return true;
}

// Unlike the stored settings, the Dx9 calls go straight to the writer and therefore fail before a
// transcoding has created it and after it has been released.
bool SpeakerRecordTranscoderImp::SetDx9Caps(int caps) {
  VX_LOG(LS_INFO) << "In";
  if (mp4_sink_writer_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  return mp4_sink_writer_->SetDx9Caps(caps);
}

bool SpeakerRecordTranscoderImp::GetDx9Caps(int* caps) {
  VX_LOG(LS_INFO) << "In";
  if (mp4_sink_writer_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  return mp4_sink_writer_->GetDx9Caps(caps);
}

bool SpeakerRecordTranscoderImp::GetDx9CapsType(int* type) {
  VX_LOG(LS_INFO) << "In";
  if (mp4_sink_writer_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  return mp4_sink_writer_->GetDx9CapsType(type);
}

// Interrupts nothing by itself: the loops over sessions, records, pause polls and silent frames
// each test the flag and then return without an error.
void SpeakerRecordTranscoderImp::Stop() {
  VX_LOG(LS_INFO) << "In";
  is_thread_stopped_ = true;
  VX_LOG(LS_INFO) << "Out";
}

// Body of the transcoding thread. It reports exactly one of OnFinish and
// OnError(kTranscodeFailed), and neither once a stop was requested.
void SpeakerRecordTranscoderImp::Run(vx_utility::Thread*) {
  // Stored before any callback can happen, because Finalize uses it to recognise a call made from
  // within one.
  thread_id_ = std::this_thread::get_id();
  bool ok = TranscodeSessions();
  // The file is whole only once its stream has ended (the writer then writes
  // the index of the file), and its errors arrive while still initialised.
  if (ok && !is_thread_stopped_) ok = CloseOutput();
  if (!is_thread_stopped_) {
    SpeakerRecordTranscoderObserver* observer = observer_.load();
    if (observer != nullptr) {
      if (ok) {
        observer->OnFinish();
      } else {
        observer->OnError(kTranscodeFailed);
      }
    }
  }
  // True when a callback stopped this run: Finalize could not release then, so it happens here,
  // after the last callback has returned. The exchange also clears the request. The id is reset
  // last, so the thread is recognised as long as it does any work.
  if (release_on_exit_.exchange(false)) ReleaseResources();
  thread_id_ = std::thread::id();
}

bool SpeakerRecordTranscoderImp::CloseOutput() {
  // Cleared before the call, so that ReleaseResources does not end the stream a second time even
  // if ending it fails here.
  streaming_ = false;
  if (!mp4_sink_writer_->EndStreaming()) {
    VX_LOG(LS_ERROR) << "failed in mp4_sink_writer_->EndStreaming";
    return false;
  }
  // Tested after EndStreaming because the writer may report a failure while it closes the file.
  if (writer_failed_) {
    VX_LOG(LS_ERROR) << "the MP4 writer reported an error, the file is not complete";
    return false;
  }
  return true;
}

// Returns true both at the end of the index and after a stop; Run tells them apart by the flag. An
// empty usable part is an error, and refusing it also keeps ReportProgress from dividing by zero.
bool SpeakerRecordTranscoderImp::TranscodeSessions() {
  if (index_size_ == 0) {
    VX_LOG(LS_ERROR) << "the index holds no complete session";
    return false;
  }
  while (!is_thread_stopped_) {
    if (!StartMediaSession()) {
      VX_LOG(LS_ERROR) << "failed in StartMediaSession";
      return false;
    }
    if (!ProcessMediaSession()) {
      VX_LOG(LS_ERROR) << "failed in ProcessMediaSession";
      return false;
    }
    if (is_thread_stopped_) break;
    // Equality is reached exactly, because index_size_ lies just after a stop record and each
    // session is consumed up to and including its own.
    if (index_position_ == index_size_) return true;
  }
  return true;
}

// Hands out records in file order while keeping later ones queued for LatestSlotFor and
// SessionVideoShiftUs. Reading goes on past a stop record only when the queue has run empty, that
// is after the stop was consumed. Damage behind the last complete session is therefore never
// reached.
SpeakerRecordIndexReader::Result SpeakerRecordTranscoderImp::NextIndexRecord(SpeakerRecordEntry* entry) {
  if (lookahead_.empty()) lookahead_closed_ = false;
  FillLookahead();
  const IndexRecord record = lookahead_.front();
  lookahead_.pop_front();
  *entry = record.entry;
  if (record.result != SpeakerRecordIndexReader::kRecord) return record.result;
  // Follows what was consumed, not what was read ahead; progress and the end test in
  // TranscodeSessions rely on that. A record that could not be read leaves it in place.
  index_position_ = record.end;
  if (record.entry.header.type == kAudioData) --lookahead_audio_;
  return record.result;
}

// The limit is tested with <=, so reading continues until 142 audio records are queued: the one
// about to be taken and the 141 that may follow it. Other records do not count towards the limit.
void SpeakerRecordTranscoderImp::FillLookahead() {
  // Audio up to the limit, but never past a stop record or a record that
  // cannot be read.
  while (!lookahead_closed_ && (lookahead_.empty() || lookahead_audio_ <= kLookaheadAudioFrames)) {
    IndexRecord record;
    record.result = index_file_.Next(&record.entry);
    record.end = index_file_.position();
    const bool is_record = record.result == SpeakerRecordIndexReader::kRecord;
    if (is_record && record.entry.header.type == kAudioData) ++lookahead_audio_;
    lookahead_closed_ = !is_record || record.entry.header.type == kStopRecording;
    lookahead_.push_back(record);
  }
}

// Gives the latest slot a frame may take without pushing queued frames behind their own slots. The
// n-th audio frame after it sits n slots later, so each one allows at most its own slot minus n.
// With slot 10 and queued frames at 10, 10 and 11, the bounds are 9, 8 and 8, so the result is 8
// and the four frames land in 8 to 11.
int64_t SpeakerRecordTranscoderImp::LatestSlotFor(int64_t slot, size_t from) const {
  int64_t latest = slot;
  int64_t ahead = 0;
  for (size_t i = from; i < lookahead_.size(); ++i) {
    const IndexRecord& record = lookahead_[i];
    if (record.result != SpeakerRecordIndexReader::kRecord || record.entry.header.type != kAudioData) continue;
    ++ahead;
    const int64_t later = AacFrameSlot(SaturatingSub(record.entry.header.record_timestamp_us, session_start_us_));
    latest = std::min(latest, SaturatingSub(later, ahead));
  }
  return latest;
}

// Tells how far the session's pictures must move to stay with its sound, whose frames sit on a
// fixed grid instead of at their recorded times. A first frame recorded 50000 us after the start
// and placed at 42000 gives -8000, so pictures move 8000 us earlier. It needs session_start_us_
// and a filled queue.
int64_t SpeakerRecordTranscoderImp::SessionVideoShiftUs() const {
  // The session's first audio frame, and the slot it will be given once it
  // is taken from the frames read ahead.
  const auto first = std::find_if(lookahead_.begin(), lookahead_.end(), [](const IndexRecord& record) {
    return record.result == SpeakerRecordIndexReader::kRecord && record.entry.header.type == kAudioData;
  });
  // The queue reaches to the stop record or holds the full audio lead, so finding none means the
  // session has no audio to align with.
  if (first == lookahead_.end()) return 0;
  const int64_t first_us = SaturatingSub(first->entry.header.record_timestamp_us, session_start_us_);
  // The frame itself is still queued here, so counting starts behind it; otherwise it would limit
  // its own slot.
  const size_t after = static_cast<size_t>(first - lookahead_.begin()) + 1;
  const int64_t slot = LatestSlotFor(AacFrameSlot(first_us), after);
  // Recorded before the session's start (its priming), the frame still
  // takes slot 0.
  const int64_t shift = SaturatingSub(AacFrameTimeUs(std::max<int64_t>(slot, 0)), first_us);
  // A frame placed far from its own time was recorded late, or the sound
  // card runs fast: its time says nothing of the pictures'.
  if (shift <= -2 * kAudioFrameDurationUs || shift >= kAudioFrameDurationUs) return 0;
  return shift;
}

bool SpeakerRecordTranscoderImp::StartMediaSession() {
  SpeakerRecordEntry entry;
  if (NextIndexRecord(&entry) != SpeakerRecordIndexReader::kRecord) {
    VX_LOG(LS_ERROR) << "failed in GetNextRecordHeader";
    return false;
  }
  if (entry.header.type != kStartRecording) {
    VX_LOGF(LS_ERROR, "unexpected type = %d", static_cast<int>(entry.header.type));
    return false;
  }
  VX_LOG(LS_INFO) << "got kStartRecording record " << ", record_timestamp_us = "
                  << entry.header.record_timestamp_us;
  // Set before the shift is computed, because SessionVideoShiftUs measures recorded times from it.
  // The queue it searches was filled by the NextIndexRecord call above.
  session_start_us_ = entry.header.record_timestamp_us;
  session_shift_us_ = SessionVideoShiftUs();
  // The time the next audio frame will get in PushAudioFrame, so the session follows the previous
  // one without a gap, however much time lay between the recordings. The shift then aligns
  // pictures with sound.
  session_origin_us_ = SaturatingAdd(AacFrameTimeUs(frames_written_ + 1), session_shift_us_);
  session_drifts_.Clear();
  last_audio_stamp_us_ = entry.header.record_timestamp_us;
  session_frames_ = 0;
  session_frames_dropped_ = 0;
  return true;
}

// A stop ends the wait too; without that test Finalize would wait forever for a paused thread.
void SpeakerRecordTranscoderImp::WaitWhilePaused() {
  while (is_paused_ && !is_thread_stopped_) vx_utility::Thread::Sleep(kPausePollMs);
}

// Progress is the share of index bytes consumed, not of playing time: 1200 of 4800 bytes is 25
// percent. The observer is called on the transcoding thread and may stop the run from there.
void SpeakerRecordTranscoderImp::ReportProgress(vx_utility::StopWatch* watch) {
  if (watch->TimeInMilliseconds() <= kProgressIntervalMs) return;
  const uint64_t position = index_position_;
  const uint32_t percent =
      static_cast<uint32_t>(static_cast<double>(position) / static_cast<double>(index_size_) * 100);
  VX_LOG(LS_INFO) << "Progress = " << percent << ", current_position = " << position;
  SpeakerRecordTranscoderObserver* observer = observer_.load();
  if (observer != nullptr) observer->OnProgressUpdate(percent, static_cast<uint32_t>(position));
  watch->Restart();
}

bool SpeakerRecordTranscoderImp::ProcessMediaSession() {
  // Starts anew with each session, while media_type_ and video_attributes_ are members and keep
  // their values from one session to the next.
  SessionState state;
  vx_utility::StopWatch progress_watch;
  while (!is_thread_stopped_) {
    WaitWhilePaused();
    ReportProgress(&progress_watch);
    // The observer may have stopped the transcoding from the progress call.
    if (is_thread_stopped_) break;
    SpeakerRecordEntry entry;
    const SpeakerRecordIndexReader::Result result = NextIndexRecord(&entry);
    if (result == SpeakerRecordIndexReader::kUnknownType) {
      VX_LOG(LS_WARNING) << "unexpected header.type = " << entry.header.type;
      return false;
    }
    if (result != SpeakerRecordIndexReader::kRecord) {
      VX_LOG(LS_ERROR) << "failed in GetNextRecordHeader";
      return false;
    }
    bool ok = true;
    switch (entry.header.type) {
      case kStopRecording:
        VX_LOG(LS_INFO) << "got stop record" << ", record_timestamp_us = " << entry.header.record_timestamp_us;
        if (session_frames_dropped_ > 0) {
          VX_LOG(LS_WARNING) << session_frames_dropped_ << " audio frame(s) beyond the session's time dropped";
        }
        // Pads the sound up to the recorded stop. The next session starts where the audio frames
        // end, so without this the tail of the session would be cut from the output timeline.
        return FillSilenceUntil(
            AacFrameSlot(SaturatingSub(entry.header.record_timestamp_us, session_start_us_)), &state);
      case kNewChannel:
        ok = OnNewChannel(entry, &state);
        break;
      case kNewVideoAttributes:
        ok = OnNewVideoAttributes(entry, &state);
        break;
      case kVideoData:
        ok = OnVideoData(entry, &state);
        break;
      case kAudioData:
        ok = OnAudioData(entry, &state);
        break;
      default:
        VX_LOG(LS_WARNING) << "unexpected header.type = " << entry.header.type;
        return false;
    }
    if (!ok) return false;
  }
  return true;
}

// Media type 0 means a channel without video, which shows the icon clip at once. After any switch
// the decoder has no matching reference picture, so delta frames are dropped until a key frame
// arrives. attributes_pending records that the writer now expects the icon's size and must be
// given the recorded one again.
bool SpeakerRecordTranscoderImp::OnNewChannel(const SpeakerRecordEntry& entry, SessionState* state) {
  VX_LOG(LS_INFO) << "got kNewChannel record" << ", record_timestamp_us = " << entry.header.record_timestamp_us
                  << ", record.media_type = " << entry.new_channel.media_type;
  media_type_ = entry.new_channel.media_type;
  state->waiting_for_key_frame = true;
  if (media_type_ != 0) return true;
  if (!SetOutputVideoAttributes(kIconWidth, kIconHeight, 0)) return false;
  if (!PushIconOnlyFrames(entry.header.record_timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in PushIconOnlyFrames";
    return false;
  }
  state->attributes_pending = true;
  return true;
}

bool SpeakerRecordTranscoderImp::OnNewVideoAttributes(const SpeakerRecordEntry& entry, SessionState* state) {
  if (media_type_ == 0) {
    VX_LOG(LS_ERROR) << "no data should not has video attribute";
    return false;
  }
  // Kept for later as well: once an icon clip has changed the writer's size, OnVideoData restores
  // it from here.
  video_attributes_ = entry.video_attributes;
  VX_LOG(LS_INFO) << "got kNewVideoAttributes record" << ", record_timestamp_us = "
                  << entry.header.record_timestamp_us << ", record.height = " << video_attributes_.height
                  << ", record.width = " << video_attributes_.width
                  << ", record.rotation_angle = " << video_attributes_.rotation_angle;
  if (!SetOutputVideoAttributes(video_attributes_.width, video_attributes_.height,
                                static_cast<VideoRotationAngle>(video_attributes_.rotation_angle))) {
    return false;
  }
  state->attributes_pending = false;
  return true;
}

bool SpeakerRecordTranscoderImp::OnVideoData(const SpeakerRecordEntry& entry, SessionState* state) {
  if (media_type_ == 0) {
    VX_LOG(LS_ERROR) << "no data should not has video data";
    return false;
  }
  if (!video_file_.ReadFrame(entry.video_data.start_position, entry.video_data.size, &buffer_)) {
    VX_LOG(LS_ERROR) << "failed in ReadVideoData";
    return false;
  }
  if (state->waiting_for_key_frame) {
    if (!H264::IsKeyFrame(buffer_.data, buffer_.size)) {
      VX_LOG(LS_WARNING) << "need a key frame, so drop this delta frame"
                         << "header.record_timestamp_us = " << entry.header.record_timestamp_us;
      // Dropping a delta frame is normal after a switch or an icon clip, so it does not fail the
      // session.
      return true;
    }
    // The key frame is the first picture after the clip, so the writer must have the recorded size
    // back before it is pushed.
    if (state->attributes_pending) {
      if (!SetOutputVideoAttributes(video_attributes_.width, video_attributes_.height,
                                    static_cast<VideoRotationAngle>(video_attributes_.rotation_angle))) {
        return false;
      }
      state->attributes_pending = false;
    }
    state->waiting_for_key_frame = false;
  }
  if (!PushVideoData(entry.header.record_timestamp_us, buffer_.data, buffer_.size)) {
    VX_LOG(LS_ERROR) << "failed in PushVideoData";
    return false;
  }
  return true;
}

// Places a frame in the session's run of slots: it is dropped when the sound is too far ahead,
// otherwise silence is added up to its slot and the frame is pushed. Frames are never moved back,
// so a late one simply takes the next free slot.
bool SpeakerRecordTranscoderImp::OnAudioData(const SpeakerRecordEntry& entry, SessionState* state) {
  if (!audio_file_.ReadFrame(entry.audio_data.start_position, entry.audio_data.size, &buffer_)) {
    VX_LOG(LS_ERROR) << "failed in ReadAudioData";
    return false;
  }
  const int64_t recorded_slot =
      AacFrameSlot(SaturatingSub(entry.header.record_timestamp_us, session_start_us_));
  // With 20 frames written, one recorded for slot 15 is still kept and one for slot 14 is dropped.
  // Only the first drop is logged here; the stop record logs the total.
  if (session_frames_ - recorded_slot > kMaxLeadFrames) {
    if (session_frames_dropped_++ == 0) {
      VX_LOG(LS_WARNING) << "more audio than time, dropping the frame recorded at "
                         << entry.header.record_timestamp_us;
    }
    return true;
  }
  std::vector<uint8_t> silent;
  // Silence is derived from a real frame of this stream. It is made before the filling below, so
  // even the gap before the very first frame can be filled, and a failed attempt keeps the
  // previous silent frame.
  if (MakeSilentAdtsFrame(buffer_.data, buffer_.size, &silent)) silent_frame_.swap(silent);
  // Frames still to come may have been recorded late; the silence before
  // this frame is only what they cannot fill.
  if (!FillSilenceUntil(LatestSlotFor(recorded_slot), state)) return false;
  // Taken before the push, which advances session_frames_.
  const int64_t slot = session_frames_;
  if (!PushAudioFrame(entry.header.record_timestamp_us, buffer_.data, buffer_.size, state)) return false;
  // Only a frame recorded about a frame after the one before tells the
  // sound's clock: one that came late, or after a gap, does not.
  const int64_t step = SaturatingSub(entry.header.record_timestamp_us, last_audio_stamp_us_);
  last_audio_stamp_us_ = entry.header.record_timestamp_us;
  // Accepts steps from 10666 to 31999 us. The stamp above is updated in any case, so the frame
  // after an outlier is compared with its direct predecessor.
  if (step < kAudioFrameDurationUs / 2 || step > kAudioFrameDurationUs * 3 / 2) return true;
  // How much later the sound sits than its recorded time, beyond the fixed shift. With a shift of
  // -7000, a slot at 1000000 and a frame recorded at 1003000, the drift is 1007000 - 1003000 =
  // 4000. A picture recorded with that frame then goes to 1003000 - 7000 + 4000 = 1000000, level
  // with the sound.
  session_drifts_.Add(SaturatingSub(SaturatingSub(AacFrameTimeUs(slot), session_shift_us_),
                                    SaturatingSub(entry.header.record_timestamp_us, session_start_us_)));
  return true;
}

// A median of 999 us yields 0, while 1000 us is applied in full.
int64_t SpeakerRecordTranscoderImp::SessionDriftUs() const {
  // The median: one frame recorded late does not move the pictures.
  const int64_t drift = session_drifts_.Median();
  // Below a millisecond the sound keeps its recorded times.
  return drift > -kDriftDeadBandUs && drift < kDriftDeadBandUs ? 0 : drift;
}

// Adds silent frames until the next free slot is the given one; a slot already reached adds
// nothing. Before any silent frame could be made the gap stays unfilled, which is not an error.
bool SpeakerRecordTranscoderImp::FillSilenceUntil(int64_t slot, SessionState* state) {
  if (silent_frame_.empty()) return true;
  if (slot - session_frames_ > kMaxSilenceFrames) {
    VX_LOG(LS_WARNING) << "a gap of " << slot - session_frames_ << " audio frames, filling "
                       << kMaxSilenceFrames << " of them with silence";
    // The cap applies per call: with 100 frames written and slot 200100 wanted, filling ends at
    // slot 168850.
    slot = session_frames_ + kMaxSilenceFrames;
  }
  while (session_frames_ < slot && !is_thread_stopped_) {
    // The silent frame gets the recorded time of its slot, because PushAudioFrame places an icon
    // clip by that time if one falls due.
    const int64_t at = SaturatingAdd(session_start_us_, AacFrameTimeUs(session_frames_));
    if (!PushAudioFrame(at, silent_frame_.data(), static_cast<uint32_t>(silent_frame_.size()), state)) return false;
  }
  return true;
}

// Real and silent frames both pass through here, so this is where the output clock advances and
// where missing video is noticed. The recorded time does not affect the audio; it only places an
// icon clip.
bool SpeakerRecordTranscoderImp::PushAudioFrame(int64_t record_timestamp_us, const uint8_t* data, uint32_t size,
                                                SessionState* state) {
  // Computed from the total count instead of adding a rounded duration each time, so rounding
  // errors do not pile up. StartMediaSession uses the same frames_written_ + 1 for its origin, and
  // the two must agree.
  audio_clock_us_ = AacFrameTimeUs(frames_written_ + 1);
  if (!mp4_sink_writer_->PushAudioSample(audio_clock_us_, data, size)) {
    VX_LOG(LS_ERROR) << "failed in mp4_sink_writer_->PushAudioSample";
    return false;
  }
  ++frames_written_;
  ++session_frames_;
  const int64_t since_video = SaturatingSub(audio_clock_us_, last_video_output_timestamp_us_);
  const int64_t limit = state->waiting_for_key_frame ? kKeyFrameWaitLimitUs : kVideoGapLimitUs;
  // With the last picture at 1000000, the clip comes at the first audio frame after 1500000 while
  // a key frame is awaited, else after 6000000. If no picture was ever pushed, it comes with the
  // first audio frame.
  if (video_pushed_ && since_video <= limit) return true;
  if (media_type_ != 0) VX_LOG(LS_WARNING) << "too long for next video frame, insert icon only frames.";
  if (!state->attributes_pending && !SetOutputVideoAttributes(kIconWidth, kIconHeight, 0)) return false;
  if (!PushIconOnlyFrames(record_timestamp_us)) {
    VX_LOG(LS_ERROR) << "failed in PushIconOnlyFrames";
    return false;
  }
  state->attributes_pending = true;
  // Delta frames after the clip would refer to pictures from before it. Waiting also selects the
  // shorter limit, so the clip repeats about every half second until a key frame arrives.
  state->waiting_for_key_frame = true;
  return true;
}

bool SpeakerRecordTranscoderImp::SetOutputVideoAttributes(uint32_t width, uint32_t height,
                                                          VideoRotationAngle rotation) {
  if (!mp4_sink_writer_->SetNewInputVideoAttributes(width, height, rotation)) {
    VX_LOG(LS_ERROR) << "failed in mp4_sink_writer_->SetNewInputVideoAttributes";
    return false;
  }
  return true;
}

// The eight frames cover 70 ms from the given time. The caller sets the writer to the icon's size
// beforehand.
bool SpeakerRecordTranscoderImp::PushIconOnlyFrames(int64_t record_timestamp_us) {
  for (size_t i = 0; i < kIconFrameCount; ++i) {
    const int64_t timestamp = SaturatingAdd(record_timestamp_us, static_cast<int64_t>(i) * kMinVideoSpacingUs);
    if (!PushVideoData(timestamp, kIconFrames[i].data, kIconFrames[i].size)) {
      VX_LOG(LS_ERROR) << "failed in PushVideoData";
      return false;
    }
  }
  return true;
}

// Maps a recorded time to output time: the session's origin plus the time since its start plus the
// present drift. Times before the session's start count as zero.
bool SpeakerRecordTranscoderImp::PushVideoData(int64_t record_timestamp_us, const uint8_t* data,
                                               uint32_t size) {
  // The recorded time within the session, on the session's output time line.
  const int64_t distance = SaturatingSub(record_timestamp_us, session_start_us_);
  const int64_t candidate =
      SaturatingAdd(SaturatingAdd(session_origin_us_, distance < 0 ? 0 : distance), SessionDriftUs());
  const int64_t earliest = SaturatingAdd(last_video_output_timestamp_us_, kMinVideoSpacingUs);
  // Output times must keep rising, even when the drift falls or an icon clip has run ahead. After
  // a picture at 1000000, a candidate of 1004000 is moved to 1010000.
  const int64_t output = candidate >= earliest ? candidate : earliest;
  last_video_output_timestamp_us_ = output;
  if (!mp4_sink_writer_->PushVideoSample(output, data, size)) {
    VX_LOG(LS_ERROR) << "failed in mp4_sink_writer_->PushVideoSample";
    return false;
  }
  video_pushed_ = true;
  return true;
}

void SpeakerRecordTranscoderImp::OnStateChanged(MediaComponentState state) {
  VX_LOG(LS_INFO) << "state = " << state;
}

// Only kMp4SinkWriterFailed counts as a failure; other codes are just logged. The observer can
// receive kMp4SinkWriterError from here and later kTranscodeFailed from Run for the same run.
void SpeakerRecordTranscoderImp::OnError(Mp4SinkWriterErrorCode error_code) {
  VX_LOG(LS_WARNING) << "error_code = " << error_code;
  // Recorded before the initialised test, so CloseOutput learns of the failure even when the
  // observer is not told.
  if (error_code == kMp4SinkWriterFailed) writer_failed_ = true;
  if (!is_initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return;
  }
  // Loaded once, so the pointer tested is the one called even if ReleaseResources clears the
  // member in between.
  SpeakerRecordTranscoderObserver* observer = observer_.load();
  if (error_code == kMp4SinkWriterFailed && observer != nullptr) observer->OnError(kMp4SinkWriterError);
}

void SpeakerRecordTranscoderImp::OnEvent(int32_t event_code, void*, void*) {
  VX_LOG(LS_INFO) << "event_code = " << event_code;
}

}  // namespace vxrtc

#ifndef VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_IMP_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_IMP_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "vx_utility/raw_buffer.h"
#include "vx_utility/thread.h"
#include "vx_utility/window_median.h"
#include "vxrtc/recording/media_component_factory.h"
#include "vxrtc/recording/speaker_record_data_file.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/speaker_record_format.h"
#include "vxrtc/recording/speaker_record_transcoder.h"

namespace vx_utility {
class StopWatch;
}

namespace vxrtc {

// Turns a speaker-record file set into one MP4 file on a thread of its own.
// The output keeps each session's time line: audio frames go to the frame
// slot they were recorded in (missing audio becomes silence, a surplus is
// dropped), video frames keep their recorded times, at least 10 ms apart;
// stretches without video get the icon-only clip.
class SpeakerRecordTranscoderImp : public SpeakerRecordTranscoder,
                                   public vx_utility::Runnable,
                                   public Mp4SinkWriterObserver {
 public:
  SpeakerRecordTranscoderImp();
  ~SpeakerRecordTranscoderImp() override;
  SpeakerRecordTranscoderImp(const SpeakerRecordTranscoderImp&) = delete;
  SpeakerRecordTranscoderImp& operator=(const SpeakerRecordTranscoderImp&) = delete;

  bool EstimateOutputSize(const char* folder, int64_t* size) override;
  bool StartTranscoding(const char* folder, const char* output_path,
                        SpeakerRecordTranscoderObserver* observer,
                        MediaComponentFactory* factory) override;
  bool PauseTranscoding() override;
  bool ResumeTranscoding() override;
  // Safe from the observer's callbacks: there the thread is only told to
  // stop, and it closes the MP4 file itself as it ends.
  bool StopTranscoding() override;
  bool SetZorviklogPath(const char* path) override;
  bool SetD3dManger(void* d3d11_manager, void* d3d9_manager) override;
  bool SetPreferHW(bool prefer) override;
  bool SetDx9Caps(int caps) override;
  bool GetDx9Caps(int* caps) override;
  bool GetDx9CapsType(int* type) override;

  virtual void Run(vx_utility::Thread* thread) override;
  virtual void Stop() override;

  virtual void OnStateChanged(MediaComponentState state) override;
  virtual void OnError(Mp4SinkWriterErrorCode error_code) override;
  virtual void OnEvent(int32_t event_code, void* first, void* second) override;

 private:
  // Session-local state of the loop.
  struct SessionState {
    bool waiting_for_key_frame = true;
    bool attributes_pending = false;
  };

  bool Initialize(const char* folder, const char* output_path);
  bool OpenSpeakerRecord(const std::string& folder);
  bool CreateMp4SinkWriter(const char* output_path);
  void Finalize();
  void ReleaseResources();
  // Ends the writer's stream, which completes the MP4 file; false when the
  // writer reported an error at any time, so the file is not whole.
  bool CloseOutput();
  bool OnTranscodingThread() const;

  bool TranscodeSessions();
  // The index record after the last one handed out, read ahead so that the
  // audio of the next seconds is known; the position is where it ends.
  SpeakerRecordIndexReader::Result NextIndexRecord(SpeakerRecordEntry* entry);
  void FillLookahead();
  // The latest slot for an audio frame recorded in `slot` that leaves room
  // for the frames read ahead (from position `from` on) before their own
  // recorded slots.
  int64_t LatestSlotFor(int64_t slot, size_t from = 0) const;
  // How far the session's pictures move on the output beyond their recorded
  // distance from its start: audio starts on a whole frame, so the pictures
  // take the part of a frame its first frame could not, and the two keep
  // their recorded distance. 0 when no audio of the session is read ahead.
  int64_t SessionVideoShiftUs() const;
  // The median of the session's drifts.
  int64_t SessionDriftUs() const;
  bool StartMediaSession();
  bool ProcessMediaSession();
  void ReportProgress(vx_utility::StopWatch* watch);
  void WaitWhilePaused();
  // Each handles one index record of a session.
  bool OnNewChannel(const SpeakerRecordEntry& entry, SessionState* state);
  bool OnNewVideoAttributes(const SpeakerRecordEntry& entry, SessionState* state);
  bool OnVideoData(const SpeakerRecordEntry& entry, SessionState* state);
  bool OnAudioData(const SpeakerRecordEntry& entry, SessionState* state);
  // Writes one audio frame in the session's next slot, then checks how long
  // the video has been missing; `record_timestamp_us` places an icon clip.
  bool PushAudioFrame(int64_t record_timestamp_us, const uint8_t* data, uint32_t size, SessionState* state);
  // Silence up to the session's slot `slot` (when a frame to copy the
  // stream parameters from has been seen).
  bool FillSilenceUntil(int64_t slot, SessionState* state);
  bool SetOutputVideoAttributes(uint32_t width, uint32_t height, VideoRotationAngle rotation);
  bool PushIconOnlyFrames(int64_t record_timestamp_us);
  bool PushVideoData(int64_t record_timestamp_us, const uint8_t* data, uint32_t size);

  std::atomic<bool> is_initialized_{false};
  std::atomic<bool> is_paused_{false};
  std::atomic<bool> is_thread_stopped_{false};
  // Set when the observer stopped the transcoding from the thread itself:
  // the thread then releases the writer and the files as it ends.
  std::atomic<bool> release_on_exit_{false};
  std::atomic<std::thread::id> thread_id_{};
  // The writer reported an error: the file it writes is not whole.
  std::atomic<bool> writer_failed_{false};
  // StartStreaming succeeded and EndStreaming has not run yet.
  bool streaming_ = false;
  bool video_pushed_ = false;
  vx_utility::Thread thread_;

  std::atomic<SpeakerRecordTranscoderObserver*> observer_{nullptr};
  MediaComponentFactory* mc_factory_ = nullptr;
  Mp4SinkWriter* mp4_sink_writer_ = nullptr;

  SpeakerRecordDataFile video_file_{"video_file_"};
  SpeakerRecordDataFile audio_file_{"audio_file_"};
  SpeakerRecordIndexReader index_file_;
  // Where the transcodable part of the index ends (the file size unless
  // the index ends in damage).
  uint64_t index_size_ = 0;
  vx_utility::RawBuffer buffer_;

  SpeakerRecordDescReader desc_reader_;
  SpeakerRecordOverall overall_;

  // Output timeline: the session's start on the recording clock and on the
  // output clock, audio frames written in the session and in all.
  int64_t session_start_us_ = 0;
  int64_t session_origin_us_ = 0;
  int64_t session_shift_us_ = 0;
  // How far the session's sound frames stand on the output clock from their
  // recorded times, latest last: a sound card's clock is not the system's,
  // and the pictures follow the sound by as much. Taken over the last 64
  // sound frames (1.4 s).
  static constexpr size_t kDriftFrames = 64;
  vx_utility::WindowMedian session_drifts_{kDriftFrames};
  int64_t last_audio_stamp_us_ = 0;
  int64_t session_frames_ = 0;
  int64_t frames_written_ = 0;
  int64_t session_frames_dropped_ = 0;
  int64_t audio_clock_us_ = 0;
  std::vector<uint8_t> silent_frame_;
  struct IndexRecord {
    SpeakerRecordIndexReader::Result result;
    SpeakerRecordEntry entry;
    uint64_t end;
  };
  // Records read but not yet handed out: up to a few seconds of audio, never
  // beyond the end of the session.
  std::deque<IndexRecord> lookahead_;
  size_t lookahead_audio_ = 0;
  bool lookahead_closed_ = false;
  uint64_t index_position_ = 0;
  int64_t last_video_output_timestamp_us_ = 0;
  uint32_t media_type_ = 0;
  NewVideoAttributesRecord video_attributes_;

  std::string log_path_;
  void* d3d11_manager_ = nullptr;
  void* d3d9_manager_ = nullptr;
  bool prefer_hw_ = true;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_TRANSCODER_IMP_H_

#ifndef VXRTC_RECORDING_SPEAKER_RECORDER_H_
#define VXRTC_RECORDING_SPEAKER_RECORDER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vx_utility/file.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/task_handler.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_codec.h"
#include "vxrtc/media/video/video_frame_relay_callback.h"
#include "vxrtc/network/engine_services.h"
#include "vxrtc/recording/remote_picture_pacing.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/speaker_record_format.h"

namespace vxrtc {

class SpeakerRecorderObserver {
 public:
  virtual ~SpeakerRecorderObserver() {}
  // A write into the set failed; recording has stopped.
  virtual void OnFailedToWriteSpeakerRecord() = 0;
};

// Records the active speaker's video (or a shared desktop) with the mixed
// meeting audio as a speaker-record set. Public operations only copy their
// arguments and the clock into a task; every file write, table and channel
// decision happens on the recorder's own task thread, in queue order.
class SpeakerRecorder : public VideoFrameRelayCallback, public AudioMixerRecorderSink {
 public:
  struct VideoChannelInfo {
    uint32_t ssrc = 0;     // 0: no video
    uint32_t user_id = 0;  // 0: nobody
    uint32_t type = 0;     // media_type: 2 camera, 3 desktop, 0 no video
    bool operator==(const VideoChannelInfo& other) const {
      return ssrc == other.ssrc && user_id == other.user_id && type == other.type;
    }
  };

  struct RecvEncodedVideoFrame {
    uint32_t ssrc = 0;
    int64_t timestamp_us = 0;
    uint32_t frame_type = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rotation_angle = 0;
    uint32_t rtp_timestamp = 0;  // 90 kHz
    vx_utility::RawBuffer data;
  };

  struct RecvAudioFrame {
    int64_t timestamp_us = 0;
    vx_utility::RawBuffer data;
  };

  static constexpr unsigned int kTaskPollMs = 10;
  // Frames carry the time they were handed over, so their writes may wait
  // for a batch: one wake of the writer per batch instead of one per frame.
  static constexpr unsigned int kTaskBatchDelayMs = 100;

  SpeakerRecorder() = default;
  ~SpeakerRecorder() override;
  SpeakerRecorder(const SpeakerRecorder&) = delete;
  SpeakerRecorder& operator=(const SpeakerRecorder&) = delete;

  // VideoFrameRelayCallback
  bool OnEncodedFrame(const EncodedImage* image, uint32_t ssrc) override;
  // AudioMixerRecorderSink
  bool OnEncodedData(EncodedAudioFrame* frame) override;

  // `path` ends with a separator; an empty one leaves the recorder off. The
  // set's files are created at the first StartRecording, so an earlier set
  // in the folder survives a connection that never records.
  bool Initialize(const std::string& path, AudioFactory* factory, SpeakerRecorderObserver* observer);
  bool Finalize();

  bool UpdateVideoSsrcMapping(bool is_local, const uint32_t* ssrcs, const uint32_t* user_ids,
                              const StreamMediaType* media_types, uint32_t count);
  bool UpdateVoiceActivity(const uint32_t* user_ids, const uint8_t* speaking, uint32_t count);
  bool StartRecording();
  bool StopRecording();
  bool MuteLocalMicrophone(bool muted);

 private:
  struct VideoAttributes {
    uint32_t rotation_angle = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator!=(const VideoAttributes& other) const {
      return rotation_angle != other.rotation_angle || width != other.width || height != other.height;
    }
  };

  int64_t Now() const;
  bool Post(std::function<bool()> work);

  bool CreateRecordFile(const std::string& path);
  bool CreateRecordSet();
  bool ProcessUpdateVideoSsrcMapping(bool is_local, const std::vector<VideoChannelInfo>& entries,
                                     int64_t timestamp_us);
  bool ProcessUpdateVoiceActivity(const std::vector<std::pair<uint32_t, bool>>& entries, int64_t timestamp_us);
  bool ProcessStartRecording(int64_t timestamp_us);
  bool ProcessStopRecording(int64_t timestamp_us);
  bool ProcessMuteLocalMicrophone(bool muted);
  bool ProcessVideoFrame(const RecvEncodedVideoFrame& frame);
  bool ProcessAudioFrame(const RecvAudioFrame& frame);

  bool DeterminNextChannel(uint32_t ssrc, int64_t timestamp_us);
  bool SwitchChannel(const VideoChannelInfo& channel, int64_t timestamp_us);
  bool WriteVideoFrame(const RecvEncodedVideoFrame& frame);
  bool IsSpeaking(uint32_t user_id) const;
  AudioMixerRecorderSource MixerSource() const;

  // One record (header and payload) with one write call, its own timestamp
  // adjusted by the timestamp rule.
  bool WriteToIndexFile(SpeakerRecordEntry entry);
  // Appends media bytes with one write call; *position gets where they start.
  bool WriteToFile(vx_utility::File& file, const vx_utility::RawBuffer& data, size_t* position);
  // After a short write: moves back to where the write began and drops what
  // it left, then reports and stops. False when the file cannot move back.
  bool TakeBackFailedWrite(vx_utility::File& file, size_t position, const char* seek_failure);
  void OnWriteFailure();

  std::atomic<bool> is_initialized_{false};
  std::atomic<bool> is_recording_{false};
  bool is_local_microphone_muted_ = false;
  AudioFactory* audio_factory_ = nullptr;
  SpeakerRecorderObserver* observer_ = nullptr;
  AudioMixerRecorder* mixer_recorder_ = nullptr;
  vx_utility::TaskHandler task_handler_;
  vx_utility::File video_file_;
  vx_utility::File audio_file_;
  vx_utility::File index_file_;
  // Start of the set's clock on the monotonic clock: read by every caller
  // thread, so it is one atomic value rather than a stopwatch object.
  std::atomic<int64_t> stop_watch_start_us_{0};
  std::map<uint32_t, VideoChannelInfo> remote_channels_;
  std::map<uint32_t, VideoChannelInfo> local_channels_;
  RemotePicturePacing remote_pacing_;
  std::set<uint32_t> local_video_users_;
  std::set<uint32_t> remote_video_users_;
  std::map<uint32_t, bool> voice_activity_;
  VideoChannelInfo current_channel_;
  int64_t last_index_timestamp_us_ = 0;
  VideoAttributes last_video_attributes;
  SpeakerRecordDescWriter desc_writer_;
  std::string record_path_;
  bool record_set_created_ = false;
  // Set while the recorder stops itself after a failed write, so the stop's
  // own failures neither report again nor stop again.
  bool stopping_after_failure_ = false;
  vx_utility::ByteBufferWriter index_writer_{vx_utility::ByteBuffer::NETWORK_ORDER};
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORDER_H_

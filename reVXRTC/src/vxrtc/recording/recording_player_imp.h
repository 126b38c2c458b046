#ifndef VXRTC_RECORDING_RECORDING_PLAYER_IMP_H_
#define VXRTC_RECORDING_RECORDING_PLAYER_IMP_H_

#include <memory>
#include <vector>

#include "vxrtc/api/recording_player.h"
#include "vxrtc/media/audio/audio_remote_track.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/media/video/video_frame_relay_callback.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"
#include "vxrtc/network/sctp/sctp_receiver.h"
#include "vxrtc/recording/recording_file_source.h"
#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

class AudioFactory;
class VideoFactory;

// Replays a capture through a receiver, tracks and statistics center of its
// own, bound to the SSRCs the engine uses in meetings.
class RecordingPlayerImp : public RecordingPlayer,
                           public StatiscsCenterObserver,
                           public SctpReceiver,
                           public RecordingFileSourceObserver,
                           public InBoundRtpMediaObserver {
 public:
  RecordingPlayerImp();
  ~RecordingPlayerImp() override;
  RecordingPlayerImp(const RecordingPlayerImp&) = delete;
  RecordingPlayerImp& operator=(const RecordingPlayerImp&) = delete;

  // RecordingPlayer
  bool InitializePlayer(void* video_factory, void* audio_factory, RecordingPlayerObserver* observer) override;
  bool FinalizePlayer() override;
  bool SetRecordingFolder(const char* folder) override;
  bool SetMaximumMediaChannel(uint32_t video_channel_num, uint32_t audio_channel_num) override;
  bool EnableLocalWebcamChannel(bool enable) override;
  bool EnableLocalDesktopChannel(bool enable) override;
  bool EnableLocalMicrophoneChannel(bool enable) override;
  bool Play() override;
  bool Pause() override;
  bool Stop() override;
  bool Seek(int64_t position) override;
  bool GetDuration(int64_t* duration) override;
  bool GetCurrentClock(int64_t* clock) override;
  bool EnableLoop(bool enable) override;

  // StatiscsCenterObserver
  void OnUpdateStatiscsInfo(const Json::Value* stats) override;
  // SctpReceiver
  bool OnSctpData(const uint8_t* data, uint32_t size, int line) override;
  // RecordingFileSourceObserver
  void OnStateChange(RecordingFileSourceState state) override;
  void OnEvent(RecordingFileSourcEventId event_id) override;
  // InBoundRtpMediaObserver
  bool OnRecvRtpAudioPacket() override;
  bool OnRecvRtpVideoPacket() override;

 private:
  // Stands where a meeting puts the speaker recorder.
  class DummySpeakerRecorder : public VideoFrameRelayCallback {
   public:
    bool OnEncodedFrame(const EncodedImage*, uint32_t) override { return true; }
  };

  bool EnableLocalVideoChannel(bool* enabled, VideoRemoteTrack* track, uint32_t ssrc, const char* name);
  bool NotSupported();

  bool initialized_ = false;
  RecordingPlayerObserver* observer_ = nullptr;
  VideoFactory* video_factory_ = nullptr;
  AudioFactory* audio_factory_ = nullptr;
  RtpRtcpReceiverImp rtp_receiver_;
  StatiscsCenter stats_center_;
  RecordingFileSource file_source_;
  std::vector<std::unique_ptr<VideoRemoteTrack>> video_remote_tracks_;
  std::vector<std::unique_ptr<AudioRemoteTrack>> audio_remote_tracks_;
  bool webcam_enabled_ = false;
  bool desktop_enabled_ = false;
  bool microphone_enabled_ = false;
  VideoRemoteTrack local_webcam_track_;
  VideoRemoteTrack local_desktop_track_;
  AudioRemoteTrack local_microphone_track_;
  DummySpeakerRecorder dummy_speaker_recorder_;
};

// What the engine's CreateRecordingPlayer and ReleaseRecordingPlayer do
// after their shared set-up.
bool CreateRecordingPlayerImp(RecordingPlayer** player);
bool ReleaseRecordingPlayerImp(RecordingPlayer* player);

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_RECORDING_PLAYER_IMP_H_

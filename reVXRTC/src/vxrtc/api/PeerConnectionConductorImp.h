#ifndef VXRTC_API_PEERCONNECTIONCONDUCTORIMP_H_
#define VXRTC_API_PEERCONNECTIONCONDUCTORIMP_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vx_utility/event.h"
#include "vx_utility/task_handler.h"
#include "vx_utility/thread.h"
#include "vxrtc/api/PeerConnectionConductor.h"
#include "vxrtc/api/backdoor_request.h"
#include "vxrtc/api/conductor_clock.h"
#include "vxrtc/api/stats_period_figures.h"
#include "vxrtc/api/upload_quality_decision.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc/e2ee/e2ee_message_handler.h"
#include "vxrtc/media/local_track_event_observer.h"
#include "vxrtc/network/bandwidth_control/network_quality_indicator.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/transport_channel.h"
#include "vxrtc/network/transport_channel_observer.h"
#include "vxrtc/recording/speaker_recorder.h"
#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

class AudioFactory;
class AudioLocalTrack;
class AudioRemoteTrack;
class ConfigCenter;
class NetworkTransportChannel;
class QosSettingCenter;
class RTPPacedSender;
class RtpRtcpReceiverImp;
class VideoFactory;
class VideoFrameRelayCallback;
class VideoLocalTrack;
class VideoRemoteTrack;

// Hands what the local tracks raise on their device threads to the host's
// observer.
class LocalTrackEventForwarder : public LocalTrackEventObserver {
public:
    void set_observer(PeerConnectionConductor::PeerConnectionConductorObserver* observer) { observer_ = observer; }
    bool OnEvent(int32_t id, void* data1, void* data2) override;
    void OnVideoCaptureNotify(int32_t condition, const char* text, void* data) override;
    void OnAudioCapturerEvent(AudioCapturerEventId id, void* data1, void* data2) override;

private:
    std::atomic<PeerConnectionConductor::PeerConnectionConductorObserver*> observer_{nullptr};
};

class PeerConnectionConductorImp;

// Hands the speaker recorder's write failures (raised on its own thread) to
// the conductor.
class SpeakerRecordFailureForwarder : public SpeakerRecorderObserver {
public:
    explicit SpeakerRecordFailureForwarder(PeerConnectionConductorImp* conductor) : conductor_(conductor) {}
    void OnFailedToWriteSpeakerRecord() override;

private:
    PeerConnectionConductorImp* conductor_;
};

// The engine behind PeerConnectionConductor. Public operations only check
// `inited_`, copy their arguments into a task and post it; the task thread
// owns every member except the atomics named below.
class PeerConnectionConductorImp : public PeerConnectionConductor,
                                   public TransportChannelObserver,
                                   public RelayServerMessageHandlerObserver,
                                   public vx_utility::Runnable,
                                   public StatiscsCenterObserver,
                                   public InBoundRtpMediaObserver {
public:
    static constexpr uint32_t kTaskPollMs = 10;
    static constexpr uint32_t kTimerLoopMs = 10;
    static constexpr int64_t kSConnectionCheckMs = 101;
    static constexpr int64_t kSConnectionBlockMs = 3000;
    static constexpr int64_t kStatsPeriodMs = 5000;
    static constexpr uint32_t kDefaultWebcamWidth = 640;
    static constexpr uint32_t kDefaultWebcamHeight = 360;
    static constexpr int64_t kVoiceActivityCheckMs = 1001;
    static constexpr int64_t kAudioBackgroundCheckMs = 101;
    static constexpr int64_t kPoorConnectionSilenceMs = 5000;
    static constexpr uint32_t kWebcamSsrc = 20000000;
    static constexpr uint32_t kDesktopSsrc = 20000001;
    static constexpr uint32_t kMicrophoneSsrc = 20000002;
    static constexpr uint32_t kRemoteVideoSourceSsrc = 20000010;
    // Relay and host values that size resources: larger ones are refused.
    static constexpr uint32_t kMaxUserMapPositions = 64;
    static constexpr uint32_t kMaxDownloadCount = 64;

    PeerConnectionConductorImp();
    ~PeerConnectionConductorImp() override;
    PeerConnectionConductorImp(const PeerConnectionConductorImp&) = delete;
    PeerConnectionConductorImp& operator=(const PeerConnectionConductorImp&) = delete;

    // PeerConnectionConductor
    bool InitializePeerConnection(PeerConnectionConductorObserver* observer, void* video_factory,
                                  void* audio_factory, void* message_converter, const char* recording_folder,
                                  const char* proxy_address, const char* proxy_user, const char* proxy_password,
                                  uint32_t proxy_port) override;
    bool FinalizePeerConnection() override;
    bool ReinitializePeerConnection() override;
    bool ChangeDeviceState(const DeviceParameter* parameters, uint32_t count) override;
    bool SetRelayServerInfo(const char* address, uint32_t port, const char* remote_username,
                            const char* remote_password) override;
    bool UpdateDownloadCount(uint32_t video_count, uint32_t audio_count) override;
    bool UpdateClientUserId(uint32_t user_id) override;
    bool StartStreaming() override;
    bool EnablePacketRecording(bool is_enable) override;
    bool EnableFileRecording(bool is_enable) override;
    bool Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void* third) override;
    bool EnablePinkNoise(bool is_enable, int32_t first, int32_t second) override;
    bool EnablePoorConnectionAudioIndicator(bool is_enable, int32_t first, int32_t second) override;
    bool UpdateSystemVolume(int32_t volume) override;
    bool SendUIMsg(uint32_t msg) override;
    bool EnableE2EE(bool is_enabled) override;
    bool SendUserMsg(uint32_t to_user_id, const uint8_t* data, uint32_t size) override;
    bool SetDesktopEncodeParameters(const EncodeParameter* parameters, uint32_t count, uint32_t value) override;

    // TransportChannelObserver
    void OnStateChange(ChannelState state) override;
    void OnUploadInfo(double estimated_sent_bitrate, double timeout_ratio, double timeout_ratio_sc) override;
    void OnReceiveSData() override;
    void OnSendSData() override;

    // RelayServerMessageHandlerObserver
    bool OnDataChannelStateChanaged(DATACHANNEL_STATE state) override;
    bool OnAudioUserMapChanged(const unsigned int* user_ids, unsigned int count) override;
    bool OnVideoUserMapChanged(const unsigned int* user_ids, const StreamMediaType* media_types,
                               unsigned int count, bool flag) override;
    bool OnUploadQosChanged(const QosIndexSetting& setting) override;
    bool OnGenAnchorSignal(bool gen_video, bool gen_audio) override;
    bool OnHeartBeat() override;
    bool OnUploadQosChanged(const QosConfigSetting& config_setting, const bool& is_enable, bool flag) override;
    bool OnPongMsg() override;
    bool OnUserMsg(unsigned int from_user_id, const uint8_t* data, unsigned int size) override;
    bool OnWebcamResolutionChanged(unsigned int width, unsigned int height) override;
    bool OnDowngradeVideoQualityNotify(unsigned int reason) override;
    bool OnAudioUploadConfigChanged(unsigned int config, unsigned int drop_rate) override;
    bool OnMaxAssistantLines(unsigned int max) override;
    bool OnRtpPacketAct(unsigned int line_no, unsigned int ssrc, unsigned int ts, unsigned int sn) override;
    bool OnLogUploadConfig(unsigned int log_size) override;
    bool OnPinVideoResult(unsigned int request_id, unsigned int result) override;

    // vx_utility::Runnable: the timer loop.
    void Run(vx_utility::Thread* thread) override;
    void Stop() override;
    bool IsStopThread() const { return timer_stop_.load(); }

    // StatiscsCenterObserver
    void OnUpdateStatiscsInfo(const Json::Value* stats) override;

    // InBoundRtpMediaObserver
    bool OnRecvRtpAudioPacket() override;
    bool OnRecvRtpVideoPacket() override;

    // SpeakerRecorderObserver face (the recorder reports on its own thread).
    bool OnFailedToWriteSpeakerRecord();

    // Microphone controls; the numeric control entry calls them on the task
    // thread.
    bool EnableHeadphoneDetection(bool enable);
    bool EnableAudioLoopbackAEC(bool enable);
    bool EnableAudioLoopbackMixing(bool enable);
    bool EnableWebinarVoice(bool enable);
    bool EnableDeclick(bool enable);
    bool ResetMicrophoneDsp();
    bool RequestVoiceDump();
    bool PlayDuetto();
    bool DetectDuetto();

private:
    bool PostTask(std::function<bool()> work);
    void SetProxyInfo(const char* address, uint32_t port, const char* user, const char* password);
    void FreeProxyInfo();
    bool InitializeChannel();
    ChannelState CurrentChannelState();

    // Tasks, on the task thread.
    bool ReinitializeTask();
    bool StartStreamingTask();
    bool StateChangeTask(ChannelState state);
    bool CheckSConnection();
    // A pong or a media packet while the S connection is watched ends the watch.
    void OnSignOfLife(const char* armed_line);

    // ---- Local devices and capturers ----
    bool ChangeDeviceStateTask(const std::vector<DeviceParameter>& rows);
    bool EnablePacketRecordingTask(bool is_enable);
    bool ChangeVideoCapturer(VideoFactory::VideoCapturerType type, bool enable, const char* name, void* param);
    bool ChangeMicrophone(bool enable, const char* name);
    bool SetWebcamResolution(uint32_t width, uint32_t height);
    bool UpdateLocalVideoToSpeakerRecorder();
    bool StartLocalTracks();
    // Restarts the upload estimate at level 0; `full` also forgets the
    // server's suggestion.
    void RestartQualityEstimate(bool full);
    bool EstimateDataRate(QUALITY_UPGRADE_LEVEL level, uint64_t& average, uint64_t& maximum);
    static bool IsNativeIntel();

    // ---- Remote tracks and user maps ----
    bool AudioUserMapTask(const std::vector<uint32_t>& user_ids);
    bool VideoUserMapTask(const std::vector<uint32_t>& user_ids, const std::vector<StreamMediaType>& types,
                          bool low_bandwidth_indicator);
    bool UpdateDownloadCountTask(uint32_t video_count, uint32_t audio_count);
    void UpdateRemoteAudioTrack();
    void NotifyFirstUserMap(const uint32_t* user_ids, uint32_t count);

    // ---- Audio controls and voice activity ----
    struct AudioLevels {
        bool enable = false;
        int32_t max_db = 0;
        int32_t min_db = 0;
    };
    struct AudioBackgroundChoice {
        AudioBackground kind = kAudioBackgroundNone;
        int32_t max_db = 0;
        int32_t min_db = 0;
    };
    bool CheckAndNotifyVoiceActivity();
    bool CheckAudioBackground();
    bool DetermineAndUpdateAudioBackground(AudioBackground* kind, int32_t* max_db, int32_t* min_db);
    // One of the five microphone switches: stored, then applied when a
    // microphone is selected.
    bool SetMicrophoneSwitch(bool enable, bool* stored, bool (AudioLocalTrack::*apply)(bool), const char* failure);
    // A one-shot microphone request; `ready_without_track` answers when no
    // microphone was started.
    bool MicrophoneRequest(bool (AudioLocalTrack::*request)(), bool ready_without_track, const char* failure);

    // ---- Speaker recorder ----
    VideoFrameRelayCallback* SpeakerRecorderRelay();
    void SpeakerRecorderUpdateVideoSsrcMapping(bool local, const uint32_t* ssrcs, const uint32_t* user_ids,
                                               const media_type* types, uint32_t count);
    void SpeakerRecorderMuteLocalMicrophone(bool mute);
    void SpeakerRecorderUpdateVoiceActivity(const uint32_t* user_ids, const uint8_t* active, uint32_t count);

    std::atomic<bool> inited_{false};
    PeerConnectionConductorObserver* observer_ = nullptr;
    VideoFactory* video_factory_ = nullptr;
    AudioFactory* audio_factory_ = nullptr;
    E2EEMessageHandlerImp e2ee_message_handler_;
    std::unique_ptr<RtpRtcpReceiverImp> rtp_receiver_;
    std::unique_ptr<NetworkTransportChannel> channel_;
    std::unique_ptr<RTPPacedSender> rtp_paced_sender_;
    std::unique_ptr<RelayServerMessageHandler> sctp_handler_;
    bool device_enabled_[4] = {false, false, false, false};
    uint32_t client_user_id_ = 0;
    RelayServerList relay_servers_;
    std::string remote_stun_username_;
    std::string remote_stun_password_;
    std::string local_stun_username_;
    std::string local_stun_password_;
    std::string local_third_credential_;
    std::unique_ptr<QosSettingCenter> qos_setting_center_;
    std::atomic<bool> timer_stop_{false};
    // Ends the timer loop's sleep at Stop.
    vx_utility::Event timer_wake_{false, false};
    vx_utility::Thread timer_thread_;
    std::unique_ptr<ConfigCenter> config_center_;
    StatiscsCenter stats_center_;
    bool first_user_map_notified_ = false;
    NetworkQualityIndicator network_quality_indicator_;
    vx_utility::TaskHandler task_handler_;
    std::atomic<bool> s_connection_check_pending_{false};
    std::atomic<bool> s_data_watch_armed_{false};
    std::atomic<bool> ping_outstanding_{false};
    AtomicStopWatch s_data_watch_;
    char* proxy_address_ = nullptr;
    char* proxy_user_ = nullptr;
    char* proxy_password_ = nullptr;
    uint32_t proxy_port_ = 0;
    std::string recording_folder_;

    // ---- Local devices and capturers ----
    LocalTrackEventForwarder track_events_;
    std::unique_ptr<VideoLocalTrack> webcam_track_;
    std::unique_ptr<VideoLocalTrack> desktop_track_;
    std::unique_ptr<VideoLocalTrack> remote_video_local_track_;
    std::unique_ptr<AudioLocalTrack> microphone_track_;
    uint32_t webcam_width_ = kDefaultWebcamWidth;
    uint32_t webcam_height_ = kDefaultWebcamHeight;
    std::map<uint32_t, uint32_t> video_rotation_angles_;
    int32_t virtual_bg_state_ = 0;
    std::string virtual_bg_path_;
    void* d3d11_manager_ = nullptr;
    void* d3d9_manager_ = nullptr;
    void* device_parameter_data_ = nullptr;
    QUALITY_UPGRADE_LEVEL upgrade_level_ = 0;
    bool reach_server_suggest_qos_ = false;
    bool reset_qos_ = true;

    // ---- Remote tracks and user maps ----
    std::vector<std::unique_ptr<VideoRemoteTrack>> video_remote_tracks_;
    std::vector<std::unique_ptr<AudioRemoteTrack>> audio_remote_tracks_;
    std::map<uint32_t, uint32_t> audio_user_map_;
    uint32_t audio_user_count_ = 0;
    uint32_t video_user_count_ = 0;
    uint32_t audio_download_count_ = 0;
    NetworkPacketRecorderImp packet_recorder_;

    // ---- Audio controls and voice activity ----
    bool headphone_detection_enabled_ = false;
    bool loopback_aec_enabled_ = false;
    bool loopback_mixing_enabled_ = false;
    bool webinar_voice_enabled_ = false;
    bool declick_enabled_ = false;
    // Restarted by the receiver's thread on every packet, read by the
    // background check: one atomic value, no task per packet.
    AtomicStopWatch audio_background_watch_;
    AudioLevels pink_noise_;
    AudioLevels poor_connection_audio_indicator_;
    AudioBackgroundChoice audio_background_;
    std::atomic<bool> voice_activity_check_pending_{false};
    std::atomic<bool> audio_background_check_pending_{false};

    // ---- Speaker recorder ----
    SpeakerRecordFailureForwarder speaker_recorder_events_{this};
    SpeakerRecorder speaker_recorder_;
    // ---- Numeric control entry, local video controls, upload quality and
    // ---- quality decisions. Task thread only, except the atomics.
public:
    // Substitutes the monotonic clock of the long timers; nullptr restores
    // the system clock. Tests only.
    void SetClockForTesting(const ConductorClock* clock);
    // Scripts the rates the statistics task compares (nullptr: the pacer's),
    // and the statistics period, so only scripted documents decide. Tests only.
    void SetUploadRatesForTesting(UploadRateSource* source);
    void SetStatsPeriodForTesting(int64_t period_ms);

private:
    struct LocalMediaState {
        bool webcam_ready = false;  // track initialised and not muted
        bool desktop_initialised = false;
        bool desktop_ready = false;
        bool microphone_initialised = false;
        bool microphone_ready = false;
        bool microphone_loopback_mixing = false;
        uint32_t webcam_width = 0;
        uint32_t webcam_height = 0;
        uint32_t desktop_width = 0;
        uint32_t desktop_height = 0;
    };
    // Track access (conductor_local_media.cc).
    LocalMediaState LocalMedia();
    VideoLocalTrack* InitialisedVideoTrack(uint32_t src_id);
    AudioLocalTrack* InitialisedMicrophoneTrack();
    bool SetDesktopCaptureSizeOfTrack(uint32_t width, uint32_t height);
    void SetDesktopKeyIntervalOfTrack(uint32_t interval_ms);
    uint32_t AudioUserCount();
    uint32_t VideoUserCount();

    // Numeric control entry (conductor_numeric_control.cc).
    bool BackdoorTask(const BackdoorRequest& request);
    bool RunAudioControl(const BackdoorRequest& request);

    // Local video controls (conductor_video_controls.cc).
    bool SetDesktopEncodeParametersTask(const std::vector<EncodeParameter>& rows, uint32_t qdi);
    bool ForceLowResolutionDesktop(bool enable);
    bool SetRotationVideoAngle(uint32_t angle, uint32_t src_id);
    bool EnableVirtualBK(int32_t state, const char* path);
    bool SetD3DManger(void* d3d11_manager, void* d3d9_manager);
    bool GetDx9CapsType(int32_t* camera_caps, int32_t* desktop_caps);
    bool GetEncType(int32_t* camera_type, int32_t* desktop_type);
    using VideoTrackQuery = std::function<void(VideoLocalTrack* track, int kind, int32_t* out)>;
    bool QueryVideoTracks(int32_t* first, int32_t* second, const VideoTrackQuery& query);
    // Runs `action` on each enabled video source's initialised track; warns
    // about the others.
    void ForEachEnabledVideoTrack(const std::function<void(uint32_t src_id, VideoLocalTrack* track)>& action);

    // Upload quality control (conductor_upload_quality.cc).
    bool CheckAndSetQos();
    bool SendClientQosIndexToServer();
    bool UploadQosIndexTask(const QosIndexSetting& setting);
    bool UploadQosConfigTask(const QosConfigSetting& setting, bool is_enable);
    bool AudioUploadConfigTask(uint32_t flags, uint32_t drop_rate);
    void FlushLoweredVideo(bool webcam_lowered, bool desktop_lowered);

    // Quality decisions (conductor_quality_decisions.cc).
    bool StatisticsTask(const Json::Value& stats);
    void ReadStatsRecords(const Json::Value& stats, bool connected, StatsPeriodFigures& figures);
    double RateDecision(const LocalMediaState& media, const StatsPeriodFigures& figures);
    void SendSLogLine(const StatsPeriodFigures& figures);
    // Initial state of the quality members, at initialisation and finalisation.
    void ClearQualityControlState();

    bool send_log_to_s_enabled_ = false;
    std::vector<uint32_t> google_head_values_;
    uint32_t google_head_failures_ = 0;
    bool force_low_resolution_desktop_ = false;  // kept across re-initialisation
    AtomicStopWatch force_low_resolution_desktop_watch_;
    bool low_desktop_quality_enabled_ = false;
    std::atomic<uint32_t> log_to_s_max_length_{0};
    static constexpr int64_t kQosCheckMs = 101;
    std::atomic<bool> qos_check_pending_{false};
    std::atomic<UploadRateSource*> upload_rates_for_testing_{nullptr};
};

}  // namespace vxrtc

#endif  // VXRTC_API_PEERCONNECTIONCONDUCTORIMP_H_

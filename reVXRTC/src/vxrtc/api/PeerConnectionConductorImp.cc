#include "vxrtc/api/PeerConnectionConductorImp.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/config/config_center.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/audio/audio_remote_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"

namespace vxrtc {

namespace {

char* CopyText(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[size];
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

}  // namespace

PeerConnectionConductorImp::PeerConnectionConductorImp() {
    VX_LOG(LS_INFO) << (IsNativeIntel() ? "Intel Processor" : "ARM Processor");
}

PeerConnectionConductorImp::~PeerConnectionConductorImp() { FinalizePeerConnection(); }

bool PeerConnectionConductorImp::PostTask(std::function<bool()> work) {
    vx_utility::Task task(0, std::move(work));
    return task_handler_.PushTask(task);
}

bool PeerConnectionConductorImp::InitializePeerConnection(PeerConnectionConductorObserver* observer,
                                                          void* video_factory, void* audio_factory,
                                                          void* message_converter, const char* recording_folder,
                                                          const char* proxy_address, const char* proxy_user,
                                                          const char* proxy_password, uint32_t proxy_port) {
    VX_LOG(LS_INFO) << "In";
    if (inited_) {
        VX_LOG(LS_ERROR) << "already inited";
        return false;
    }
    observer_ = observer;
    track_events_.set_observer(observer);
    video_factory_ = static_cast<VideoFactory*>(video_factory);
    audio_factory_ = static_cast<AudioFactory*>(audio_factory);
    if (audio_factory_ != nullptr) {
        audio_factory_->MuteAllSpeaker(false);
    }
    e2ee_message_handler_.Initialize(static_cast<sentor::CMessageConverter*>(message_converter));
    config_center_.reset(ConfigCenter::GetConfigCenter());
    if (!stats_center_.Initialize(this)) {
        VX_LOG(LS_ERROR) << "failed in stats_center_.Initialize";
        return false;
    }
    stats_center_.SetUpdateDuration(kStatsPeriodMs);
    recording_folder_ = recording_folder != nullptr ? recording_folder : "";
    if (!speaker_recorder_.Initialize(recording_folder_, audio_factory_, &speaker_recorder_events_)) {
        VX_LOG(LS_WARNING) << "failed in speaker_recorder_.Initialize";
    }

    rtp_receiver_.reset(new RtpRtcpReceiverImp());
    if (!rtp_receiver_->Initialize(&stats_center_, this)) {
        VX_LOG(LS_ERROR) << "failed in rtp_receiver_->Initialize";
        return false;
    }
    if (sctp_handler_) {
        sctp_handler_->Finalize();
    }
    sctp_handler_.reset(new RelayServerMessageHandler());
    // Without a folder, or when the files cannot be made, the meeting runs
    // without a capture.
    packet_recorder_.Initialize(recording_folder_);
    packet_recorder_.EnableRtpRtcpRecording(false);
    SetProxyInfo(proxy_address, proxy_port, proxy_user, proxy_password);

    if (channel_) {
        channel_->Finalize();
    }
    channel_.reset(new NetworkTransportChannel());
    if (!InitializeChannel()) {
        return false;
    }
    rtp_paced_sender_.reset(new RTPPacedSender());
    if (!rtp_paced_sender_->Initailize(channel_.get(), &stats_center_)) {
        VX_LOG(LS_ERROR) << "failed in rtp_paced_sender_->Initailize";
        return false;
    }
    qos_setting_center_.reset(new QosSettingCenter());
    if (!qos_setting_center_->Initialize()) {
        VX_LOG(LS_ERROR) << "failed in qos_setting_center_->Initialize";
        return false;
    }
    // The tracks start empty; the device rows bring them up.
    microphone_track_.reset(new AudioLocalTrack());
    webcam_track_.reset(new VideoLocalTrack());
    desktop_track_.reset(new VideoLocalTrack());
    remote_video_local_track_.reset(new VideoLocalTrack());
    RestartQualityEstimate(false);
    network_quality_indicator_.Initialize();
    ClearQualityControlState();
    audio_background_watch_.Restart();
    task_handler_.SetName("ConductorTasks");
    task_handler_.Initialize(nullptr, kTaskPollMs);
    inited_ = true;
    timer_stop_ = false;
    timer_thread_.SetName("ConductorTimer");
    timer_thread_.Start(this);
    return true;
}

bool PeerConnectionConductorImp::InitializeChannel() {
    if (!channel_->Initialize(this, &stats_center_, rtp_receiver_.get(), sctp_handler_.get(), &packet_recorder_,
                              &e2ee_message_handler_, local_stun_username_, local_stun_password_,
                              local_third_credential_, proxy_address_, proxy_user_, proxy_password_,
                              proxy_port_)) {
        VX_LOG(LS_ERROR) << "failed in channel_->Initialze";
        return false;
    }
    return true;
}

bool PeerConnectionConductorImp::FinalizePeerConnection() {
    VX_LOG(LS_INFO) << "In";
    inited_ = false;
    timer_thread_.Stop();
    VX_LOG(LS_INFO) << "after timer thread stop";
    task_handler_.Finalize();
    VX_LOG(LS_INFO) << "after task handler finalized";
    if (audio_factory_ != nullptr) {
        audio_factory_->MuteAllSpeaker(true);
    }
    VX_LOG(LS_INFO) << "after audio_factory_->MuteAllSpeaker";
    const std::pair<std::unique_ptr<VideoLocalTrack>*, const char*> videos[] = {
        {&webcam_track_, "after webcam_track_.Finalize"},
        {&desktop_track_, "after desktop_track_.Finalize"},
        {&remote_video_local_track_, "after remote_video_local_track_.Finalize"}};
    for (const auto& video : videos) {
        if (*video.first) {
            (*video.first)->Finalize();
        }
        VX_LOG(LS_INFO) << video.second;
    }
    if (microphone_track_) {
        microphone_track_->Finalize();
    }
    VX_LOG(LS_INFO) << "after microphone_track_.Finalize";
    if (rtp_paced_sender_) {
        rtp_paced_sender_->Finalize();
    }
    VX_LOG(LS_INFO) << "after rtp_paced_sender_->Finailize";
    if (sctp_handler_) {
        sctp_handler_->Finalize();
    }
    VX_LOG(LS_INFO) << "after sctp_handler_->Finailize";
    if (channel_) {
        channel_->Finalize();
    }
    VX_LOG(LS_INFO) << "after channel_->Finailize";
    if (rtp_receiver_) {
        rtp_receiver_->Finalize();
    }
    VX_LOG(LS_INFO) << "after rtp_receiver_->Finailize";
    if (qos_setting_center_) {
        qos_setting_center_->Finailize();
    }
    VX_LOG(LS_INFO) << "after qos_setting_center_->Finailize";
    for (auto& track : video_remote_tracks_) {
        track->Finalize();
        VX_LOG(LS_INFO) << "after video_remote_track.Finalize";
    }
    for (auto& track : audio_remote_tracks_) {
        if (track->IsInitialized()) {
            track->Finalize();
            VX_LOG(LS_INFO) << "after audio_remote_tracks_.Finalize";
        }
    }
    packet_recorder_.Finalize();
    VX_LOG(LS_INFO) << "after packet_recorder_.Finalize";
    speaker_recorder_.StopRecording();
    speaker_recorder_.Finalize();
    VX_LOG(LS_INFO) << "after speaker_recorder_.Finalize";
    stats_center_.Finalize();
    VX_LOG(LS_INFO) << "after stats_center_.Finalize";
    e2ee_message_handler_.Finalize();
    VX_LOG(LS_INFO) << "after e2ee_message_handler_.Finalize";

    microphone_track_.reset();
    webcam_track_.reset();
    desktop_track_.reset();
    remote_video_local_track_.reset();
    while (!video_remote_tracks_.empty()) {
        video_remote_tracks_.pop_back();
    }
    while (!audio_remote_tracks_.empty()) {
        audio_remote_tracks_.pop_back();
    }
    rtp_paced_sender_.reset();
    sctp_handler_.reset();
    channel_.reset();
    rtp_receiver_.reset();
    qos_setting_center_.reset();
    config_center_.reset();

    observer_ = nullptr;
    track_events_.set_observer(nullptr);
    video_factory_ = nullptr;
    audio_factory_ = nullptr;
    for (bool& enabled : device_enabled_) {
        enabled = false;
    }
    headphone_detection_enabled_ = false;
    loopback_aec_enabled_ = false;
    loopback_mixing_enabled_ = false;
    webinar_voice_enabled_ = false;
    declick_enabled_ = false;
    video_rotation_angles_.clear();
    relay_servers_.clear();
    remote_stun_username_.clear();
    remote_stun_password_.clear();
    local_stun_username_.clear();
    local_stun_password_.clear();
    local_third_credential_.clear();
    audio_user_map_.clear();
    client_user_id_ = 0;
    audio_user_count_ = 0;
    video_user_count_ = 0;
    upgrade_level_ = 0;
    FreeProxyInfo();
    proxy_port_ = 0;
    timer_stop_ = false;
    first_user_map_notified_ = false;
    s_connection_check_pending_ = false;
    voice_activity_check_pending_ = false;
    audio_background_check_pending_ = false;
    s_data_watch_armed_ = false;
    ping_outstanding_ = false;
    device_parameter_data_ = nullptr;
    pink_noise_ = AudioLevels();
    poor_connection_audio_indicator_ = AudioLevels();
    audio_background_ = AudioBackgroundChoice();
    audio_background_watch_.Restart();
    network_quality_indicator_.Finalize();
    ClearQualityControlState();
    d3d11_manager_ = nullptr;
    d3d9_manager_ = nullptr;
    VX_LOG(LS_INFO) << "Out";
    return true;
}

bool PeerConnectionConductorImp::ReinitializePeerConnection() {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "ReinitializePeerConnection is called";
    ping_outstanding_ = false;
    PostTask([this] { return ReinitializeTask(); });
    return true;
}

bool PeerConnectionConductorImp::ReinitializeTask() {
    VX_LOG(LS_INFO_FORCED) << "ReinitializePeerConnection is processing";
    // Cleared here rather than on the caller's thread: the flag belongs to
    // the task thread.
    first_user_map_notified_ = false;
    sctp_handler_->Finalize();
    channel_->Finalize();
    rtp_paced_sender_->FlushAllData();
    rtp_receiver_->FlushAllData();
    relay_servers_.clear();
    network_quality_indicator_.Initialize();
    RestartQualityEstimate(true);
    s_data_watch_armed_ = false;
    return InitializeChannel();
}

void PeerConnectionConductorImp::FreeProxyInfo() {
    delete[] proxy_address_;
    delete[] proxy_user_;
    delete[] proxy_password_;
    proxy_address_ = nullptr;
    proxy_user_ = nullptr;
    proxy_password_ = nullptr;
}

void PeerConnectionConductorImp::SetProxyInfo(const char* address, uint32_t port, const char* user,
                                              const char* password) {
    FreeProxyInfo();
    if (address != nullptr) {
        proxy_address_ = CopyText(address);
        if (proxy_address_ == nullptr) {
            VX_LOG(LS_WARNING) << "Warning - out of mem for proxy addr";
        } else if (user != nullptr) {
            proxy_user_ = CopyText(user);
            if (proxy_user_ == nullptr) {
                VX_LOG(LS_WARNING) << "Warning - out of mem for proxy user";
            } else if (password != nullptr) {
                proxy_password_ = CopyText(password);
                if (proxy_password_ == nullptr) {
                    VX_LOG(LS_WARNING) << "Warning - out of mem for proxy password";
                }
            }
        }
    }
    proxy_port_ = port;
}

void PeerConnectionConductorImp::Run(vx_utility::Thread*) {
    // One periodic check: at most one task queued, posted once its period
    // has passed since the last one was posted.
    struct Check {
        int64_t period_ms;
        std::atomic<bool>* pending;
        bool (PeerConnectionConductorImp::*run)();
        vx_utility::StopWatch watch;
    };
    using Self = PeerConnectionConductorImp;
    Check checks[] = {
        {kQosCheckMs, &qos_check_pending_, &Self::CheckAndSetQos, {}},
        {kVoiceActivityCheckMs, &voice_activity_check_pending_, &Self::CheckAndNotifyVoiceActivity, {}},
        {kAudioBackgroundCheckMs, &audio_background_check_pending_, &Self::CheckAudioBackground, {}},
        {kSConnectionCheckMs, &s_connection_check_pending_, &Self::CheckSConnection, {}},
    };
    while (!timer_stop_) {
        // Passes that could post nothing are skipped: the loop sleeps until
        // the first check falls due, but looks every 10 ms at a due check
        // whose last task is still queued or running.
        int64_t next_ms = kTimerLoopMs;
        bool first = true;
        for (Check& check : checks) {
            int64_t due_in = check.period_ms - check.watch.TimeInMilliseconds();
            if (due_in <= 0 && !check.pending->exchange(true)) {
                std::atomic<bool>* pending = check.pending;
                auto run = check.run;
                PostTask([this, pending, run] {
                    const bool result = (this->*run)();
                    *pending = false;
                    return result;
                });
                check.watch.Restart();
                due_in = check.period_ms;
            }
            if (due_in <= 0) due_in = kTimerLoopMs;
            next_ms = first ? due_in : std::min(next_ms, due_in);
            first = false;
        }
        timer_wake_.Wait(static_cast<int>(next_ms));
    }
}

void PeerConnectionConductorImp::Stop() {
    timer_stop_ = true;
    timer_wake_.Set();
}

ChannelState PeerConnectionConductorImp::CurrentChannelState() {
    return channel_ ? channel_->GetState() : ChannelState_Close;
}

}  // namespace vxrtc

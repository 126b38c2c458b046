#include "vxrtc/api/PeerConnectionConductorImp.h"

#include <cstring>
#include <new>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/platform/processor.h"
#include "vxrtc/config/config_center.h"
#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"

namespace vxrtc {

namespace {

// Read by the constructor's processor line.
const bool kNativeIntel = IsNativeIntelProcessor();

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
    VX_LOG(LS_INFO) << (kNativeIntel ? "Intel Processor" : "ARM Processor");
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

    rtp_receiver_.reset(new RtpRtcpReceiverImp());
    if (!rtp_receiver_->Initialize(&stats_center_, this)) {
        VX_LOG(LS_ERROR) << "failed in rtp_receiver_->Initialize";
        return false;
    }
    if (sctp_handler_) {
        sctp_handler_->Finalize();
    }
    sctp_handler_.reset(new RelayServerMessageHandler());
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
    network_quality_indicator_.Initialize();
    ClearQualityControlState();
    task_handler_.Initialize(nullptr, kTaskPollMs);
    inited_ = true;
    timer_stop_ = false;
    timer_thread_.Start(this);
    return true;
}

bool PeerConnectionConductorImp::InitializeChannel() {
    if (!channel_->Initialize(this, &stats_center_, rtp_receiver_.get(), sctp_handler_.get(), nullptr,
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
    stats_center_.Finalize();
    VX_LOG(LS_INFO) << "after stats_center_.Finalize";
    e2ee_message_handler_.Finalize();
    VX_LOG(LS_INFO) << "after e2ee_message_handler_.Finalize";

    rtp_paced_sender_.reset();
    sctp_handler_.reset();
    channel_.reset();
    rtp_receiver_.reset();
    qos_setting_center_.reset();
    config_center_.reset();

    observer_ = nullptr;
    video_factory_ = nullptr;
    audio_factory_ = nullptr;
    for (bool& enabled : device_enabled_) {
        enabled = false;
    }
    relay_servers_.clear();
    remote_stun_username_.clear();
    remote_stun_password_.clear();
    local_stun_username_.clear();
    local_stun_password_.clear();
    local_third_credential_.clear();
    client_user_id_ = 0;
    FreeProxyInfo();
    proxy_port_ = 0;
    timer_stop_ = false;
    first_user_map_notified_ = false;
    s_connection_check_pending_ = false;
    s_data_watch_armed_ = false;
    ping_outstanding_ = false;
    network_quality_indicator_.Finalize();
    ClearQualityControlState();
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
    first_user_map_notified_ = false;
    sctp_handler_->Finalize();
    channel_->Finalize();
    rtp_paced_sender_->FlushAllData();
    rtp_receiver_->FlushAllData();
    relay_servers_.clear();
    network_quality_indicator_.Initialize();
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
    vx_utility::StopWatch s_connection_watch;
    while (!timer_stop_) {
        if (s_connection_watch.TimeInMilliseconds() >= kSConnectionCheckMs &&
            !s_connection_check_pending_.exchange(true)) {
            PostTask([this] {
                const bool result = CheckSConnection();
                s_connection_check_pending_ = false;
                return result;
            });
            s_connection_watch.Restart();
        }
        vx_utility::Thread::Sleep(kTimerLoopMs);
    }
}

void PeerConnectionConductorImp::Stop() { timer_stop_ = true; }

ChannelState PeerConnectionConductorImp::CurrentChannelState() {
    return channel_ ? channel_->GetState() : ChannelState_Close;
}

}  // namespace vxrtc

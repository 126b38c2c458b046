// Relay connection: servers, streaming start, channel states and the
// S-connection watch.
#include <string>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/network/NetworkTransportChannel.h"

namespace vxrtc {

// Collects relay servers and credentials, opens the transport to them and watches that the
// connection stays alive. Host requests check inited_ and hand their work to PostTask, so true
// means accepted, not succeeded. StartStreamingTask uses what SetRelayServerInfo stored, so
// servers have to be set before streaming starts. Channel progress comes back through
// OnStateChange, and some states become observer events. The watch shares two flags and a timer:
// OnSignOfLife clears them when traffic is seen, and CheckSConnection raises an error when none
// is.
bool PeerConnectionConductorImp::SetRelayServerInfo(const char* address, uint32_t port,
                                                    const char* remote_username, const char* remote_password) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "SetRelayServerInfo is called";
    // Copied into strings because the task may run after the caller's buffers are gone; null
    // becomes an empty string, as std::string must not be built from null.
    std::string server(address != nullptr ? address : "");
    std::string username(remote_username != nullptr ? remote_username : "");
    std::string password(remote_password != nullptr ? remote_password : "");
    PostTask([this, server, port, username, password] {
        VX_LOG(LS_INFO) << "SetRelayServerInfo is processing";
        VX_LOGF(LS_INFO, "input_ip = %s, port = %u", server.c_str(), port);
        // Servers add up over calls while the credentials are overwritten: after two calls
        // ConnectToPeer gets two servers and the second call's username and password.
        relay_servers_.emplace_back(server, port);
        remote_stun_username_ = username;
        remote_stun_password_ = password;
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::UpdateClientUserId(uint32_t user_id) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "UpdateClientUserId is called";
    PostTask([this, user_id] {
        VX_LOG(LS_INFO) << "UpdateClientUserId is processing";
        VX_LOGF(LS_INFO, "user_id = %u", user_id);
        client_user_id_ = user_id;
        return UpdateLocalVideoToSpeakerRecorder();
    });
    return true;
}

bool PeerConnectionConductorImp::StartStreaming() {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "StartStreaming is called";
    PostTask([this] { return StartStreamingTask(); });
    return true;
}

bool PeerConnectionConductorImp::StartStreamingTask() {
    VX_LOG(LS_INFO) << "StartStreaming is processing";
    // Connecting happens from the Initialized state alone; in another state the task goes straight
    // on to the local tracks. The SCTP handler is set up on the channel once ConnectToPeer has
    // succeeded.
    if (channel_->GetState() == ChannelState_Initialized) {
        if (!channel_->ConnectToPeer(relay_servers_, remote_stun_username_, remote_stun_password_)) {
            VX_LOG(LS_ERROR) << "failed in channel_->ConnectToPeer";
            return false;
        }
        if (!sctp_handler_->Initialize(channel_.get(), this, &e2ee_message_handler_)) {
            VX_LOG(LS_ERROR) << "failed in sctp_handler_->Initialize";
            return false;
        }
    }
    if (!StartLocalTracks()) {
        return false;
    }
    observer_->OnUpdateParticipantSuccess();
    // Slots 0 and 3 both count for the first argument, slot 1 for the second; FlushLoweredVideo
    // ties slot 0 to the webcam stream and slot 1 to the desktop stream.
    channel_->SetVideoMode(device_enabled_[0] || device_enabled_[3], device_enabled_[1]);
    return true;
}

void PeerConnectionConductorImp::OnStateChange(ChannelState state) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return;
    }
    VX_LOG(LS_INFO) << "OnStateChange is called";
    PostTask([this, state] { return StateChangeTask(state); });
}

// Connecting, Connected and Fail reach the observer; the other states are just logged. An unknown
// value is logged as an error, yet the task still returns true.
bool PeerConnectionConductorImp::StateChangeTask(ChannelState state) {
    VX_LOG(LS_INFO) << "OnStateChange is processing";
    switch (state) {
        case ChannelState_Close:
            VX_LOG(LS_INFO) << "ChannelState_Close";
            break;
        case ChannelState_Initialized:
            VX_LOG(LS_INFO) << "ChannelState_Initialized";
            break;
        case ChannelState_Connecting:
            VX_LOG(LS_INFO) << "ChannelState_Connecting";
            observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_RELAY_CONNECTING, nullptr, nullptr);
            break;
        case ChannelState_StunHandshaking:
            VX_LOG(LS_INFO) << "ChannelState_StunHandshaking";
            break;
        case ChannelState_DtlsHandshaking:
            VX_LOG(LS_INFO) << "ChannelState_DtlsHandshaking";
            break;
        case ChannelState_Connected:
            VX_LOG(LS_INFO) << "ChannelState_Connected";
            observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_RELAY_CONNECTED, nullptr, nullptr);
            break;
        case ChannelState_Fail:
            VX_LOG(LS_INFO) << "ChannelState_Fail";
            observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CONNECT_TO_RELAY_SERVER, nullptr,
                               nullptr);
            break;
        default:
            VX_LOGF(LS_ERROR, "unknown state = %d", static_cast<int>(state));
            break;
    }
    return true;
}

bool PeerConnectionConductorImp::OnDataChannelStateChanaged(DATACHANNEL_STATE state) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    switch (state) {
        case DATACHANNEL_CONNECTED:
            VX_LOG(LS_INFO) << "DATA_CHANNEL_CONNECTED";
            sctp_handler_->SendCurrentWebcamSize(webcam_track_->webcam_width(), webcam_track_->webcam_height(),
                                                 false);
            return true;
        case DATACHANNEL_CLOSED:
            VX_LOG(LS_INFO) << "DATA_CHANNEL_CLOSED";
            return true;
        default:
            VX_LOGF(LS_ERROR, "unknown state = %d", static_cast<int>(state));
            return false;
    }
}

// A heartbeat does not count as a sign of life: the watch and the ping flag stay as they are.
bool PeerConnectionConductorImp::OnHeartBeat() {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    VX_LOG(LS_INFO) << "IN";
    return true;
}

bool PeerConnectionConductorImp::OnPongMsg() {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    VX_LOG(LS_INFO) << "OnPongMsg is called";
    PostTask([this] {
        VX_LOG(LS_INFO) << "OnPongMsg is processing";
        OnSignOfLife(nullptr);
        return true;
    });
    return true;
}

void PeerConnectionConductorImp::OnReceiveSData() {
    VX_LOG(LS_INFO) << "OnReceiveSData is called";
    OnSignOfLife("OnReceiveSData in");
}

void PeerConnectionConductorImp::OnSendSData() {
    VX_LOG(LS_INFO) << "OnSendSData is called";
    OnSignOfLife("OnSendSData in");
}

// Does nothing while the watch is unarmed. Otherwise it disarms the watch, forgets a pending ping
// and restarts the timer, so that silence is measured afresh.
void PeerConnectionConductorImp::OnSignOfLife(const char* armed_line) {
    if (!s_data_watch_armed_) {
        return;
    }
    if (armed_line != nullptr) {
        VX_LOG(LS_INFO) << armed_line;
    }
    s_data_watch_armed_ = false;
    ping_outstanding_ = false;
    s_data_watch_.Restart();
}

// Works over several calls. The first armed call sends a ping and restarts the timer; later ones
// send no second ping and compare the time since then with kSConnectionBlockMs. A sign of life in
// between disarms the watch, and the next call merely resets. False is returned only when the ping
// cannot be sent.
bool PeerConnectionConductorImp::CheckSConnection() {
    if (!s_data_watch_armed_) {
        ping_outstanding_ = false;
        s_data_watch_.Restart();
        return true;
    }
    if (!ping_outstanding_) {
        VX_LOG(LS_INFO) << "Send ping msg";
        // On the main line: a pong over an assistant line says nothing of it.
        if (!sctp_handler_->SendPingMsg(0)) {
            VX_LOG(LS_ERROR) << "failed in relay_server_message_handler_->SendPingMsg";
            return false;
        }
        // Restarted after the ping so that the wait counts from it. A failed send has returned by
        // now with ping_outstanding_ still false, so the next armed call tries again.
        s_data_watch_.Restart();
        ping_outstanding_ = true;
        channel_->PingPongCheck();
    }
    if (s_data_watch_.TimeInMilliseconds() <= kSConnectionBlockMs) {
        return true;
    }
    // Silence on an unconnected channel is not reported here. Flags and timer are kept, so a later
    // call can still report it once the channel is connected.
    if (channel_->GetState() != ChannelState_Connected) {
        return true;
    }
    VX_LOG(LS_WARNING) << "S connection blocking is detected...";
    // Disarmed before reporting, so that one silence gives one error and not one per check.
    s_data_watch_armed_ = false;
    ping_outstanding_ = false;
    s_data_watch_.Restart();
    observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CONNECT_TO_RELAY_SERVER, nullptr, nullptr);
    return true;
}

}  // namespace vxrtc

// User messages, UI codes and the end-to-end encryption switch.
#include <memory>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/network/NetworkTransportChannel.h"

namespace vxrtc {

bool PeerConnectionConductorImp::SendUIMsg(uint32_t msg) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOGF(LS_INFO, "SendUIMsg is called, msg = 0x%x", msg);
    PostTask([this, msg] {
        VX_LOGF(LS_INFO, "SendUIMsg is processing, msg = 0x%x", msg);
        if (CurrentChannelState() != ChannelState_Connected) {
            VX_LOG(LS_ERROR) << "channel is not connected";
            return false;
        }
        if (!sctp_handler_->SendUIMsg(msg)) {
            VX_LOG(LS_ERROR) << "failed in relay_server_message_handler_->SendUIMsg";
            return false;
        }
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::EnableE2EE(bool is_enabled) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOGF(LS_INFO, "EnableE2EE is called, is_enabled = %d", is_enabled ? 1 : 0);
    // The mode is fixed once the channel was asked to connect; refusing here
    // tells the caller instead of queuing a change that will not happen.
    if (CurrentChannelState() != ChannelState_Initialized) {
        VX_LOG(LS_ERROR) << "cannot change e2ee mode after start stream";
        return false;
    }
    PostTask([this, is_enabled] {
        VX_LOGF(LS_INFO, "EnableE2EE is processing, is_enabled = %d", is_enabled ? 1 : 0);
        if (CurrentChannelState() != ChannelState_Initialized) {
            VX_LOG(LS_ERROR) << "cannot change e2ee mode after start stream";
            return false;
        }
        if (!e2ee_message_handler_.EnableE2EE(is_enabled)) {
            VX_LOG(LS_ERROR) << "failed in e2ee_message_handler_.EnableE2EE";
            return false;
        }
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::SendUserMsg(uint32_t to_user_id, const uint8_t* data, uint32_t size) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "SendUserMsg is called";
    auto message = std::make_shared<std::vector<uint8_t>>(data, data + (data != nullptr ? size : 0));
    PostTask([this, to_user_id, message] {
        VX_LOG(LS_INFO) << "SendUserMsg is processing, to_user_id = " << to_user_id
                        << ", msg_size = " << message->size();
        if (CurrentChannelState() != ChannelState_Connected) {
            VX_LOG(LS_ERROR) << "channel is not connected";
            return false;
        }
        if (!sctp_handler_->SendUserMsg(to_user_id, message->data(), static_cast<uint32_t>(message->size()))) {
            VX_LOG(LS_ERROR) << "failed in relay_server_message_handler_->SendUserMsg";
            return false;
        }
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::OnUserMsg(unsigned int from_user_id, const uint8_t* data, unsigned int size) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    auto message = std::make_shared<std::vector<uint8_t>>(data, data + (data != nullptr ? size : 0));
    VX_LOG(LS_INFO) << "OnUserMsg is called";
    PostTask([this, from_user_id, message] {
        VX_LOG(LS_INFO) << "OnUserMsg is processing, from_user_id = " << from_user_id
                        << ", msg_size = " << message->size();
        observer_->OnUserMsg(from_user_id, message->data(), static_cast<uint32_t>(message->size()));
        return true;
    });
    return true;
}

}  // namespace vxrtc

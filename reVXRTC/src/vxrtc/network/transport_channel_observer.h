#ifndef VXRTC_NETWORK_TRANSPORT_CHANNEL_OBSERVER_H_
#define VXRTC_NETWORK_TRANSPORT_CHANNEL_OBSERVER_H_

#include <cstdint>

namespace vxrtc {

enum ChannelState : int32_t {
    ChannelState_Close = 0,
    ChannelState_Initialized = 1,
    ChannelState_Connecting = 2,
    ChannelState_StunHandshaking = 3,
    ChannelState_DtlsHandshaking = 4,
    ChannelState_Connected = 5,
    ChannelState_Fail = 6,
};

// Implemented by the conductor; called on the thread that raised the event.
class TransportChannelObserver {
public:
    virtual ~TransportChannelObserver() {}
    virtual void OnStateChange(ChannelState state) = 0;
    virtual void OnUploadInfo(double estimated_sent_bitrate, double timeout_ratio, double timeout_ratio_sc) = 0;
    virtual void OnReceiveSData() = 0;
    virtual void OnSendSData() = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TRANSPORT_CHANNEL_OBSERVER_H_

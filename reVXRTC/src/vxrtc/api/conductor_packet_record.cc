// The switch for capturing the relay connection's RTP packets; the capture
// itself belongs to the packet recorder and the transport.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {

bool PeerConnectionConductorImp::EnablePacketRecording(bool is_enable) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "EnablePacketRecording is called";
    PostTask([this, is_enable] { return EnablePacketRecordingTask(is_enable); });
    return true;
}

bool PeerConnectionConductorImp::EnablePacketRecordingTask(bool is_enable) {
    VX_LOG(LS_INFO) << "EnablePacketRecording is processing";
    VX_LOGF(LS_INFO, "is_enabled  = %d", is_enable ? 1 : 0);
    return packet_recorder_.EnableRtpRtcpRecording(is_enable);
}

}  // namespace vxrtc

// Operations and reports whose handling belongs to the device, user-map,
// quality and audio layers of the conductor. Until those layers exist they
// are accepted and logged; operations that would change media refuse with
// false so the host is never told a change happened.
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {

namespace {

constexpr int32_t kDeviceMicrophone = 1;
constexpr int32_t kDeviceWebcam = 2;
constexpr int32_t kDeviceDesktop = 3;
constexpr int32_t kDeviceRemoteVideoSource = 5;

uint32_t SsrcOfDevice(int32_t device_type) {
    switch (device_type) {
        case kDeviceMicrophone:
            return 20000002;
        case kDeviceWebcam:
            return 20000000;
        case kDeviceDesktop:
            return 20000001;
        case kDeviceRemoteVideoSource:
            return 20000010;
        default:
            return 0;
    }
}

}  // namespace

bool PeerConnectionConductorImp::ChangeDeviceState(const DeviceParameter* parameters, uint32_t count) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "ChangeDeviceState is called";
    std::vector<DeviceParameter> rows;
    if (parameters != nullptr) {
        rows.assign(parameters, parameters + count);
    }
    PostTask([this, rows] { return ChangeDeviceStateTask(rows); });
    return true;
}

bool PeerConnectionConductorImp::ChangeDeviceStateTask(const std::vector<DeviceParameter>& rows) {
    VX_LOG(LS_INFO_FORCED) << "ChangeDeviceState is processing";
    std::vector<DeviceStatus> status;
    for (const DeviceParameter& row : rows) {
        // No local track can start yet: every device stays off.
        VX_LOGF(LS_WARNING, "device type %d cannot be enabled", row.device_type);
        status.push_back(DeviceStatus{row.device_type, false, SsrcOfDevice(row.device_type)});
    }
    observer_->OnMediaAttributeChanged(local_stun_username_.c_str(), local_stun_password_.c_str(),
                                       local_third_credential_.c_str(), status.data(),
                                       static_cast<uint32_t>(status.size()));
    return true;
}

#define VX_CONDUCTOR_NOT_AVAILABLE(name)                                \
    do {                                                                \
        if (!inited_) {                                                 \
            VX_LOG(LS_ERROR) << "non inited";                           \
            return false;                                               \
        }                                                               \
        VX_LOG(LS_WARNING) << name " is not available in this engine"; \
        return false;                                                   \
    } while (0)

bool PeerConnectionConductorImp::UpdateDownloadCount(uint32_t, uint32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("UpdateDownloadCount");
}

bool PeerConnectionConductorImp::EnablePacketRecording(bool) {
    VX_CONDUCTOR_NOT_AVAILABLE("EnablePacketRecording");
}

bool PeerConnectionConductorImp::EnableFileRecording(bool) { VX_CONDUCTOR_NOT_AVAILABLE("EnableFileRecording"); }

bool PeerConnectionConductorImp::EnablePinkNoise(bool, int32_t, int32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("EnablePinkNoise");
}

bool PeerConnectionConductorImp::EnablePoorConnectionAudioIndicator(bool, int32_t, int32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("EnablePoorConnectionAudioIndicator");
}

bool PeerConnectionConductorImp::UpdateSystemVolume(int32_t) { VX_CONDUCTOR_NOT_AVAILABLE("UpdateSystemVolume"); }

#undef VX_CONDUCTOR_NOT_AVAILABLE

bool PeerConnectionConductorImp::OnAudioUserMapChanged(const unsigned int*, unsigned int count) {
    VX_LOG(LS_INFO) << "OnAudioUserMapChanged is called, count = " << count;
    return inited_;
}

bool PeerConnectionConductorImp::OnVideoUserMapChanged(const unsigned int*, const StreamMediaType*,
                                                       unsigned int count, bool) {
    VX_LOG(LS_INFO) << "OnVideoUserMapChanged is called, count = " << count;
    return inited_;
}

bool PeerConnectionConductorImp::OnPinVideoResult(unsigned int, unsigned int) { return inited_; }

bool PeerConnectionConductorImp::OnRecvRtpAudioPacket() { return inited_; }

bool PeerConnectionConductorImp::OnRecvRtpVideoPacket() { return inited_; }

}  // namespace vxrtc

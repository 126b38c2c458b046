#include "vxrtc/api/VXRTC.h"

#include <memory>

#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/config/config_center.h"

namespace {

// Set by the first create call; the host creates from one thread at a time.
bool g_tag_set = false;

void FirstCallSetUp() {
    if (g_tag_set) {
        return;
    }
    vx_utility::LogMessage::SetLoggingTag("vxrtc");
    std::unique_ptr<vxrtc::ConfigCenter> config(vxrtc::ConfigCenter::GetConfigCenter());
    vx_utility::LogMessage::LogToDebug(static_cast<vx_utility::LoggingSeverity>(config->GetLoggingSeverity()));
    g_tag_set = true;
}

}  // namespace

bool SetLogSink(vx_utility::LogSink* sink) {
    vx_utility::LogMessage::AddLogSink(sink);
    return true;
}

bool CreateInstance(vxrtc::PeerConnectionConductor** conductor) {
    FirstCallSetUp();
    VX_LOG(LS_INFO) << "In";
    if (conductor == nullptr) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    *conductor = new vxrtc::PeerConnectionConductorImp();
    return true;
}

bool ReleaseInstance(vxrtc::PeerConnectionConductor* conductor) {
    VX_LOG(LS_INFO) << "In";
    if (conductor == nullptr) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    delete conductor;
    return true;
}

// The recording player comes with the recording subsystem; until then no
// player is handed out and none can be released.
bool CreateRecordingPlayer(vxrtc::RecordingPlayer** player) {
    FirstCallSetUp();
    VX_LOG(LS_INFO) << "In";
    if (player == nullptr) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    *player = nullptr;
    VX_LOG(LS_ERROR) << "recording player is not available";
    return false;
}

bool ReleaseRecordingPlayer(vxrtc::RecordingPlayer* player) {
    VX_LOG(LS_INFO) << "In";
    if (player == nullptr) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    VX_LOG(LS_ERROR) << "recording player is not available";
    return false;
}

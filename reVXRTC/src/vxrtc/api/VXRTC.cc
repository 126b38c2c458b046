#include "vxrtc/api/VXRTC.h"
#include "vxrtc/recording/recording_player_imp.h"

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

// The "In" line and the null check every entry starts with.
bool EnterWith(const void* parameter, const char* function) {
    vx_utility::LogMessage(__FILE__, function, __LINE__, vx_utility::LS_INFO).stream() << "In";
    if (parameter == nullptr) {
        vx_utility::LogMessage(__FILE__, function, __LINE__, vx_utility::LS_ERROR).stream()
            << "parameters are nullptr";
        return false;
    }
    return true;
}

}  // namespace

bool SetLogSink(vx_utility::LogSink* sink) {
    vx_utility::LogMessage::AddLogSink(sink);
    return true;
}

bool CreateInstance(vxrtc::PeerConnectionConductor** conductor) {
    FirstCallSetUp();
    if (!EnterWith(conductor, __func__)) {
        return false;
    }
    *conductor = new vxrtc::PeerConnectionConductorImp();
    return true;
}

bool ReleaseInstance(vxrtc::PeerConnectionConductor* conductor) {
    if (!EnterWith(conductor, __func__)) {
        return false;
    }
    delete conductor;
    return true;
}

bool CreateRecordingPlayer(vxrtc::RecordingPlayer** player) {
    FirstCallSetUp();
    if (!EnterWith(player, __func__)) {
        return false;
    }
    return vxrtc::CreateRecordingPlayerImp(player);
}

bool ReleaseRecordingPlayer(vxrtc::RecordingPlayer* player) {
    if (!EnterWith(player, __func__)) {
        return false;
    }
    return vxrtc::ReleaseRecordingPlayerImp(player);
}

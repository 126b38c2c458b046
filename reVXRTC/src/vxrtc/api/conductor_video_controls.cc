// Controls of local video that do not switch a device: the desktop encode
// table, the forced low-resolution desktop, rotation, virtual background,
// graphics handles and the capability queries.
#include <algorithm>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"

namespace vxrtc {

namespace {

constexpr uint32_t kWebcamSourceId = 0;
constexpr uint32_t kDesktopSourceId = 1;
constexpr uint32_t kRemoteVideoSourceId = 10;
constexpr uint32_t kLocalVideoSsrcBase = 20000000;
constexpr uint32_t kMaxDesktopRows = 6;

}  // namespace

bool PeerConnectionConductorImp::SetDesktopEncodeParameters(const EncodeParameter* parameters, uint32_t count,
                                                            uint32_t qdi) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "SetDesktopEncodeParameters is called";
    std::vector<EncodeParameter> rows;
    if (parameters != nullptr) {
        // Rows beyond the table are refused by the quality center; copying
        // more than one past it would only read further into the caller.
        rows.assign(parameters, parameters + std::min(count, kMaxDesktopRows + 1));
    }
    PostTask([this, rows, qdi] { return SetDesktopEncodeParametersTask(rows, qdi); });
    return true;
}

bool PeerConnectionConductorImp::SetDesktopEncodeParametersTask(const std::vector<EncodeParameter>& rows,
                                                                uint32_t qdi) {
    VX_LOG(LS_INFO_FORCED) << "SetDesktopEncodeParameters is processing";
    for (size_t j = 0; j < rows.size(); ++j) {
        const EncodeParameter& row = rows[j];
        const uint32_t index = 100 + 100 * static_cast<uint32_t>(j);
        VX_LOG(LS_INFO_FORCED) << "qdi = " << index << " width = " << row.width << " height = " << row.height
                               << " bitrate = " << row.bitrate << " framerate = " << row.framerate
                               << " key_interval = " << row.key_interval;
        qos_setting_center_->ModifyDesktopQualityTable(index, row.width, row.height, row.bitrate, row.framerate,
                                                       row.key_interval);
    }
    qos_setting_center_->SetDesktopQosIndex(qdi);
    RestartQualityEstimate(false);
    return true;
}

bool PeerConnectionConductorImp::ForceLowResolutionDesktop(bool enable) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "enable = " << (enable ? 1 : 0);
    force_low_resolution_desktop_ = enable;
    if (enable) {
        force_low_resolution_desktop_watch_.Restart();
    }
    if (!qos_setting_center_->ForceLowResDesktop(!enable)) {
        VX_LOG(LS_ERROR) << "failed in qos_setting_center_->ForceLowResDesktop";
        return false;
    }
    SendClientQosIndexToServer();
    return true;
}

bool PeerConnectionConductorImp::SetRotationVideoAngle(uint32_t angle, uint32_t src_id) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "angle = " << angle << ", src_id = " << src_id;
    if (src_id != kWebcamSourceId && src_id != kDesktopSourceId && src_id != kRemoteVideoSourceId) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    video_rotation_angles_[kLocalVideoSsrcBase + src_id] = angle;
    VideoLocalTrack* track = InitialisedVideoTrack(src_id);
    if (track == nullptr) {
        VX_LOG(LS_ERROR) << "track is not ready";
        return false;
    }
    if (!track->SetVideoRotationAngle(static_cast<int>(angle))) {
        VX_LOG(LS_ERROR) << "failed in track->SetVideoRotationAngle";
        return false;
    }
    return true;
}

bool PeerConnectionConductorImp::EnableVirtualBK(int32_t state, const char* path) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "not-inted";
        return false;
    }
    virtual_bg_state_ = state;
    if (path != nullptr) {
        virtual_bg_path_ = path;
    }
    VideoLocalTrack* track = InitialisedVideoTrack(kWebcamSourceId);
    if (track == nullptr) {
        VX_LOG(LS_ERROR) << "webcam_track_ is not ready";
        return false;
    }
    if (!track->SetVirtualBK(virtual_bg_state_, virtual_bg_path_.c_str())) {
        VX_LOG(LS_ERROR) << "failed in webcam_track_->SetVirtualBK(virtual_bg_state_, virtual_bg_path_.c_str())";
        return false;
    }
    return true;
}

namespace {

struct VideoSource {
    uint32_t src_id;
    size_t enabled_slot;
    const char* not_ready;
};

const VideoSource kVideoSources[] = {
    {kWebcamSourceId, 0, "webcam_track_ is not ready"},
    {kDesktopSourceId, 1, "desktop_track_ is not ready"},
    {kRemoteVideoSourceId, 3, "remote_video_device_track_ is not ready"},
};

}  // namespace

bool PeerConnectionConductorImp::SetD3DManger(void* d3d11_manager, void* d3d9_manager) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "not-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "d3d11m = " << d3d11_manager << ", d3d9m = " << d3d9_manager;
    d3d11_manager_ = d3d11_manager;
    d3d9_manager_ = d3d9_manager;
    ForEachEnabledVideoTrack(
        [this](uint32_t, VideoLocalTrack* track) { track->SetD3DManger(d3d11_manager_, d3d9_manager_); });
    return true;
}

bool PeerConnectionConductorImp::GetDx9CapsType(int32_t* camera_caps, int32_t* desktop_caps) {
    return QueryVideoTracks(camera_caps, desktop_caps,
                            [](VideoLocalTrack* track, int kind, int32_t* out) { track->GetDx9CapsType(kind, out); });
}

bool PeerConnectionConductorImp::GetEncType(int32_t* camera_type, int32_t* desktop_type) {
    return QueryVideoTracks(camera_type, desktop_type,
                            [](VideoLocalTrack* track, int, int32_t* out) { track->GetEncType(out); });
}

bool PeerConnectionConductorImp::QueryVideoTracks(int32_t* first, int32_t* second, const VideoTrackQuery& query) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "not-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "In";
    ForEachEnabledVideoTrack([&](uint32_t src_id, VideoLocalTrack* track) {
        // The first result is the camera's, or the first other running
        // source's when no camera answered; the second the desktop's.
        if (src_id == kWebcamSourceId || *first == -1) {
            query(track, 0, first);
        }
        if (src_id == kDesktopSourceId) {
            query(track, 1, second);
        }
    });
    return true;
}

void PeerConnectionConductorImp::ForEachEnabledVideoTrack(
    const std::function<void(uint32_t src_id, VideoLocalTrack* track)>& action) {
    for (const VideoSource& source : kVideoSources) {
        if (!device_enabled_[source.enabled_slot]) continue;
        VideoLocalTrack* track = InitialisedVideoTrack(source.src_id);
        if (track == nullptr) {
            VX_LOG(LS_WARNING) << source.not_ready;
            continue;
        }
        action(source.src_id, track);
    }
}

}  // namespace vxrtc

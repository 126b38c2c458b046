// Local devices: the device rows of the host, the lazily started local
// tracks, the requested webcam size and what the speaker recorder learns of
// the local video streams.
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/config/config_center.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"

namespace vxrtc {

namespace {

constexpr int32_t kDeviceMicrophone = 1;
constexpr int32_t kDeviceWebcam = 2;
constexpr int32_t kDeviceDesktop = 3;
constexpr int32_t kDeviceRemoteVideoSource = 5;

// Slots of `device_enabled_`.
constexpr int kSlotWebcam = 0;
constexpr int kSlotDesktop = 1;
constexpr int kSlotMicrophone = 2;
constexpr int kSlotRemoteVideoSource = 3;

// A device row copied into the task, its name owned.
struct CopiedRow {
    DeviceParameter row;
    std::string name;
};

}  // namespace

bool PeerConnectionConductorImp::IsNativeIntel() { return VideoLocalTrack::IsNativeIntelProcessor(); }

bool LocalTrackEventForwarder::OnEvent(int32_t id, void* data1, void* data2) {
    auto* observer = observer_.load();
    return observer != nullptr &&
           observer->OnEvent(static_cast<PEER_CONNECTION_CONDUCTOR_EVENT_ID>(id), data1, data2);
}

void LocalTrackEventForwarder::OnVideoCaptureNotify(int32_t condition, const char* text, void* data) {
    auto* observer = observer_.load();
    if (observer != nullptr) {
        observer->OnVideoCaptureNotify(static_cast<PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY>(condition), text, data);
    }
}

void LocalTrackEventForwarder::OnAudioCapturerEvent(AudioCapturerEventId id, void* data1, void* data2) {
    auto* observer = observer_.load();
    if (observer != nullptr) {
        observer->OnAudioCapturerEvent(id, data1, data2);
    }
}

bool PeerConnectionConductorImp::ChangeDeviceState(const DeviceParameter* parameters, uint32_t count) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "ChangeDeviceState is called";
    auto rows = std::make_shared<std::vector<CopiedRow>>();
    for (uint32_t i = 0; parameters != nullptr && i < count; ++i) {
        rows->push_back(CopiedRow{parameters[i],
                                  parameters[i].device_name != nullptr ? parameters[i].device_name : ""});
    }
    PostTask([this, rows] {
        std::vector<DeviceParameter> copy;
        for (CopiedRow& r : *rows) {
            copy.push_back(r.row);
            copy.back().device_name = r.name.c_str();
        }
        return ChangeDeviceStateTask(copy);
    });
    return true;
}

bool PeerConnectionConductorImp::ChangeDeviceStateTask(const std::vector<DeviceParameter>& rows) {
    VX_LOG(LS_INFO_FORCED) << "ChangeDeviceState is processing";
    for (const DeviceParameter& row : rows) {
        if (row.device_type == kDeviceDesktop && row.is_enable) {
            device_parameter_data_ = row.device_data;
        }
    }
    std::vector<DeviceStatus> status;
    for (const DeviceParameter& row : rows) {
        VX_LOG(LS_INFO_FORCED) << "device type = " << row.device_type << " is_enable = " << (row.is_enable ? 1 : 0)
                               << " device name = " << row.device_name;
        switch (row.device_type) {
            case kDeviceMicrophone:
                ChangeMicrophone(row.is_enable, row.device_name);
                status.push_back({kDeviceMicrophone, device_enabled_[kSlotMicrophone], kMicrophoneSsrc});
                break;
            case kDeviceWebcam:
            case kDeviceRemoteVideoSource: {
                const bool webcam = row.device_type == kDeviceWebcam;
                if (video_factory_ != nullptr) {
                    ChangeVideoCapturer(webcam ? VideoFactory::kCamera : VideoFactory::kRemoteVideoSource,
                                        row.is_enable, row.device_name, nullptr);
                } else if (row.is_enable) {
                    VX_LOG(LS_WARNING) << " no video_factory_";
                }
                status.push_back({row.device_type, device_enabled_[webcam ? kSlotWebcam : kSlotRemoteVideoSource],
                                  webcam ? kWebcamSsrc : kRemoteVideoSourceSsrc});
                break;
            }
            case kDeviceDesktop: {
                const bool was = device_enabled_[kSlotDesktop];
                if (video_factory_ != nullptr) {
                    // A running desktop keeps its capture device until it is switched off.
                    if (!row.is_enable || !desktop_track_->IsInited()) {
                        ChangeVideoCapturer(VideoFactory::kDesktop, row.is_enable, row.device_name,
                                            &device_parameter_data_);
                    }
                } else if (row.is_enable) {
                    VX_LOG(LS_WARNING) << " no video_factory_";
                }
                status.push_back({kDeviceDesktop, device_enabled_[kSlotDesktop], kDesktopSsrc});
                if (was && !device_enabled_[kSlotDesktop]) {
                    observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_DESKTOP_CAPTURE_STOPPED, nullptr, nullptr);
                }
                break;
            }
            default:
                VX_LOG(LS_WARNING) << "unsupported device type = " << row.device_type;
                break;
        }
    }
    rtp_paced_sender_->SetLocalMediaActive(device_enabled_[kSlotWebcam], device_enabled_[kSlotDesktop],
                                           device_enabled_[kSlotMicrophone]);
    observer_->OnMediaAttributeChanged(local_stun_username_.c_str(), local_stun_password_.c_str(),
                                       local_third_credential_.c_str(), status.data(),
                                       static_cast<uint32_t>(status.size()));
    UpdateLocalVideoToSpeakerRecorder();
    RestartQualityEstimate(true);
    return true;
}

bool PeerConnectionConductorImp::ChangeVideoCapturer(VideoFactory::VideoCapturerType type, bool enable,
                                                     const char* name, void* param) {
    VideoLocalTrack* track = webcam_track_.get();
    int slot = kSlotWebcam;
    uint32_t ssrc = kWebcamSsrc;
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE error = PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_WEBCAM;
    if (type == VideoFactory::kDesktop) {
        track = desktop_track_.get();
        slot = kSlotDesktop;
        ssrc = kDesktopSsrc;
        error = PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_DESKTOP_CAPTURER;
    } else if (type == VideoFactory::kRemoteVideoSource) {
        track = remote_video_local_track_.get();
        slot = kSlotRemoteVideoSource;
        ssrc = kRemoteVideoSourceSsrc;
        error = PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_REMOTE_VIDEO_SOURCE;
    } else {
        type = VideoFactory::kCamera;
    }
    device_enabled_[slot] = false;

    if (!enable) {
        if (type == VideoFactory::kDesktop) {
            track->Finalize();
        } else if (type == VideoFactory::kCamera) {
            if (IsNativeIntel()) {
                VX_LOG(LS_INFO) << "intel cpu don't free webcam track";
            } else {
                VX_LOG(LS_INFO) << "m1 cpu free webcam track";
                track->Finalize();
            }
        }
        if (track->IsInited()) {
            track->Mute(true);
        }
        return true;
    }

    if (track->IsInited()) {
        const bool selected = track->SelectCapturer(name, param);
        track->Mute(false);
        if (!selected) {
            VX_LOG(LS_ERROR) << "failed in track->SelectCapturer";
            track->Finalize();
            observer_->OnError(error, nullptr, nullptr);
            return false;
        }
    } else {
        if (type == VideoFactory::kDesktop) {
            // Before the relay suggests a desktop quality there is no size:
            // the track keeps its own.
            unsigned width = 0, height = 0;
            if (qos_setting_center_->GetDesktopResolution(width, height) && width != 0 && height != 0) {
                track->SetDesktopCaptureSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
            }
            qos_setting_center_->ResetDesktopToDefault();
        } else if (type == VideoFactory::kCamera) {
            track->SetWebcamQualityTable(qos_setting_center_->WebcamRatesPerTableIndex());
        }
        if (!track->Initailize(&track_events_, &stats_center_, SpeakerRecorderRelay(), video_factory_, type, ssrc,
                               name, param)) {
            VX_LOG(LS_ERROR) << "failed in track->Initailize";
            track->Finalize();
            observer_->OnError(error, nullptr, nullptr);
            return false;
        }
        track->SetPreferHWEnc(config_center_ != nullptr && config_center_->IsPreferHWEncode());
        track->SetD3DManger(d3d11_manager_, d3d9_manager_);
        track->SetVirtualBK(virtual_bg_state_, virtual_bg_path_.c_str());
    }

    if (type == VideoFactory::kCamera &&
        (track->webcam_width() != webcam_width_ || track->webcam_height() != webcam_height_)) {
        SetWebcamResolution(webcam_width_, webcam_height_);
    }
    auto angle = video_rotation_angles_.find(ssrc);
    if (angle != video_rotation_angles_.end()) {
        track->SetVideoRotationAngle(static_cast<int>(angle->second));
    }
    device_enabled_[slot] = true;
    return true;
}

bool PeerConnectionConductorImp::ChangeMicrophone(bool enable, const char* name) {
    device_enabled_[kSlotMicrophone] = false;
    VX_LOG(LS_INFO) << "enable = " << (enable ? 1 : 0) << ", postpone_init = " << (enable ? 0 : 1);
    AudioLocalTrack* track = microphone_track_.get();
    auto fail = [&](const char* line) {
        VX_LOG(LS_ERROR) << line;
        track->Finalize();
        observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_MICROPHONE, nullptr, nullptr);
        return false;
    };
    const bool dtx = qos_setting_center_->is_enable_DTX;
    const bool cbr = qos_setting_center_->is_enable_CBR;
    if (enable) {
        if (!track->IsInitialized()) {
            if (!track->Initialize(&track_events_, &stats_center_, audio_factory_, kMicrophoneSsrc)) {
                return fail("failed in track->Initailize");
            }
        }
        // A running microphone is selected again by name.
        if (!track->SelectCapturer(name, nullptr, dtx, cbr)) {
            return fail("failed in track->SelectCapturer");
        }
        track->EnableHeadphoneDetection(headphone_detection_enabled_);
        track->EnableLoopbackAEC(loopback_aec_enabled_);
        track->EnableLoopbackMixing(loopback_mixing_enabled_);
        track->EnableWebinarVoice(webinar_voice_enabled_);
        track->EnableDeclick(declick_enabled_);
        track->Mute(false);
    } else if (track->IsInitialized()) {
        track->Mute(true);
    }
    device_enabled_[kSlotMicrophone] = enable;
    RestartQualityEstimate(true);
    SpeakerRecorderMuteLocalMicrophone(!enable);
    return true;
}

bool PeerConnectionConductorImp::SetWebcamResolution(uint32_t width, uint32_t height) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO_FORCED) << "width = " << width << ", height = " << height;
    const bool down_switch = webcam_width_ == 640 && webcam_height_ == 360 && width == 320 && height == 180 &&
                             !IsNativeIntel();
    webcam_width_ = width;
    webcam_height_ = height;
    if (!webcam_track_->IsInited()) {
        VX_LOG(LS_ERROR) << "webcam_track_ is not ready";
        return false;
    }
    if (!webcam_track_->SetWebcamResolution(width, height)) {
        VX_LOG(LS_ERROR) << "failed in webcam_track_->SetWebcamResolution";
        return false;
    }
    WebcamQoSTableIndex index = 0;
    if (width == 320 && height == 180) {
        index = 1;
    } else if (width == 192 && height == 108) {
        index = 2;
    }
    qos_setting_center_->SetWebcamQoSIndex(index);
    RestartQualityEstimate(false);
    if (down_switch && device_enabled_[kSlotWebcam]) {
        rtp_paced_sender_->FlushSsrcUnsend(kWebcamSsrc);
    }
    return true;
}

bool PeerConnectionConductorImp::UpdateLocalVideoToSpeakerRecorder() {
    const VideoLocalTrack* tracks[3] = {webcam_track_.get(), desktop_track_.get(), remote_video_local_track_.get()};
    const uint32_t ssrcs[3] = {kWebcamSsrc, kDesktopSsrc, kRemoteVideoSourceSsrc};
    const media_type kinds[3] = {kMediaTypeCameraVideo, kMediaTypeDesktopVideo, kMediaTypeCameraVideo};
    uint32_t entry_ssrcs[3] = {};
    uint32_t user_ids[3] = {};
    media_type types[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (tracks[i] != nullptr && tracks[i]->IsInited() && !tracks[i]->IsMuted()) {
            entry_ssrcs[i] = ssrcs[i];
            user_ids[i] = client_user_id_;
            types[i] = kinds[i];
        }
    }
    SpeakerRecorderUpdateVideoSsrcMapping(true, entry_ssrcs, user_ids, types, 3);
    return true;
}

// Starts streaming every prepared local track that is not streaming yet, in
// the order webcam, desktop, remote-video source, microphone.
bool PeerConnectionConductorImp::StartLocalTracks() {
    struct {
        VideoLocalTrack* track;
        const char* failure;
    } videos[3] = {{webcam_track_.get(), "failed in webcam_track_->StartStreaming"},
                   {desktop_track_.get(), "failed in desktop_track_->StartStreaming"},
                   {remote_video_local_track_.get(), "failed in remote_video_local_track_->StartStreaming"}};
    for (auto& video : videos) {
        if (video.track->IsInited() && !video.track->IsStreaming() &&
            !video.track->StartStreaming(rtp_paced_sender_.get())) {
            VX_LOG(LS_ERROR) << video.failure;
            return false;
        }
    }
    if (microphone_track_->IsInitialized() && !microphone_track_->IsStreaming() &&
        !microphone_track_->StartStreaming(rtp_paced_sender_.get())) {
        VX_LOG(LS_ERROR) << "failed in microphone_track_->StartStreaming";
        return false;
    }
    return true;
}

void PeerConnectionConductorImp::RestartQualityEstimate(bool full) {
    upgrade_level_ = 0;
    if (full) {
        reach_server_suggest_qos_ = false;
    }
    uint64_t average = 0, maximum = 0;
    EstimateDataRate(0, average, maximum);
    rtp_paced_sender_->SetCurrentEstimateDataRate(average, maximum);
    reset_qos_ = true;
}

}  // namespace vxrtc

// The numeric control entry: reads the arguments of a control id on the
// caller's thread and runs its effect as a conductor task.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {

bool PeerConnectionConductorImp::Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second,
                                          void* third) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "backdoor id = " << static_cast<int32_t>(id);
    BackdoorRequest request;
    switch (ReadBackdoorRequest(id, first, second, third, &request)) {
        case BackdoorReadResult::kUnknownId:
            VX_LOG(LS_WARNING) << "unknown id = " << static_cast<int32_t>(id);
            return false;
        case BackdoorReadResult::kMissingArgument:
            VX_LOG(LS_ERROR) << BackdoorIdName(id) << " is called without its arguments";
            return false;
        case BackdoorReadResult::kOk:
            break;
    }
    VX_LOG(LS_INFO) << BackdoorIdName(id) << " is called";
    if (id == PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST) {
        VX_LOG(LS_INFO) << "request_id : " << request.first;
        VX_LOG(LS_INFO) << "pin_video_count : " << request.user_ids.size();
        for (size_t i = 0; i < request.user_ids.size(); ++i) {
            VX_LOG(LS_INFO) << "temp_pin_video_list[" << i << "] = " << request.user_ids[i];
        }
    }
    PostTask([this, request] { return BackdoorTask(request); });
    return true;
}

bool PeerConnectionConductorImp::BackdoorTask(const BackdoorRequest& request) {
    const char* name = BackdoorIdName(request.id);
    switch (request.id) {
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD:
            VX_LOG(LS_INFO) << name << " is processing, google_head = " << request.value;
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S:
            VX_LOG(LS_INFO) << name << " is processing, log to s is_enable = " << (request.flag ? 1 : 0);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION:
            VX_LOG(LS_INFO) << "PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_ is processing";
            break;
        default:
            VX_LOG(LS_INFO) << name << " is processing";
            break;
    }
    switch (request.id) {
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM: {
            const uint32_t width = request.flag ? 320 : kDefaultWebcamWidth;
            const uint32_t height = request.flag ? 180 : kDefaultWebcamHeight;
            SetWebcamResolution(width, height);
            if (sctp_handler_) {
                sctp_handler_->SendCurrentWebcamSize(width, height, false);
            }
            break;
        }
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_FORCE_LOW_RESOLUTION_DESKTOP:
            ForceLowResolutionDesktop(true);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE:
            SetRotationVideoAngle(request.first, request.second);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND:
            EnableVirtualBK(request.value, request.has_path ? request.path.c_str() : nullptr);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD:
            if (request.value == -1) {
                ++google_head_failures_;
            } else {
                google_head_values_.push_back(static_cast<uint32_t>(request.value));
            }
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S:
            if (!request.flag || !send_log_to_s_enabled_) {
                google_head_values_.clear();
                google_head_failures_ = 0;
            }
            send_log_to_s_enabled_ = request.flag;
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_D3DMANGER:
            SetD3DManger(request.handles[0], request.handles[1]);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_DX9CAPSTYPE:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_ENCTYPE: {
            int32_t results[2] = {-1, -1};
            const bool dx9 = request.id == PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_DX9CAPSTYPE;
            if (dx9) {
                GetDx9CapsType(&results[0], &results[1]);
            } else {
                GetEncType(&results[0], &results[1]);
            }
            observer_->OnEvent(dx9 ? PEER_CONNECTION_CONDUCTOR_EVENT_ID_DX9_CAPS_TYPE
                                   : PEER_CONNECTION_CONDUCTOR_EVENT_ID_ENC_TYPE,
                               &results[0], &results[1]);
            break;
        }
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST:
            sctp_handler_->SendPinVideoList(request.first, request.user_ids);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION:
            sctp_handler_->SendRemoteVideoSize(request.first, request.second);
            break;
        default:
            RunAudioControl(request);
            break;
    }
    return true;
}

bool PeerConnectionConductorImp::RunAudioControl(const BackdoorRequest& request) {
    switch (request.id) {
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP:
            return ResetMicrophoneDsp();
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_REQUEST_AUDIO_DUMP:
            return RequestVoiceDump();
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION:
            return EnableHeadphoneDetection(request.flag);
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC:
            return EnableAudioLoopbackAEC(request.flag);
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING:
            return EnableAudioLoopbackMixing(request.flag);
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE:
            return EnableWebinarVoice(request.flag);
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_PLAY_DUETTO:
            return PlayDuetto();
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_DETECT_DUETTO:
            return DetectDuetto();
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK:
            return EnableDeclick(request.flag);
        default:
            return false;
    }
}

}  // namespace vxrtc

#include "vxrtc/api/backdoor_request.h"

namespace vxrtc {

namespace {

#define VX_BACKDOOR_NAME(suffix) "PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_" #suffix

const char* const kNames[] = {
    VX_BACKDOOR_NAME(RESET_AUDIO_DSP),
    VX_BACKDOOR_NAME(REQUEST_AUDIO_DUMP),
    nullptr,
    nullptr,
    VX_BACKDOOR_NAME(ENABLE_HEADPHONE_DETECTION),
    VX_BACKDOOR_NAME(ENABLE_LOOPBACK_AEC),
    VX_BACKDOOR_NAME(ENABLE_LOOPBACK_MIXING),
    VX_BACKDOOR_NAME(ENABLE_LOW_RESOLUTION_WEBCAM),
    VX_BACKDOOR_NAME(ENABLE_WEBINAR_VOICE),
    VX_BACKDOOR_NAME(PLAY_DUETTO),
    VX_BACKDOOR_NAME(DETECT_DUETTO),
    VX_BACKDOOR_NAME(FORCE_LOW_RESOLUTION_DESKTOP),
    VX_BACKDOOR_NAME(ENABLE_DECLICK),
    VX_BACKDOOR_NAME(VIDEO_ROTATION_ANGLE),
    VX_BACKDOOR_NAME(ENABLE_VIRTUAL_BACKGROUND),
    VX_BACKDOOR_NAME(SET_GOOGLE_HEAD),
    VX_BACKDOOR_NAME(ENABLE_SEND_LOG_TO_S),
    VX_BACKDOOR_NAME(SET_D3DMANGER),
    VX_BACKDOOR_NAME(GET_DX9CAPSTYPE),
    VX_BACKDOOR_NAME(SET_PIN_VIDEO_LIST),
    VX_BACKDOOR_NAME(SET_REMOTE_VIDEO_RESOLUTION),
    VX_BACKDOOR_NAME(GET_ENCTYPE),
};

#undef VX_BACKDOOR_NAME

template <typename T>
bool ReadValue(void* pointer, T* out) {
    if (pointer == nullptr) return false;
    *out = *static_cast<const T*>(pointer);
    return true;
}

}  // namespace

const char* BackdoorIdName(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= sizeof kNames / sizeof kNames[0]) {
        return nullptr;
    }
    return kNames[id];
}

BackdoorReadResult ReadBackdoorRequest(int32_t id, void* first, void* second, void* third,
                                       BackdoorRequest* request) {
    if (BackdoorIdName(id) == nullptr) {
        return BackdoorReadResult::kUnknownId;
    }
    request->id = static_cast<PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID>(id);
    bool ok = true;
    switch (request->id) {
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S:
            ok = ReadValue(first, &request->flag);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE:
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION:
            ok = ReadValue(first, &request->first) && ReadValue(second, &request->second);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND:
            ok = ReadValue(first, &request->value);
            request->has_path = second != nullptr;
            if (request->has_path) request->path = static_cast<const char*>(second);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD:
            ok = ReadValue(first, &request->value);
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_D3DMANGER:
            request->handles[0] = first;
            request->handles[1] = second;
            break;
        case PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST: {
            uint32_t count = 0;
            ok = ReadValue(first, &request->first) && ReadValue(second, &count) && (count == 0 || third != nullptr);
            if (ok) {
                const uint32_t* ids = static_cast<const uint32_t*>(third);
                request->user_ids.assign(ids, ids + count);
            }
            break;
        }
        default:
            break;  // nothing read
    }
    return ok ? BackdoorReadResult::kOk : BackdoorReadResult::kMissingArgument;
}

}  // namespace vxrtc

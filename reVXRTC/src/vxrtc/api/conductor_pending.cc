// Operations and reports whose handling belongs to the device, user-map,
// quality and audio layers of the conductor. Until those layers exist they
// are accepted and logged; operations that would change media refuse with
// false so the host is never told a change happened.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"

namespace vxrtc {

#define VX_CONDUCTOR_NOT_AVAILABLE(name)                                \
    do {                                                                \
        if (!inited_) {                                                 \
            VX_LOG(LS_ERROR) << "non inited";                           \
            return false;                                               \
        }                                                               \
        VX_LOG(LS_WARNING) << name " is not available in this engine"; \
        return false;                                                   \
    } while (0)


bool PeerConnectionConductorImp::EnablePinkNoise(bool, int32_t, int32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("EnablePinkNoise");
}

bool PeerConnectionConductorImp::EnablePoorConnectionAudioIndicator(bool, int32_t, int32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("EnablePoorConnectionAudioIndicator");
}

bool PeerConnectionConductorImp::UpdateSystemVolume(int32_t) { VX_CONDUCTOR_NOT_AVAILABLE("UpdateSystemVolume"); }

#undef VX_CONDUCTOR_NOT_AVAILABLE


bool PeerConnectionConductorImp::CheckAndNotifyVoiceActivity() { return true; }

bool PeerConnectionConductorImp::CheckAudioBackground() { return true; }

bool PeerConnectionConductorImp::OnRecvRtpAudioPacket() { return inited_; }

bool PeerConnectionConductorImp::OnRecvRtpVideoPacket() { return inited_; }

}  // namespace vxrtc

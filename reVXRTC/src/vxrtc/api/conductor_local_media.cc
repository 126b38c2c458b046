// What the quality and video-control code needs of the local tracks and the
// user maps, in one place.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {

PeerConnectionConductorImp::LocalMediaState PeerConnectionConductorImp::LocalMedia() { return LocalMediaState(); }

VideoLocalTrack* PeerConnectionConductorImp::InitialisedVideoTrack(uint32_t) { return nullptr; }

AudioLocalTrack* PeerConnectionConductorImp::InitialisedMicrophoneTrack() { return nullptr; }

bool PeerConnectionConductorImp::SetDesktopCaptureSizeOfTrack(uint32_t, uint32_t) { return false; }

void PeerConnectionConductorImp::SetDesktopKeyIntervalOfTrack(uint32_t) {}

bool PeerConnectionConductorImp::SetWebcamResolution(uint32_t width, uint32_t height) {
    VX_LOG(LS_INFO) << "width = " << width << ", height = " << height;
    return false;
}

uint32_t PeerConnectionConductorImp::AudioUserCount() { return 0; }

uint32_t PeerConnectionConductorImp::VideoUserCount() { return 0; }

}  // namespace vxrtc

// What the quality and video-control code needs of the local tracks and the
// user maps, in one place.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/video/VideoLocalTrack.h"

namespace vxrtc {

PeerConnectionConductorImp::LocalMediaState PeerConnectionConductorImp::LocalMedia() {
    LocalMediaState media;
    if (webcam_track_ && webcam_track_->IsInited()) {
        media.webcam_ready = !webcam_track_->IsMuted();
        media.webcam_width = webcam_track_->webcam_width();
        media.webcam_height = webcam_track_->webcam_height();
    }
    if (desktop_track_ && desktop_track_->IsInited()) {
        media.desktop_initialised = true;
        media.desktop_ready = !desktop_track_->IsMuted();
        media.desktop_width = static_cast<uint32_t>(desktop_track_->desktop_width());
        media.desktop_height = static_cast<uint32_t>(desktop_track_->desktop_height());
    }
    if (microphone_track_ && microphone_track_->IsInitialized()) {
        media.microphone_initialised = true;
        media.microphone_ready = !microphone_track_->IsMuted();
        media.microphone_loopback_mixing = loopback_mixing_enabled_;
    }
    return media;
}

VideoLocalTrack* PeerConnectionConductorImp::InitialisedVideoTrack(uint32_t src_id) {
    VideoLocalTrack* track = nullptr;
    switch (src_id) {
        case 0:
            track = webcam_track_.get();
            break;
        case 1:
            track = desktop_track_.get();
            break;
        case 10:
            track = remote_video_local_track_.get();
            break;
        default:
            break;
    }
    return track != nullptr && track->IsInited() ? track : nullptr;
}

AudioLocalTrack* PeerConnectionConductorImp::InitialisedMicrophoneTrack() {
    return microphone_track_ && microphone_track_->IsInitialized() ? microphone_track_.get() : nullptr;
}

bool PeerConnectionConductorImp::SetDesktopCaptureSizeOfTrack(uint32_t width, uint32_t height) {
    VideoLocalTrack* track = InitialisedVideoTrack(1);
    if (track == nullptr) return false;
    track->SetDesktopCaptureSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return true;
}

void PeerConnectionConductorImp::SetDesktopKeyIntervalOfTrack(uint32_t interval_ms) {
    if (VideoLocalTrack* track = InitialisedVideoTrack(1)) {
        track->SetKeyFrameIntervalMs(interval_ms);
    }
}

uint32_t PeerConnectionConductorImp::AudioUserCount() { return audio_user_count_; }

uint32_t PeerConnectionConductorImp::VideoUserCount() { return video_user_count_; }

}  // namespace vxrtc

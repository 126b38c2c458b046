// Operations and reports whose handling belongs to the quality layers and
// the speaker recorder of the conductor. Until those exist they are accepted
// and logged; operations that would change media refuse with false so the
// host is never told a change happened.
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

bool PeerConnectionConductorImp::EnableFileRecording(bool) { VX_CONDUCTOR_NOT_AVAILABLE("EnableFileRecording"); }

bool PeerConnectionConductorImp::Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID, void*, void*, void*) {
    VX_CONDUCTOR_NOT_AVAILABLE("Backdoor");
}

bool PeerConnectionConductorImp::SetDesktopEncodeParameters(const EncodeParameter*, uint32_t, uint32_t) {
    VX_CONDUCTOR_NOT_AVAILABLE("SetDesktopEncodeParameters");
}

#undef VX_CONDUCTOR_NOT_AVAILABLE

void PeerConnectionConductorImp::OnUploadInfo(double, double, double) {}

bool PeerConnectionConductorImp::OnUploadQosChanged(const QosIndexSetting&) { return inited_; }

bool PeerConnectionConductorImp::OnGenAnchorSignal(bool, bool) { return inited_; }

bool PeerConnectionConductorImp::OnUploadQosChanged(const QosConfigSetting&, const bool&, bool) { return inited_; }

bool PeerConnectionConductorImp::OnWebcamResolutionChanged(unsigned int, unsigned int) { return inited_; }

bool PeerConnectionConductorImp::OnDowngradeVideoQualityNotify(unsigned int) { return inited_; }

bool PeerConnectionConductorImp::OnAudioUploadConfigChanged(unsigned int, unsigned int) { return inited_; }

bool PeerConnectionConductorImp::OnMaxAssistantLines(unsigned int) { return inited_; }

bool PeerConnectionConductorImp::OnRtpPacketAct(unsigned int, unsigned int, unsigned int, unsigned int) {
    return inited_;
}

bool PeerConnectionConductorImp::OnLogUploadConfig(unsigned int) { return inited_; }

void PeerConnectionConductorImp::OnUpdateStatiscsInfo(const Json::Value*) {}

// Upload estimate of the active local media at the default quality step.
bool PeerConnectionConductorImp::EstimateDataRate(QUALITY_UPGRADE_LEVEL level, uint64_t& average,
                                                  uint64_t& maximum) {
    unsigned audio = 0, desktop = 0, webcam = 0;
    if (microphone_track_ && microphone_track_->IsInitialized() && !microphone_track_->IsMuted()) {
        qos_setting_center_->GetMicrophoneQuality(loopback_mixing_enabled_, audio);
        average += audio + 20;
        maximum += audio + 20;
    }
    if (desktop_track_ && desktop_track_->IsInited()) {
        qos_setting_center_->GetDesktopEstimateQuality(desktop, level);
        average += desktop;
        maximum += 5 * desktop;
    }
    if (webcam_track_ && webcam_track_->IsInited() && !webcam_track_->IsMuted()) {
        qos_setting_center_->GetWebcamEstimateQuality(true, webcam, level);
        average += webcam;
        maximum += 2 * webcam;
    }
    VX_LOG(LS_INFO_FORCED) << "average_estimate_data_rate = " << average << ", max_estimate_data_rate = " << maximum
                           << ", audio_bitrate_kbps = " << audio << ", desktop_bitrate_kbps = " << desktop
                           << ", webcam_bitrate_kbps = " << webcam;
    return true;
}

// Speaker recorder: nothing follows the speaker yet.
VideoFrameRelayCallback* PeerConnectionConductorImp::SpeakerRecorderRelay() { return nullptr; }

void PeerConnectionConductorImp::SpeakerRecorderUpdateVideoSsrcMapping(bool, const uint32_t*, const uint32_t*,
                                                                       const media_type*, uint32_t) {}

void PeerConnectionConductorImp::SpeakerRecorderMuteLocalMicrophone(bool) {}

void PeerConnectionConductorImp::SpeakerRecorderUpdateVoiceActivity(const uint32_t*, const uint8_t*, uint32_t) {}

}  // namespace vxrtc

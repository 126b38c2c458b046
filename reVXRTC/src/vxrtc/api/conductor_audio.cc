// Audio side of the conductor: voice activity once a second, the background
// sound every 100 ms, the microphone switches and one-shot requests, and the
// public audio operations.
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/audio/audio_local_track.h"
#include "vxrtc/media/audio/audio_remote_track.h"

namespace vxrtc {

bool PeerConnectionConductorImp::EnablePinkNoise(bool is_enable, int32_t max_db, int32_t min_db) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "EnablePinkNoise is called";
    VX_LOG(LS_INFO) << "in, enable = " << is_enable << ", max_db = " << max_db << ", min_db = " << min_db;
    PostTask([this, is_enable, max_db, min_db] {
        VX_LOG(LS_INFO) << "EnablePinkNoise is processing" << ", enable = " << is_enable << ", max_db = " << max_db
                        << ", min_db = " << min_db;
        pink_noise_ = AudioLevels{is_enable, max_db, min_db};
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::EnablePoorConnectionAudioIndicator(bool is_enable, int32_t max_db, int32_t min_db) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "EnablePoorConnectionAudioIndicator is called, enable = " << is_enable
                    << ", max_db = " << max_db << ", min_db = " << min_db;
    PostTask([this, is_enable, max_db, min_db] {
        VX_LOG(LS_INFO) << "EnablePoorConnectionAudioIndicator is processing" << ", enable = " << is_enable
                        << ", max_db = " << max_db << ", min_db = " << min_db;
        poor_connection_audio_indicator_ = AudioLevels{is_enable, max_db, min_db};
        return true;
    });
    return true;
}

bool PeerConnectionConductorImp::UpdateSystemVolume(int32_t percent) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "UpdateSystemVolume is called, percent = " << percent;
    PostTask([this, percent] {
        VX_LOG(LS_INFO) << "UpdateSystemVolume is processing, percent = " << percent;
        if (!audio_factory_->UpdateSystemVolume(percent)) {
            VX_LOG(LS_ERROR) << "failed in audio_factory_->UpdateSystemVolume";
            return false;
        }
        return true;
    });
    return true;
}

// The receiver's thread only restarts the watch: no task per packet.
bool PeerConnectionConductorImp::OnRecvRtpAudioPacket() {
    audio_background_watch_.Restart();
    return true;
}

bool PeerConnectionConductorImp::OnRecvRtpVideoPacket() {
    audio_background_watch_.Restart();
    return true;
}

bool PeerConnectionConductorImp::CheckAndNotifyVoiceActivity() {
    std::vector<uint32_t> user_ids;
    std::vector<uint8_t> active;
    uint32_t speaking = 0;
    for (size_t i = 0; i < audio_remote_tracks_.size(); ++i) {
        AudioRemoteTrack* track = audio_remote_tracks_[i].get();
        if (!track->IsInitialized()) {
            continue;
        }
        const bool voice = track->IsVoiceActive();
        auto it = audio_user_map_.find(kRemoteAudioSsrcBase + static_cast<uint32_t>(i));
        if (it != audio_user_map_.end() && it->second != 0) {
            user_ids.push_back(it->second);
            active.push_back(voice ? 1 : 0);
            speaking += voice ? 1 : 0;
        }
    }
    network_quality_indicator_.SetVoiceActiveCount(speaking);
    const bool microphone = microphone_track_->IsInitialized();
    if (microphone) {
        user_ids.push_back(client_user_id_);
        active.push_back(microphone_track_->IsVoiceActive(true) ? 1 : 0);
    }
    const uint32_t count = static_cast<uint32_t>(user_ids.size());
    observer_->OnVoiceActivity(user_ids.data(), active.data(), count);
    // The recorder never follows a muted local user.
    if (microphone && microphone_track_->IsMuted()) {
        active.back() = 0;
    }
    SpeakerRecorderUpdateVoiceActivity(user_ids.data(), active.data(), count);
    return true;
}

bool PeerConnectionConductorImp::CheckAudioBackground() {
    return DetermineAndUpdateAudioBackground(&audio_background_.kind, &audio_background_.max_db,
                                             &audio_background_.min_db);
}

bool PeerConnectionConductorImp::DetermineAndUpdateAudioBackground(AudioBackground* kind, int32_t* max_db,
                                                                   int32_t* min_db) {
    if (audio_user_count_ == 0 && video_user_count_ == 0) {
        audio_background_watch_.Restart();
    }
    double estimated_bitrate = 0, timeout_ratio = 0, unused = 0;
    network_quality_indicator_.GetSendingInfo(estimated_bitrate, timeout_ratio, unused);
    const bool silent = audio_background_watch_.TimeInMilliseconds() >= kPoorConnectionSilenceMs &&
                        (audio_user_count_ != 0 || video_user_count_ != 0);
    const bool poor = poor_connection_audio_indicator_.enable &&
                      (silent || (timeout_ratio >= 0.9 && estimated_bitrate < 3.0));
    AudioBackgroundChoice next;
    if (poor) {
        next = {kAudioBackgroundPoorConnection, poor_connection_audio_indicator_.max_db,
                poor_connection_audio_indicator_.min_db};
    } else if (pink_noise_.enable) {
        next = {kAudioBackgroundPinkNoise, pink_noise_.max_db, pink_noise_.min_db};
    }
    if (next.kind == *kind && next.max_db == *max_db && next.min_db == *min_db) {
        return true;
    }
    VX_LOG(LS_INFO) << "new audio background = " << next.kind << ", new max db = " << next.max_db
                    << ", new min db = " << next.min_db;
    if (!audio_factory_->SetBackgroundAudio(next.kind, next.max_db, next.min_db)) {
        VX_LOG(LS_ERROR) << "failed in audio_factory_->SetBackgroundAudio";
        return false;
    }
    *kind = next.kind;
    *max_db = next.max_db;
    *min_db = next.min_db;
    return true;
}

bool PeerConnectionConductorImp::SetMicrophoneSwitch(bool enable, bool* stored, bool (AudioLocalTrack::*apply)(bool),
                                                     const char* failure) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "enable = " << enable;
    *stored = enable;
    if (!microphone_track_->IsInitialized()) {
        VX_LOG(LS_ERROR) << "microphone_track_ is not ready";
        return false;
    }
    if (!(microphone_track_.get()->*apply)(enable)) {
        VX_LOG(LS_ERROR) << failure;
        return false;
    }
    return true;
}

bool PeerConnectionConductorImp::EnableHeadphoneDetection(bool enable) {
    return SetMicrophoneSwitch(enable, &headphone_detection_enabled_, &AudioLocalTrack::EnableHeadphoneDetection,
                               "failed in microphone_track_->EnableHeadphoneDetection");
}

bool PeerConnectionConductorImp::EnableAudioLoopbackAEC(bool enable) {
    return SetMicrophoneSwitch(enable, &loopback_aec_enabled_, &AudioLocalTrack::EnableLoopbackAEC,
                               "failed in microphone_track_->EnableLoopbackAEC");
}

bool PeerConnectionConductorImp::EnableAudioLoopbackMixing(bool enable) {
    return SetMicrophoneSwitch(enable, &loopback_mixing_enabled_, &AudioLocalTrack::EnableLoopbackMixing,
                               "failed in microphone_track_->EnableLoopbackMixing");
}

bool PeerConnectionConductorImp::EnableWebinarVoice(bool enable) {
    return SetMicrophoneSwitch(enable, &webinar_voice_enabled_, &AudioLocalTrack::EnableWebinarVoice,
                               "failed in microphone_track_->EnableWebinarVoice");
}

bool PeerConnectionConductorImp::EnableDeclick(bool enable) {
    return SetMicrophoneSwitch(enable, &declick_enabled_, &AudioLocalTrack::EnableDeclick,
                               "failed in microphone_track_->EnableDeclick");
}

bool PeerConnectionConductorImp::MicrophoneRequest(bool (AudioLocalTrack::*request)(), bool ready_without_track,
                                                   const char* failure) {
    VX_LOG(LS_INFO) << "In";
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    if (!microphone_track_->IsInitialized()) {
        if (!ready_without_track) {
            VX_LOG(LS_ERROR) << "microphone_track_ is not ready";
        }
        return ready_without_track;
    }
    if (!(microphone_track_.get()->*request)()) {
        VX_LOG(LS_ERROR) << failure;
        return false;
    }
    return true;
}

bool PeerConnectionConductorImp::ResetMicrophoneDsp() {
    return MicrophoneRequest(&AudioLocalTrack::ResetMicrophoneDsp, true,
                             "failed in microphone_track_->ResetMicrophoneDsp");
}

bool PeerConnectionConductorImp::RequestVoiceDump() {
    return MicrophoneRequest(&AudioLocalTrack::RequestVoiceDump, false,
                             "failed in microphone_track_->RequestVoiceDump");
}

bool PeerConnectionConductorImp::PlayDuetto() {
    return MicrophoneRequest(&AudioLocalTrack::PlayDuetto, false, "failed in microphone_track_->PlayDuetto");
}

bool PeerConnectionConductorImp::DetectDuetto() {
    return MicrophoneRequest(&AudioLocalTrack::DetectDuetto, false, "failed in microphone_track_->DetectDuetto");
}

}  // namespace vxrtc

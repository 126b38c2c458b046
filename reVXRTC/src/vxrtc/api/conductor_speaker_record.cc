// File recording: the conductor switches the speaker recorder on and off,
// keeps its channel tables and voice activity current, and reports its write
// failures to the host.
#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {

// Passes recording control and stream data to speaker_recorder_ and carries write failures back
// out. For a failure, the forwarder calls conductor_, which posts a task that raises the error on
// the observer. Switching the recording goes through a task too, whereas the small helpers at the
// end call the recorder directly, on the thread they are called on.
void SpeakerRecordFailureForwarder::OnFailedToWriteSpeakerRecord() { conductor_->OnFailedToWriteSpeakerRecord(); }

bool PeerConnectionConductorImp::EnableFileRecording(bool is_enable) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    VX_LOG(LS_INFO) << "EnableFileRecording is called";
    PostTask([this, is_enable] {
        VX_LOG(LS_INFO) << "EnableFileRecording is processing";
        VX_LOGF(LS_INFO, "in, is_enabled  = %d", is_enable ? 1 : 0);
        if (is_enable) {
            speaker_recorder_.StartRecording();
            // The recorder learns the local streams only now.
            UpdateLocalVideoToSpeakerRecorder();
        } else {
            speaker_recorder_.StopRecording();
        }
        return true;
    });
    return true;
}

// Reports the failure and no more: the recorder is not stopped here.
bool PeerConnectionConductorImp::OnFailedToWriteSpeakerRecord() {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inted";
        return false;
    }
    VX_LOG(LS_INFO) << "OnFailedToWriteSpeakerRecord is called";
    PostTask([this] {
        VX_LOG(LS_INFO) << "OnFailedToWriteSpeakerRecord is processing";
        observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_FAILED_TO_WRITE_SPEAKER_VIEW_RECORD, nullptr, nullptr);
        return true;
    });
    return true;
}

// Points at a member, so it is never null and stays valid as long as the conductor does.
// UpdateDownloadCountTask hands it to new remote video tracks, which must not use it beyond that.
VideoFrameRelayCallback* PeerConnectionConductorImp::SpeakerRecorderRelay() { return &speaker_recorder_; }

// The arrays run in parallel with count entries: index i gives the SSRC, user and type of one
// position. VideoUserMapTask passes false for local.
void PeerConnectionConductorImp::SpeakerRecorderUpdateVideoSsrcMapping(bool local, const uint32_t* ssrcs,
                                                                       const uint32_t* user_ids,
                                                                       const media_type* types, uint32_t count) {
    speaker_recorder_.UpdateVideoSsrcMapping(local, ssrcs, user_ids, types, count);
}

void PeerConnectionConductorImp::SpeakerRecorderMuteLocalMicrophone(bool mute) {
    speaker_recorder_.MuteLocalMicrophone(mute);
}

void PeerConnectionConductorImp::SpeakerRecorderUpdateVoiceActivity(const uint32_t* user_ids, const uint8_t* active,
                                                                    uint32_t count) {
    speaker_recorder_.UpdateVoiceActivity(user_ids, active, count);
}

}  // namespace vxrtc

// Remote tracks: the relay's audio and video user maps, the host's download
// counts, the first-user-map event, pinned-video results and the packet
// capture switch.
#include <algorithm>
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/media/audio/audio_remote_track.h"
#include "vxrtc/media/video/VideoRemoteTrack.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"

namespace vxrtc {

// Turns the relay's user maps into enabled or disabled tracks. Position i of a map stands for the
// SSRC base plus i and for the track at index i, so the track lists must not be reordered or
// compacted. The entry points check and copy the arrays, and a task applies them.
// UpdateRemoteAudioTrack combines audio_user_map_ with audio_download_count_ and runs when either
// is set; video tracks are created by the download count and switched by the map. Both maps share
// first_user_map_notified_, so whichever first lists a user sends the event.
bool PeerConnectionConductorImp::OnAudioUserMapChanged(const unsigned int* user_ids, unsigned int count) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    // An empty audio map is valid, even with a null pointer: it clears the map and disables the
    // tracks. Null with a positive count is refused before the copy would read from it.
    if (count > kMaxUserMapPositions || (count > 0 && user_ids == nullptr)) {
        VX_LOGF(LS_ERROR, "audio user map of %u positions refused", count);
        return false;
    }
    VX_LOG(LS_INFO) << "OnAudioUserMapChanged is called";
    std::vector<uint32_t> ids(user_ids, user_ids + count);
    PostTask([this, ids] { return AudioUserMapTask(ids); });
    return true;
}

bool PeerConnectionConductorImp::AudioUserMapTask(const std::vector<uint32_t>& user_ids) {
    VX_LOG(LS_INFO) << "OnAudioUserMapChanged is processing";
    audio_user_map_.clear();
    uint32_t users = 0;
    for (uint32_t i = 0; i < user_ids.size(); ++i) {
        // Positions with id 0 are stored too, so the map's size is the number of positions, not of
        // users; UpdateRemoteAudioTrack relies on that when it walks them by index.
        audio_user_map_[kRemoteAudioSsrcBase + i] = user_ids[i];
        if (user_ids[i] != 0) {
            VX_LOGF(LS_INFO_FORCED, "ssrc = %u, user_id = %u", kRemoteAudioSsrcBase + i, user_ids[i]);
            ++users;
        }
    }
    VX_LOG(LS_INFO_FORCED) << "audio_user_map_count = " << users;
    if (users != 0 && !first_user_map_notified_) {
        NotifyFirstUserMap(user_ids.data(), static_cast<uint32_t>(user_ids.size()));
    }
    audio_user_count_ = users;
    if (rtp_paced_sender_) {
        rtp_paced_sender_->SetMoreThanOneUser(users != 1);
    }
    UpdateRemoteAudioTrack();
    return true;
}

// Enables tracks for the first audio_download_count_ occupied positions. With ids 7, 0, 9, 4 and a
// count of 2, positions 0 and 2 play, position 1 is skipped without using up the count, and the
// loop stops at position 3.
void PeerConnectionConductorImp::UpdateRemoteAudioTrack() {
    if (audio_user_map_.empty()) {
        for (auto& track : audio_remote_tracks_) {
            track->EnableTrack(false);
        }
        return;
    }
    uint32_t enabled = 0;
    size_t j = 0;
    for (; j < audio_user_map_.size(); ++j) {
        if (enabled >= audio_download_count_) {
            break;
        }
        auto it = audio_user_map_.find(kRemoteAudioSsrcBase + static_cast<uint32_t>(j));
        if (it == audio_user_map_.end() || it->second == 0) {
            if (j < audio_remote_tracks_.size()) {
                audio_remote_tracks_[j]->EnableTrack(false);
            }
            continue;
        }
        // Fills gaps with uninitialised tracks to keep index and position equal: if the first user
        // sits at position 2, three objects are made and just the last is initialised.
        while (audio_remote_tracks_.size() <= j) {
            audio_remote_tracks_.emplace_back(new AudioRemoteTrack());
        }
        AudioRemoteTrack* track = audio_remote_tracks_[j].get();
        // Initialised and registered on first use; later map changes merely enable or disable the
        // same track.
        if (!track->IsInitialized()) {
            if (!track->Initailize(audio_factory_, &stats_center_, kRemoteAudioSsrcBase + static_cast<uint32_t>(j),
                                   kAudioPayloadType)) {
                VX_LOG(LS_ERROR) << "failed in audio_remote_tracks_.back().Initailize";
                return;
            }
            if (!rtp_receiver_->RegisterRemoteTrack(track)) {
                VX_LOGF(LS_ERROR, "failed in rtp_receiver_->RegisterRemoteTrack for audio_track %u",
                        static_cast<uint32_t>(j));
                return;
            }
        }
        track->EnableTrack(true);
        ++enabled;
    }
    // j continues from where the loop stopped, which disables tracks beyond the download count or
    // beyond the end of a shorter map.
    for (; j < audio_remote_tracks_.size(); ++j) {
        audio_remote_tracks_[j]->EnableTrack(false);
    }
}

bool PeerConnectionConductorImp::OnVideoUserMapChanged(const unsigned int* user_ids,
                                                       const StreamMediaType* media_types, unsigned int count,
                                                       bool flag) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    // Unlike the audio map, an empty video map is refused, so the previous one stays in force.
    if (count == 0 || user_ids == nullptr || media_types == nullptr) {
        VX_LOG(LS_ERROR) << "invalid stream_count";
        return false;
    }
    if (count > kMaxUserMapPositions) {
        VX_LOGF(LS_ERROR, "video user map of %u positions refused", count);
        return false;
    }
    VX_LOG(LS_INFO) << "OnVideoUserMapChanged is called";
    std::vector<uint32_t> ids(user_ids, user_ids + count);
    std::vector<StreamMediaType> types(media_types, media_types + count);
    PostTask([this, ids, types, flag] { return VideoUserMapTask(ids, types, flag); });
    return true;
}

bool PeerConnectionConductorImp::VideoUserMapTask(const std::vector<uint32_t>& user_ids,
                                                  const std::vector<StreamMediaType>& types,
                                                  bool low_bandwidth_indicator) {
    VX_LOG(LS_INFO) << "OnVideoUserMapChanged is processing";
    const uint32_t count = static_cast<uint32_t>(user_ids.size());
    std::vector<uint32_t> ssrcs(count);
    std::vector<uint32_t> indexes(count);
    uint32_t video_count = 0;
    bool has_desktop = false;
    for (uint32_t i = 0; i < count; ++i) {
        ssrcs[i] = kRemoteVideoSsrcBase + i;
        indexes[i] = i;
        // A position counts as video when it has a user and a camera or desktop type; id 0 or
        // another type disables its track.
        const bool video =
            user_ids[i] != 0 && (types[i] == kMediaTypeCameraVideo || types[i] == kMediaTypeDesktopVideo);
        if (video) {
            ++video_count;
            has_desktop = has_desktop || types[i] == kMediaTypeDesktopVideo;
        }
        if (i < video_remote_tracks_.size()) {
            video_remote_tracks_[i]->EnableTrack(video);
        }
    }
    // Read before the setter overwrites it, so that the log shows both the old and the new state.
    const bool pre_in_desktop = network_quality_indicator_.GetIsReceivingDesktop();
    network_quality_indicator_.SetIsReceivingDesktop(has_desktop);
    VX_LOG(LS_INFO_FORCED) << "has_desktop = " << (has_desktop ? 1 : 0)
                           << ", pre_in_desktop = " << (pre_in_desktop ? 1 : 0);
    for (size_t i = count; i < video_remote_tracks_.size(); ++i) {
        video_remote_tracks_[i]->EnableTrack(false);
    }
    VX_LOG(LS_INFO_FORCED) << "remote_video_count = " << video_count;
    SpeakerRecorderUpdateVideoSsrcMapping(false, ssrcs.data(), user_ids.data(), types.data(), count);
    if (video_count != 0 && !first_user_map_notified_) {
        NotifyFirstUserMap(user_ids.data(), count);
    }
    video_user_count_ = video_count;
    // The observer gets the whole map, empty positions included, in arrays that live no longer
    // than this task. A false result is logged and the task carries on.
    if (!observer_->OnVideoRelayMapChange(user_ids.data(), indexes.data(), types.data(), count)) {
        VX_LOG(LS_WARNING) << "failed in conductor_->OnVideoRelayMapChange";
    }
    if (low_bandwidth_indicator) {
        VX_LOGF(LS_WARNING, "low_bandwidth_indicator_ bit is %d", 1);
    } else {
        VX_LOGF(LS_INFO, "low_bandwidth_indicator_ bit is %d", 0);
    }
    network_quality_indicator_.SetLowBandwidthIndicator(low_bandwidth_indicator);
    return true;
}

// Both map tasks test the flag before calling this. The event carries pointers to the task's ids
// and to a local count, so the observer must copy what it wants to keep.
void PeerConnectionConductorImp::NotifyFirstUserMap(const uint32_t* user_ids, uint32_t count) {
    VX_LOG(LS_INFO) << "recv first user map";
    observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_FIRST_USER_MAP, const_cast<uint32_t*>(user_ids), &count);
    first_user_map_notified_ = true;
}

bool PeerConnectionConductorImp::UpdateDownloadCount(uint32_t video_count, uint32_t audio_count) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non inited";
        return false;
    }
    if (video_count > kMaxDownloadCount || audio_count > kMaxDownloadCount) {
        // The meeting library passes up to 200; the engine plays at most 64.
        VX_LOGF(LS_WARNING, "download counts %u, %u cut to at most %u", video_count, audio_count, kMaxDownloadCount);
        // Counts are cut, not refused, and each on its own: 200 and 10 become the maximum and 10.
        video_count = std::min(video_count, kMaxDownloadCount);
        audio_count = std::min(audio_count, kMaxDownloadCount);
    }
    VX_LOG(LS_INFO) << "UpdateDownloadCount is called";
    PostTask([this, video_count, audio_count] { return UpdateDownloadCountTask(video_count, audio_count); });
    return true;
}

bool PeerConnectionConductorImp::UpdateDownloadCountTask(uint32_t video_count, uint32_t audio_count) {
    VX_LOG(LS_INFO_FORCED) << "UpdateDownloadCount is processing";
    VX_LOGF(LS_INFO_FORCED, "video_download_count = %u, audio_download_count = %u", video_count, audio_count);
    // Stored first because UpdateRemoteAudioTrack reads it to decide how many positions play.
    audio_download_count_ = audio_count;
    UpdateRemoteAudioTrack();
    if (video_factory_ != nullptr) {
        // The list grows to the count but is not shrunk: going from 2 to 5 creates indexes 2, 3
        // and 4, and going back to 2 leaves five tracks in place. Without a video factory this is
        // skipped, though the audio count has been applied.
        while (video_remote_tracks_.size() < video_count) {
            const uint32_t i = static_cast<uint32_t>(video_remote_tracks_.size());
            video_remote_tracks_.emplace_back(new VideoRemoteTrack());
            VideoRemoteTrack* track = video_remote_tracks_.back().get();
            if (!track->Initailize(video_factory_, kRemoteVideoSsrcBase + i, &stats_center_, SpeakerRecorderRelay(),
                                   kVideoPayloadType)) {
                VX_LOGF(LS_WARNING, "failed in video_remote_tracks_.back().Initailize for %u", i);
                // The failed track is finalized and removed, and the host is told how many remain:
                // asking for 6 with a failure at index 4 reports 4. The task still returns true.
                track->Finalize();
                video_remote_tracks_.pop_back();
                uint32_t kept = i;
                observer_->OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CREATE_REMOTE_VIDEO_TRACK, &kept,
                                   nullptr);
                break;
            }
            if (!rtp_receiver_->RegisterRemoteTrack(track)) {
                VX_LOGF(LS_ERROR, "failed in rtp_receiver_->RegisterRemoteTrack for video_track %u", i);
                return false;
            }
        }
    }
    VX_LOG(LS_INFO) << "out";
    return true;
}

bool PeerConnectionConductorImp::OnPinVideoResult(unsigned int request_id, unsigned int result) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    // Passed on at once, without a task; both pointers refer to parameters and are valid during
    // the call only.
    observer_->OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID_PIN_VIDEO_RESULT, &request_id, &result);
    return true;
}

}  // namespace vxrtc

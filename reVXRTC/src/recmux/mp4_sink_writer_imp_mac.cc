/*
 * Drives one kernel IShadowMe object per recording, from StartStreaming through the pushed samples
 * to EndStreaming. StartStreaming picks one of two create calls from the stored settings and the
 * audio layout, then registers a static callback that carries this object as its context. The flag
 * started_ gates the sample, zoom and caps-type calls, and while it is true shadow_me_ and
 * observer_ are set. State changes are reported from the calling thread inside StartStreaming and
 * EndStreaming, while kernel notifications become OnError.
 */
#include "recmux/mp4_sink_writer_imp_mac.h"

#include <chrono>
#include <string>
#include <thread>

#include "recmux/wide_path.h"
#include "recmux/zorvik_helper_mac.h"
#include "vx_utility/logging.h"

namespace rtc_media {
namespace {

// Bounds how long one refused frame can hold up the caller: ten attempts have nine pauses between
// them, so at least 90 ms pass before PushVideoSample gives up.
constexpr int kVideoFeedAttempts = 10;
constexpr std::chrono::milliseconds kVideoFeedRetryPause(10);

}  // namespace

Mp4SinkWriterImpMac::~Mp4SinkWriterImpMac() { Finalize(); }

// Drops whatever session is open without telling the observer of a state change, unlike
// EndStreaming. It may run repeatedly or before the first start, because a null shadow_me_ is
// skipped. The device managers and prefer_hw_ are left alone, so these settings carry over to the
// next StartStreaming.
void Mp4SinkWriterImpMac::Finalize() {
  VX_LOG(LS_INFO) << "In";
  started_ = false;
  if (shadow_me_ != nullptr) {
    shadow_me_->CloseShadowMe();
    shadow_me_ = nullptr;
  }
  observer_ = nullptr;
  output_video_attributes_ = OutputVideoAttributes();
  VX_LOG(LS_INFO) << "Out";
}

bool Mp4SinkWriterImpMac::StartStreaming(const char* path, const vxrtc::VideoAttributes* video,
                                         const vxrtc::AudioAttributes* audio,
                                         vxrtc::Mp4SinkWriterObserver* observer) {
  VX_LOG(LS_INFO) << "In";
  // Runs before the parameters are checked, so a call with a null argument still closes a
  // recording in progress.
  Finalize();
  if (!vx_utility::check_pointers(4, path, video, audio, observer)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  std::wstring wide_path = to_wchar(path);
  ZorvikHelperMac& zorvik = ZorvikHelperMac::GetInstance();
  zorvik::IShadowMe* shadow_me = nullptr;
  VX_LOG(LS_INFO) << "CreateShadowMe >>>";
  // The shorter create call has no arguments for audio channels, managers or the hardware
  // preference, so it serves only when all of these are at their defaults. With channel_count 2
  // the condition is true and CreateShadowMe2 is used; with channel_count 0, null managers and
  // prefer_hw_ true, CreateShadowMe is.
  if (first_manager_ != nullptr || second_manager_ != nullptr || !prefer_hw_ || audio->channel_count != 0) {
    VX_LOG(LS_INFO) << "CreateShadowMe2";
    if (!zorvik.CreateShadowMe2(&shadow_me, video->width, video->height, video->bitrate_kbps, audio->channel_count,
                                &wide_path[0], first_manager_, second_manager_, prefer_hw_)) {
      VX_LOG(LS_ERROR) << "failed in CreateShadowMe2";
      return false;
    }
  } else {
    VX_LOG(LS_INFO) << "CreateShadowMe";
    if (!zorvik.CreateShadowMe(&shadow_me, video->width, video->height, video->bitrate_kbps, &wide_path[0])) {
      VX_LOG(LS_ERROR) << "failed in CreateShadowMe";
      return false;
    }
  }
  VX_LOG(LS_INFO) << "CreateShadowMe <<<";
  // The member is set only after a successful create, so a failed start leaves the writer
  // non-started with a null shadow_me_.
  shadow_me_ = shadow_me;
  observer_ = observer;
  output_video_attributes_.format = video->format;
  output_video_attributes_.width = video->width;
  output_video_attributes_.height = video->height;
  output_video_attributes_.frame_rate = video->frame_rate;
  output_video_attributes_.bitrate_kbps = video->bitrate_kbps;
  // Registered after observer_ is stored, so a notification that arrives at once already finds its
  // receiver.
  shadow_me_->SetShadowMeCallback(&Mp4SinkWriterImpMac::OnShadowMeNotify, this);
  // Set before the observer hears of the start, so samples pushed from inside OnStateChanged are
  // accepted.
  started_ = true;
  observer_->OnStateChanged(vxrtc::kMediaComponentStarted);
  VX_LOG(LS_INFO) << "Out";
  return true;
}

bool Mp4SinkWriterImpMac::EndStreaming() {
  VX_LOG(LS_INFO) << "In";
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    VX_LOG(LS_INFO) << "Out";
    return false;
  }
  started_ = false;
  VX_LOG(LS_INFO) << "CloseShadowMe >>>";
  // observer_ is still set during the close, because a write error may only show up while the file
  // is being completed. Such an error therefore reaches OnError before the ended state is
  // reported, and this method still returns true.
  shadow_me_->CloseShadowMe();
  shadow_me_ = nullptr;
  VX_LOG(LS_INFO) << "CloseShadowMe <<<";
  vxrtc::Mp4SinkWriterObserver* observer = observer_;
  observer->OnStateChanged(vxrtc::kMediaComponentEnded);
  observer_ = nullptr;
  output_video_attributes_ = OutputVideoAttributes();
  VX_LOG(LS_INFO) << "Out";
  return true;
}

// Ignores the new input size and passes on only the rotation, with the output size given to
// StartStreaming as the rectangle. A refused rectangle is logged as a warning and the call still
// returns true, so the result tells only whether a stream was started.
bool Mp4SinkWriterImpMac::SetNewInputVideoAttributes(uint32_t, uint32_t, vxrtc::VideoRotationAngle rotation) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  // The kernel takes the picture size from the decoded stream.
  VX_LOG(LS_INFO) << "output_video_attributes_.width = " << output_video_attributes_.width
                  << ", output_video_attributes_.height = " << output_video_attributes_.height
                  << ", rotation_angle = " << rotation;
  if (!shadow_me_->SetVideoZoomRect(0, 0, output_video_attributes_.width, output_video_attributes_.height,
                                    static_cast<unsigned>(rotation))) {
    VX_LOG(LS_WARNING) << "failed in shadow_me_->SetVideoZoomRect";
  }
  return true;
}

// Blocks the caller while it retries a refused frame, and returns false once the attempts are used
// up; the stream stays started and later frames can still be pushed.
bool Mp4SinkWriterImpMac::PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  VX_LOG(LS_VERBOSE) << "timestamp_us = " << timestamp_us;
  unsigned char* bytes = const_cast<uint8_t*>(data);
  for (int attempt = 1; attempt <= kVideoFeedAttempts; ++attempt) {
    // The kernel call gets the time in units of 100 ns, so 41666 us is passed as 416660.
    if (shadow_me_->FeedH264(bytes, size, timestamp_us * 10)) return true;
    // Leaves before the warning and the pause, which would be wasted after the last attempt.
    if (attempt == kVideoFeedAttempts) break;
    VX_LOG(LS_WARNING) << "failed in shadow_me_->FeedH264, retry. "
                       << "timestamp_us = " << timestamp_us;
    std::this_thread::sleep_for(kVideoFeedRetryPause);
  }
  VX_LOG(LS_ERROR) << "failed to feed this frame";
  return false;
}

bool Mp4SinkWriterImpMac::PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  VX_LOG(LS_VERBOSE) << "timestamp_us = " << timestamp_us;
  // Audio uses the same time scale as video but gets a single attempt, so a refused frame is
  // reported to the caller at once.
  if (!shadow_me_->FeedAAC(const_cast<uint8_t*>(data), size, timestamp_us * 10)) {
    VX_LOG(LS_ERROR) << "failed in shadow_me_->FeedAAC";
    return false;
  }
  return true;
}

// Goes to the shared helper and not to this writer's stream, so it needs no started stream.
bool Mp4SinkWriterImpMac::SetZorviklogPath(const char* path) {
  std::wstring wide_path = to_wchar(path);
  return ZorvikHelperMac::GetInstance().SetLogMode(path == nullptr ? nullptr : &wide_path[0]);
}

// Only stores the pointers; they take effect at the next StartStreaming, where either one being
// non-null selects CreateShadowMe2.
bool Mp4SinkWriterImpMac::SetD3dManger(void* first, void* second) {
  first_manager_ = first;
  second_manager_ = second;
  return true;
}

// Read only by StartStreaming, so a change during a recording does not touch the open stream.
bool Mp4SinkWriterImpMac::SetPreferHW(bool prefer) {
  prefer_hw_ = prefer;
  return true;
}

bool Mp4SinkWriterImpMac::SetDx9Caps(int) { return true; }

bool Mp4SinkWriterImpMac::GetDx9Caps(int*) { return true; }

// The value comes from the open kernel object, hence the need for a started stream.
bool Mp4SinkWriterImpMac::GetDx9CapsType(int* type) {
  if (!started_) {
    VX_LOG(LS_ERROR) << "non-started";
    return false;
  }
  if (!vx_utility::check_pointers(1, type)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *type = shadow_me_->GetDx9CapsType();
  return true;
}

// Turns the kernel's plain callback into a call on the writer that was registered as context.
// Whatever the id, the observer gets the same failure code, so the id can be told only from the
// log line.
void Mp4SinkWriterImpMac::OnShadowMeNotify(void* context, zorvik::EShadowMe_Notify_ID id, unsigned, unsigned,
                                           void*) {
  Mp4SinkWriterImpMac* self = static_cast<Mp4SinkWriterImpMac*>(context);
  VX_LOG(LS_WARNING) << "uID = " << static_cast<int>(id);
  if (self->observer_ != nullptr) {
    self->observer_->OnError(vxrtc::Mp4SinkWriterObserver::kMp4SinkWriterFailed);
  }
}

}  // namespace rtc_media

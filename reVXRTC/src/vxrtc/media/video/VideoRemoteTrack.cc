/*
 * Receives the encoded frames of one remote stream, decodes them on a worker thread and passes the
 * pictures to a renderer. Receiver calls only queue frames or raise flags under mutex_; Run picks
 * these up, handling a user change first, then a pending black picture, then one queued frame.
 * Frames are accepted only after Initailize has succeeded, and Finalize stops the thread before it
 * releases the decoder and renderer that the thread uses.
 */
#include "vxrtc/media/video/VideoRemoteTrack.h"

#include <cstdio>

#include "vxrtc/media/video/black_frame.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

void FillDecodeInfo(CodecSpecificInfo* info) {
  *info = CodecSpecificInfo();
  info->codecType = kVideoCodecH264;
  info->codec_name = "H264";
}

}  // namespace

VideoRemoteTrack::VideoRemoteTrack() = default;

VideoRemoteTrack::~VideoRemoteTrack() { Finalize(); }

bool VideoRemoteTrack::Initailize(VideoFactory* factory, uint32_t ssrc, VideoRemoteTrackObserver* observer,
                                  VideoFrameRelayCallback* relay, uint8_t payload_type) {
  // The failure returns below release nothing themselves, so this call also cleans up what a
  // failed earlier attempt left behind.
  Finalize();
  if (factory == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  video_factory_ = factory;
  ssrc_ = ssrc;
  observer_ = observer;
  relay_ = relay;
  payload_type_ = payload_type;

  char name[64] = {0};
  // The zeros are literal text, not padding: an SSRC 3 above the base gives "...id_0003", one 12
  // above it gives "...id_00012".
  std::snprintf(name, sizeof name, "remote_webcam_track_id_000%u", ssrc - kRemoteVideoSsrcBase);
  if (!video_factory_->CreateVideoDecoder(&decoder_, name, VideoFactory::kDecoderDefault) || decoder_ == nullptr) {
    VX_LOG(LS_ERROR) << "failed in video_factory_->CreateVideoDecoder";
    return false;
  }
  VideoCodec settings;
  settings.codecType = kVideoCodecH264;
  settings.plType = payload_type;
  settings.width = 640;
  settings.height = 360;
  if (decoder_->InitDecode(&settings, 1) != 0) {
    VX_LOG(LS_ERROR) << "failed in decoder_->InitDecode";
    return false;
  }
  if (decoder_->RegisterDecodeCompleteCallback(this) != 0) {
    VX_LOG(LS_ERROR) << "failed in decoder_->RegisterDecodeCompleteCallback";
    return false;
  }
  if (!video_factory_->CreateVideoRenderer(&renderer_, name, VideoFactory::kRemoteRenderer) ||
      renderer_ == nullptr) {
    VX_LOG(LS_ERROR) << "failed in video_factory_->CreateVideoRenderer";
    return false;
  }
  black_frame_.SetData(kBlackFrame, sizeof kBlackFrame);
  thread_.SetName("VideoRemoteTrack");
  // Started last because Run uses decoder_, renderer_ and black_frame_ without checking that they
  // are set.
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  initialized_ = true;
  return true;
}

bool VideoRemoteTrack::Finalize() {
  // Cleared first, so OnVideoFrame and Decoded turn calls away while the rest is taken down.
  initialized_ = false;
  thread_.Stop();
  // Reset so that a later Initailize can start the loop again; left true, Run would return at
  // once.
  stop_ = false;
  if (video_factory_) {
    // Released through the factory that created them, so the factory has to outlive this call.
    if (decoder_) video_factory_->ReleaseVideoDecoder(decoder_);
    if (renderer_) video_factory_->ReleaseVideoRenderer(renderer_);
  }
  decoder_ = nullptr;
  renderer_ = nullptr;
  video_factory_ = nullptr;
  observer_ = nullptr;
  relay_ = nullptr;
  ssrc_ = 0;
  payload_type_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  user_changed_pending_ = false;
  iframe_only_ = false;
  video_frame_queue_.clear();
  last_decoded_timestamp_ = 0;
  black_frame_ = vx_utility::RawBuffer();
  enabled_ = false;
  first_frame_ = false;
  black_frame_pending_ = false;
  wait_key_frame_after_black_ = false;
  drop_until_key_frame_ = false;
  return true;
}

// The caller holds mutex_. The observer is told once per dropped frame with the lock held, so it
// must not call back into methods that take mutex_.
void VideoRemoteTrack::DropQueueLocked() {
  for (size_t i = 0; i < video_frame_queue_.size(); ++i) {
    if (observer_) observer_->OnDropEncodedVideoFrame(ssrc_);
  }
  video_frame_queue_.clear();
}

// Returns false only when the track is not initialised or the frame is null; a frame dropped by
// the queue rules still counts as handled and returns true.
bool VideoRemoteTrack::OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (!frame) return false;
  const EncodedImage* image = frame->GetEncodedImage();
  const bool key_frame = image->_frameType == kVideoFrameKey;
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t interval = 0;
  // The first frame after a start or a disable reports an interval of 0, as there is no earlier
  // arrival to measure from.
  if (first_frame_) {
    interval = frame_interval_watch_.TimeInMilliseconds();
  } else {
    first_frame_ = true;
  }
  frame_interval_watch_.Restart();
  if (observer_) observer_->OnRecvEncodedVideoFrame(ssrc_, *image, interval);
  if (key_frame) {
    drop_until_key_frame_ = false;
    // A key frame can be decoded without those before it, so a backlog can go: with 13 frames
    // waiting all 13 are dropped and the key frame is queued alone, with 12 they stay.
    if (video_frame_queue_.size() > kKeyFrameFlushSize) {
      VX_LOGF(LS_SCOPE_DETAIL, "flush video queue because it is full, video_frame_queue_.size() = %u",
              static_cast<unsigned>(video_frame_queue_.size()));
      DropQueueLocked();
    }
  } else if (drop_until_key_frame_) {
    if (observer_) observer_->OnDropEncodedVideoFrame(ssrc_);
    return true;
  } else if (video_frame_queue_.size() >= kMaxQueuedFrames) {
    // The new delta frame is lost as well, so 300 queued frames are logged as 301. Later delta
    // frames would build on the lost ones, hence the drop until a key frame.
    VX_LOGF(LS_WARNING, "video queue is full without a key frame, drop %u frames until the next key frame, ssrc = %u",
            static_cast<unsigned>(video_frame_queue_.size() + 1), ssrc_);
    DropQueueLocked();
    if (observer_) observer_->OnDropEncodedVideoFrame(ssrc_);
    drop_until_key_frame_ = true;
    return true;
  }
  video_frame_queue_.push_back(std::move(frame));
  wake_.Set();
  return true;
}

bool VideoRemoteTrack::OnAudioFrame(std::unique_ptr<RtpAudioFrame> /*frame*/) {
  VX_LOG(LS_ERROR) << "unexpected call...";
  return false;
}

bool VideoRemoteTrack::IsAudio() {
  if (!initialized_) VX_LOG(LS_ERROR) << "non-inited";
  return false;
}

uint32_t VideoRemoteTrack::GetSsrc() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return 0;
  }
  return ssrc_;
}

bool VideoRemoteTrack::IsValidPayloadType(uint8_t payload_type) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  return payload_type == payload_type_;
}

// Only empties the queue and sets the flag; the worker flushes the decoder itself, so a flush
// never overlaps a Decode call.
bool VideoRemoteTrack::OnUserChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  user_changed_pending_ = true;
  VX_LOG(LS_INFO) << "flush video queue because user changed: " << video_frame_queue_.size() << ", ssrc = " << ssrc_;
  DropQueueLocked();
  wake_.Set();
  return true;
}

bool VideoRemoteTrack::EnableTrack(bool enable) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  VX_LOG(LS_INFO) << "is_enabled = " << (enable ? 1 : 0) << ", ssrc = " << ssrc_;
  // Only a change has an effect: disabling twice asks for one black picture, and disabling a track
  // that was never enabled asks for none.
  if (enable != enabled_) {
    if (!enable) {
      first_frame_ = false;
      black_frame_pending_ = true;
      wake_.Set();
    }
    enabled_ = enable;
  }
  return true;
}

int32_t VideoRemoteTrack::Decoded(VideoFrame* frame) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return 0;
  }
  if (observer_) observer_->OnDecodedVideoFrame(ssrc_);
  if (renderer_ && frame) renderer_->OnFrame(frame);
  return 0;
}

int32_t VideoRemoteTrack::Decoded(VideoFrame* frame, int64_t /*decode_time_ms*/) { return Decoded(frame); }

int32_t VideoRemoteTrack::ReceivedDecodedReferenceFrame(uint64_t /*picture_id*/) {
  if (!initialized_) VX_LOG(LS_ERROR) << "non-inited";
  return 0;
}

int32_t VideoRemoteTrack::ReceivedDecodedFrame(uint64_t /*picture_id*/) {
  if (!initialized_) VX_LOG(LS_ERROR) << "non-inited";
  return 0;
}

// Feeds the same data `count` times and changes the image in place. With count 8 and timestamp
// 1000 the passes use 1000 to 1007, last_decoded_timestamp_ ends at 1007 and the image is left at
// 1008.
void VideoRemoteTrack::DecodeImage(EncodedImage* image, int count) {
  CodecSpecificInfo info;
  FillDecodeInfo(&info);
  RTPFragmentationHeader fragmentation;
  // Checking stop_ between passes lets a shutdown wait for one Decode call at most, not for the
  // whole series.
  for (int i = 0; i < count && !stop_; ++i) {
    vx_utility::StopWatch watch;
    const int32_t ret = decoder_->Decode(image, false, &fragmentation, &info, 0);
    if (ret != 0) VX_LOGF(LS_WARNING, "failed in decoder_->Decode, ret = %d", ret);
    const int64_t elapsed = watch.TimeInMilliseconds();
    if (elapsed >= kSlowDecodeMs) {
      VX_LOGF(LS_WARNING, "ssrc = %d decoder_->Decode too slow, time_ms = %d", static_cast<int>(ssrc_),
              static_cast<int>(elapsed));
    }
    // Reported for every pass, including one whose Decode failed.
    if (observer_) observer_->OnDecodeEncodedVideoFrame(ssrc_);
    last_decoded_timestamp_ = image->_timeStamp;
    image->_timeStamp += 1;
  }
}

void VideoRemoteTrack::PushBlackFrame() {
  VX_LOG(LS_INFO) << "IN";
  EncodedImage image;
  image._encodedWidth = last_width_;
  image._encodedHeight = last_height_;
  // Continues after the last decoded frame: after 1007 the black passes run from 1008 to 1015.
  image._timeStamp = last_decoded_timestamp_ + 1;
  image._frameType = kVideoFrameDelta;
  image._buffer = black_frame_.data;
  image._length = black_frame_.size;
  image._size = black_frame_.size;
  image._completeFrame = true;
  DecodeImage(&image, kBlackFrameDecodeCount);
}

void VideoRemoteTrack::Run(vx_utility::Thread* /*thread*/) {
  while (!stop_) {
    bool user_changed = false;
    bool black_pending = false;
    {
      // The flags are copied under the lock and acted on after it is released, so slow decoder
      // work does not block the receiver.
      std::lock_guard<std::mutex> lock(mutex_);
      user_changed = user_changed_pending_;
      user_changed_pending_ = false;
      black_pending = black_frame_pending_;
    }
    if (user_changed) {
      if (observer_) observer_->OnUserChanged(ssrc_);
      if (!decoder_->Flush()) VX_LOG(LS_WARNING) << "failed in decoder_->Flush";
      if (!renderer_->Flush()) VX_LOG(LS_WARNING) << "failed in renderer_->Flush";
    }
    if (black_pending) {
      PushBlackFrame();
      std::lock_guard<std::mutex> lock(mutex_);
      black_frame_pending_ = false;
      // Delta frames that follow would refer to pictures from before the black one, so decoding
      // resumes only at a key frame.
      wait_key_frame_after_black_ = true;
    }
    std::unique_ptr<RtpVideoFrame> frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!video_frame_queue_.empty()) {
        frame = std::move(video_frame_queue_.front());
        video_frame_queue_.pop_front();
      }
    }
    if (!frame) {
      wake_.Wait(kIdleWaitMs);
      // Starts over instead of going straight to the queue, because the wake may have been for a
      // flag or a stop.
      continue;
    }
    EncodedImage* image = frame->GetEncodedImage();
    const bool key_frame = image->_frameType == kVideoFrameKey;
    if (wait_key_frame_after_black_ && !key_frame) {
      VX_LOG(LS_WARNING) << "wait the key frame, drop this frame. ssrc = " << ssrc_;
      if (observer_) observer_->OnDropEncodedVideoFrame(ssrc_);
      continue;
    }
    int decode_count = 1;
    if (key_frame) {
      wait_key_frame_after_black_ = false;
      iframe_only_ = frame->IsIFrameOnly();
      if (iframe_only_) {
        if (observer_) observer_->OnIFrameOnlyFrame(ssrc_);
        VX_LOG(LS_WARNING) << "this frame is i frame only : ssrc = " << ssrc_;
        decode_count = kIFrameOnlyDecodeCount;
      }
    }
    DecodeImage(image, decode_count);
    // A frame without a parsed size keeps the last one for the black frame.
    if (image->_encodedWidth != 0 && image->_encodedHeight != 0) {
      last_width_ = image->_encodedWidth;
      last_height_ = image->_encodedHeight;
    }
    // `frame` owns the image and is destroyed at the end of this pass, so the pointer is valid
    // only during the call. Frames dropped above never get here.
    if (relay_) relay_->OnEncodedFrame(image, ssrc_);
  }
}

}  // namespace vxrtc

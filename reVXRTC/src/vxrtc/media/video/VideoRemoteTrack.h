#ifndef VXRTC_MEDIA_VIDEO_VIDEOREMOTETRACK_H_
#define VXRTC_MEDIA_VIDEO_VIDEOREMOTETRACK_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "vxrtc/api/video_device.h"
#include "vxrtc/media/video/video_frame_relay_callback.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/stats/stats_observers.h"
#include "vx_utility/Clock.h"
#include "vx_utility/event.h"
#include "vx_utility/raw_buffer.h"
#include "vx_utility/thread.h"

namespace vxrtc {

// Plays one remote video stream: frames from the receiver are queued and
// decoded on the "VideoRemoteTrack" thread; the decoder's pictures go to
// the renderer. Disabling the track shows a black picture.
class VideoRemoteTrack : public RemoteTrack,
                         public VideoDecoder::DecodedImageCallback,
                         public vx_utility::Runnable {
 public:
  // A key frame arriving while more frames wait drops them all.
  static constexpr size_t kKeyFrameFlushSize = 12;
  // Without key frames the queue is cut here and delta frames are dropped
  // until the next key frame.
  static constexpr size_t kMaxQueuedFrames = 300;
  static constexpr int kIFrameOnlyDecodeCount = 8;
  static constexpr int kBlackFrameDecodeCount = 8;
  // Longest idle wait; a frame, a user change, a disable or a stop wakes
  // the thread at once.
  static constexpr int kIdleWaitMs = 1000;
  static constexpr int64_t kSlowDecodeMs = 500;

  VideoRemoteTrack();
  ~VideoRemoteTrack() override;
  VideoRemoteTrack(const VideoRemoteTrack&) = delete;
  VideoRemoteTrack& operator=(const VideoRemoteTrack&) = delete;

  bool Initailize(VideoFactory* factory, uint32_t ssrc, VideoRemoteTrackObserver* observer,
                  VideoFrameRelayCallback* relay, uint8_t payload_type);
  bool Finalize();

  // RemoteTrack
  bool OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) override;
  bool OnAudioFrame(std::unique_ptr<RtpAudioFrame> frame) override;
  bool IsAudio() override;
  uint32_t GetSsrc() override;
  bool IsValidPayloadType(uint8_t payload_type) override;
  bool OnUserChanged() override;
  bool EnableTrack(bool enable) override;

  // VideoDecoder::DecodedImageCallback
  int32_t Decoded(VideoFrame* frame) override;
  int32_t Decoded(VideoFrame* frame, int64_t decode_time_ms) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t picture_id) override;
  int32_t ReceivedDecodedFrame(uint64_t picture_id) override;

  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override {
    stop_ = true;
    wake_.Set();
  }
  bool IsStopThread() const { return stop_; }

 private:
  void PushBlackFrame();
  // Decodes `image` up to `count` times, the timestamp one higher each time.
  void DecodeImage(EncodedImage* image, int count);
  void DropQueueLocked();

  VideoFactory* video_factory_ = nullptr;
  VideoDecoder* decoder_ = nullptr;
  VideoRenderer* renderer_ = nullptr;
  VideoRemoteTrackObserver* observer_ = nullptr;
  VideoFrameRelayCallback* relay_ = nullptr;
  uint32_t ssrc_ = 0;
  uint8_t payload_type_ = 0;
  std::atomic<bool> initialized_{false};
  vx_utility::Thread thread_;
  vx_utility::Event wake_{false, false};
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  bool user_changed_pending_ = false;
  bool iframe_only_ = false;
  std::deque<std::unique_ptr<RtpVideoFrame>> video_frame_queue_;
  bool enabled_ = false;
  bool first_frame_ = false;
  bool black_frame_pending_ = false;
  bool wait_key_frame_after_black_ = false;
  bool drop_until_key_frame_ = false;
  vx_utility::StopWatch frame_interval_watch_;
  uint32_t last_decoded_timestamp_ = 0;
  vx_utility::RawBuffer black_frame_;
  uint32_t last_width_ = 640;
  uint32_t last_height_ = 360;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_VIDEOREMOTETRACK_H_

#ifndef VXRTC_MEDIA_VIDEO_VIDEOLOCALTRACK_H_
#define VXRTC_MEDIA_VIDEO_VIDEOLOCALTRACK_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "vx_utility/Clock.h"
#include "vx_utility/event.h"
#include "vx_utility/thread.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc/media/local_track_event_observer.h"
#include "vxrtc/media/video/video_frame_relay_callback.h"
#include "vxrtc/media/video/video_frame_wrapper.h"
#include "vxrtc/network/bandwidth_control/qos_setting_center.h"
#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

// One outgoing video stream. The capturer's thread queues the newest frame;
// the "VideoLocalTrack" thread previews it and hands it to the encoder while
// the pacer's queue for the SSRC is short; encoded frames come back on the
// encoder's thread and go to the pacer, the relay callback and the stats.
class VideoLocalTrack : public VideoCapture::VideoCaptureDataCallack,
                        public VideoCapture::VideoCaptureStateChangeCallback,
                        public VideoCapture::VideoCaptureDeviceConditionCallback,
                        public VideoEncoder::EncodedImageCallback,
                        public vx_utility::Runnable {
 public:
  using WebcamQualityTable = QosSettingCenter::WebcamTable;

  static constexpr uint32_t kWebcamSsrc = 20000000;
  static constexpr uint32_t kDesktopSsrc = 20000001;
  static constexpr int8_t kPayloadType = 100;
  static constexpr int64_t kNtpOffsetMs = 2208988800000LL;
  static constexpr int64_t kDefaultInterval = 41666667;  // ns, 24 frames/s
  static constexpr int32_t kConfigOutOfRange = -13;      // counts as success

  // Whether the host is a native (not translated) Intel Mac; false here.
  // Tests set it to reach the other branch.
  static bool IsNativeIntelProcessor();
  static void SetNativeIntelProcessor(bool native_intel);

  VideoLocalTrack();
  ~VideoLocalTrack() override;
  VideoLocalTrack(const VideoLocalTrack&) = delete;
  VideoLocalTrack& operator=(const VideoLocalTrack&) = delete;

  bool Initailize(LocalTrackEventObserver* observer, VideoLocalTrackObserver* track_observer,
                  VideoFrameRelayCallback* relay, VideoFactory* factory, VideoFactory::VideoCapturerType type,
                  unsigned int ssrc, const char* device, void* window);
  bool Finalize();
  bool StartStreaming(RTPPacedSender* pacer);
  bool SelectCapturer(const char* device, void* window);
  bool Mute(bool mute);
  bool ConfigureQuality(unsigned int bitrate_bps, unsigned int framerate);
  bool SetWebcamResolution(unsigned int width, unsigned int height);
  bool SetVideoRotationAngle(int angle);
  bool SetVirtualBK(int mode, const char* image_path);
  bool SetPreferHWEnc(bool prefer);
  bool GetEncType(int* type);
  bool SetD3DManger(void* device, void* manager);
  bool GetDx9CapsType(int adapter, int* caps);
  bool GenerateCodecSetting(VideoCodec& codec);
  static unsigned int GetSendingQueueUpperBound(unsigned int ssrc);

  // Set by the conductor before a desktop or webcam track is initialised.
  void SetDesktopCaptureSize(int32_t width, int32_t height);
  int32_t desktop_width() const { return desktop_width_; }
  int32_t desktop_height() const { return desktop_height_; }
  void SetKeyFrameIntervalMs(int64_t interval_ms) { key_frame_interval_ms_ = interval_ms; }

  bool IsInited() const { return inited_; }
  bool IsMuted() const { return muted_; }
  bool IsStreaming() const { return streaming_; }
  // The webcam size the encoder is set to, from any thread.
  uint32_t webcam_width() const { return static_cast<uint32_t>(webcam_width_.load()); }
  uint32_t webcam_height() const { return static_cast<uint32_t>(webcam_height_.load()); }
  void SetWebcamQualityTable(const WebcamQualityTable& table);

  // VideoCaptureDataCallack
  void OnFrame(const VideoFrame* frame) override;
  // VideoCaptureStateChangeCallback
  void OnStateChange(VideoCapture::CaptureState) override {}
  // VideoCaptureDeviceConditionCallback
  void OnDeviceConditionChange(VideoCapture::CaptureDeviceCondition condition, void* data) override;
  // EncodedImageCallback
  Result OnEncodedImage(const EncodedImage* image, const CodecSpecificInfo* info,
                        const RTPFragmentationHeader* fragmentation) override;
  void OnDroppedFrame() override {}
  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override {
    stop_ = true;
    frame_arrived_.Set();
  }

 private:
  struct TypeSettings;
  static constexpr int kNoFrameWaitMs = 100;
  static TypeSettings SettingsFor(VideoFactory::VideoCapturerType type, int32_t desktop_width,
                                  int32_t desktop_height);
  bool CheckInited() const;
  bool IsCamera() const { return type_ == VideoFactory::kCamera; }
  // ConfigEncode with the current codec settings; raises event 19 when the
  // outcome changed.
  int32_t ConfigEncodeAndReport();
  // Asks the capturer for the size at `framerate`, sets the codec's rates
  // when given, and reconfigures the encoder; false (logged) on a refusal.
  bool Reconfigure(int32_t width, int32_t height, unsigned int framerate, const uint32_t* bitrate_bps);
  std::unique_ptr<VideoFrameWrapper> TakeQueuedFrame();
  void ShowInPreview(const VideoFrame* frame);

  std::atomic<bool> inited_{false};
  std::atomic<bool> muted_{false};
  uint32_t ssrc_ = 0;
  std::atomic<bool> streaming_{false};
  int64_t ntp_base_ms_ = 0;
  int64_t last_ntp_time_ms_ = 0;
  std::atomic<uint32_t> bitrate_{0};
  uint32_t bitrate_given_ = 0;
  uint32_t framerate_ = 0;

  LocalTrackEventObserver* observer_ = nullptr;
  VideoLocalTrackObserver* track_observer_ = nullptr;
  VideoFrameRelayCallback* relay_ = nullptr;
  VideoFactory* factory_ = nullptr;
  VideoCapture* capturer_ = nullptr;
  VideoRenderer* renderer_ = nullptr;
  VideoFactory::VideoCapturerType type_ = VideoFactory::kCamera;
  VideoEncoder* encoder_ = nullptr;
  std::atomic<RTPPacedSender*> pacer_{nullptr};

  std::atomic<bool> stop_{false};
  vx_utility::Thread thread_;
  std::mutex frame_mutex_;
  std::deque<std::unique_ptr<VideoFrameWrapper>> frames_;
  // Set for every queued frame: a streaming track without a frame sleeps
  // until the next one rather than polling.
  vx_utility::Event frame_arrived_{false, false};
  std::mutex device_mutex_;

  vx_utility::StopWatch key_frame_watch_;
  vx_utility::StopWatch key_frame_gap_watch_;
  bool key_frame_seen_ = false;
  VideoCodec codec_;
  bool repeat_frames_ = false;
  bool encoder_configured_ = false;
  std::atomic<int64_t> key_frame_interval_ms_{2000};
  int32_t desktop_width_ = 1280;
  int32_t desktop_height_ = 720;
  // Read by the conductor from the relay's thread.
  std::atomic<int32_t> webcam_width_{640};
  std::atomic<int32_t> webcam_height_{360};
  QualityVideoIndex webcam_quality_index_ = 0;
  WebcamQualityTable webcam_quality_table_;
  VideoFormat desired_format_;
  VideoFormat best_format_;
  std::atomic<int32_t> rotation_override_{-1};
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_VIDEOLOCALTRACK_H_

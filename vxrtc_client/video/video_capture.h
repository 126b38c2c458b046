// The engine's camera and screen capture: pictures from a capture source,
// limited to the wished rate, cropped to the wished size, optionally with
// the background blurred or replaced, handed on as 'y420' frames to the one
// registered sink.
#ifndef VXRTC_CLIENT_VIDEO_VIDEO_CAPTURE_H_
#define VXRTC_CLIENT_VIDEO_VIDEO_CAPTURE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"
#include "vxrtc_client/platform/capture/capture_source.h"
#include "vxrtc_client/video/background_effect.h"

namespace vxrtc_client {

class AVFoundationVideoCapture;

// Connects a capture source to its capturer.
class CameraSourceObserver : public CaptureSourceDelegate {
 public:
  explicit CameraSourceObserver(AVFoundationVideoCapture* source) : m_pSource(source) {}
  void OnPixelBuffer(vxrtc::PlatformPixelBuffer* picture) override;
  void OnRuntimeError() override;

 private:
  AVFoundationVideoCapture* const m_pSource;
};

class AVFoundationVideoCapture : public vxrtc::VideoCapture {
 public:
  // type: vxrtc::VideoFactory::kCamera or kDesktop.
  AVFoundationVideoCapture(RTCEventSink* sink, int type, const char* uniqueName);
  ~AVFoundationVideoCapture() override;

  bool SelectCapturer(const char* name, void* window) override;
  void RegisterCaptureStateChangeCallback(VideoCaptureStateChangeCallback* callback) override;
  void RegisterCaptureDeviceConditionCallback(VideoCaptureDeviceConditionCallback* callback) override;
  const char* GetId() override;
  bool GetSupportedFormats(vxrtc::VideoFormat* formats, uint32_t* count) const override;
  bool GetBestCaptureFormat(const vxrtc::VideoFormat* desired, vxrtc::VideoFormat* best) override;
  CaptureState Start(const vxrtc::VideoFormat* captureFormat, const vxrtc::VideoFormat* format) override;
  bool ChangePrefer(const vxrtc::VideoFormat* format) override;
  const vxrtc::VideoFormat* GetCaptureFormat() const override;
  void Stop() override;
  bool IsRunning() override;
  CaptureState GetCaptureState() const override;
  bool ApplyRotation() override;
  bool IsScreencast() const override;
  bool GetInputSize(int* width, int* height) override;
  void AddOrUpdateSink(VideoCaptureDataCallack* sink, const vxrtc::VideoSinkWants* wants) override;
  void RemoveSink(VideoCaptureDataCallack* sink) override;
  bool GetPreferredFourccs(uint32_t* fourccs, uint32_t* count) override;
  void SetVirtualBK(int mode, const char* path) override;

  // From the observer, on the capture thread.
  void onSampleBufferReady(vxrtc::PlatformPixelBuffer* picture);
  void onError();

  // Whether a camera's current format is one that the camera converts to
  // 'y420' itself.
  static bool FormatIsYuv(uint32_t subtype);

 private:
  bool InitCapture();
  void StopCapture();
  void ReportState(CaptureState state);
  void ReportCondition(CaptureDeviceCondition condition);
  // False drops the picture; the first picture after a reset always goes.
  bool PassesRateLimit();
  void DeliverCamera(vxrtc::PlatformPixelBuffer* picture, int width, int height, int64_t timeMs);
  void Deliver(const vxrtc::VideoFrame& frame, bool camera);

  RTCEventSink* const m_eventSink;
  const int m_type;
  const std::string m_id;
  std::atomic<int> m_state{CS_STOPPED};

  // The format, the limiter and the camera's name, shared with the capture
  // thread.
  mutable std::mutex m_formatLock;
  vxrtc::VideoFormat m_format{};
  uint64_t m_startTick = 0;
  uint64_t m_count = 0;
  std::string m_uniqueName;

  // The sink and the callbacks; held while a picture is delivered, so a
  // caller that replaces them knows the old ones are no longer in use.
  std::recursive_mutex m_sinkLock;
  VideoCaptureDataCallack* m_sink = nullptr;
  vxrtc::VideoSinkWants m_wants{};
  VideoCaptureStateChangeCallback* m_stateCallback = nullptr;
  VideoCaptureDeviceConditionCallback* m_conditionCallback = nullptr;
  bool m_firstFrame = true;

  // Set only while no capture thread runs.
  std::unique_ptr<CaptureSource> m_source;
  // One stopped from within its own delivery, freed at the next stop.
  std::unique_ptr<CaptureSource> m_retired;
  CaptureOutputSettings m_output;
  bool m_hasOutput = false;
  std::atomic<bool> m_default_format_yuv{true};
  CameraSourceObserver m_observer{this};

  BackgroundEffect m_effect;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_VIDEO_CAPTURE_H_

// The camera preview: runs a capture session on one camera, keeps the
// latest frame and hands its pixel buffer itself to the renderer's
// presenter through IVideoSource.
#ifndef MODULES_PYFACESCAN_CAMERA_PREVIEW_H_
#define MODULES_PYFACESCAN_CAMERA_PREVIEW_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "modules/PyFaceScan/platform/v4l2_camera.h"
#include "modules/common/py_callback.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/video_source.h"

namespace facescan {

class IUnknown {
 public:
  virtual long AddRef() { return 0; }
  virtual long Release() { return 0; }

 protected:
  ~IUnknown() = default;
};

class ICameraPreview : public IUnknown {
 public:
  virtual void SetCallback(PyObject* callable) = 0;
  virtual PyObject* EnumCaptureDevices() = 0;
  virtual bool StartPreview(int index) = 0;
  virtual bool StopPreview() = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;

 protected:
  ~ICameraPreview() = default;
};

class AVFCameraPreview;

// Receives the session's frames for its preview (not owned).
class CameraSourceObserver {
 public:
  explicit CameraSourceObserver(AVFCameraPreview* source) : m_pSource(source) {}
  void captureOutput(uint32_t fourcc, const uint8_t* data, size_t bytes, int width, int height, int stride);
  void didDropSampleBuffer();

 private:
  AVFCameraPreview* m_pSource;
};

class AVFCameraPreview final : public ICameraPreview, public zorvik::IVideoSource, public PyCallback {
 public:
  static constexpr double kFrameRate = 30.0;

  AVFCameraPreview();

  // ICameraPreview
  void SetCallback(PyObject* callable) override;
  PyObject* EnumCaptureDevices() override;
  bool StartPreview(int index) override;
  bool StopPreview() override;
  bool Play() override;
  bool Pause() override;

  // IVideoSource
  int retain() override;
  int release() override;
  bool setDelegate(zorvik::IVideoSourceDelegate* delegate) override;
  bool getMediaType(zorvik::_VIDEO_MEDIATYPE* type) override;
  double getTime() override;
  bool hasNewSample(double t) override;
  bool getSample(zorvik::_VIDEO_FRAME* frame) override;
  bool delSample(zorvik::_VIDEO_FRAME* frame) override;

  // On the capture thread: takes over |sample|'s reference.
  void OnSample(vxrtc::PlatformPixelBuffer* sample);

 private:
  ~AVFCameraPreview() override;

  static double MediaClock();
  // The session's parts go; the caller holds m_sessionLock.
  void StopLocked();

  std::atomic<int64_t> m_refCount{0};
  zorvik::IVideoSourceDelegate* m_pDelegate = nullptr;
  std::unique_ptr<V4L2Session> m_session;
  std::unique_ptr<CameraSourceObserver> m_observer;
  vxrtc::PlatformPixelBuffer* m_sample = nullptr;
  double m_sampleTime = 0.0;
  int64_t m_received = 0;
  int64_t m_consumed = 0;
  std::atomic<double> m_startTime{0.0};
  // Guards the sample, its time, the counters and the delegate pointer.
  std::mutex m_lock;
  // Held while the delegate is called, so setDelegate waits for a call in
  // progress and a presenter that detached is never called again.
  std::recursive_mutex m_delegateCall;
  // Serialises start, stop, play and pause.
  std::mutex m_sessionLock;
};

}  // namespace facescan

#endif  // MODULES_PYFACESCAN_CAMERA_PREVIEW_H_

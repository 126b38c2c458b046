// CWcamSource: the camera device behind the webcam source. Lists the
// capture devices, opens one by fixed format and rate rules, lends every
// frame ('BGRA' pixel buffer) to one callback under its lock, reports
// arrival, loss and failure to one observer, shows the live picture or a
// mute picture in the webcam window, and runs a null camera (a blank
// 1280x720 frame every 40 ms) when no device is open.
#ifndef ZORVIK_CAPTURE_WCAM_SOURCE_H_
#define ZORVIK_CAPTURE_WCAM_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/webcam_platform.h"
#include "zorvik/capture/wnd_msg.h"

namespace zorvik {
class CTicket;
class CThreader;
class WebcamView;
}  // namespace zorvik

typedef vxrtc::PlatformPixelBuffer __CVBuffer;

// Pixel-format code passed with frames; the device produces only 0, a
// 32-bit 'BGRA' buffer.
enum FormatType : int { FormatType_BGRA32 = 0 };

struct _STREAM_CAP {
  int32_t type;
  uint32_t width;
  int32_t height;
  uint32_t frameDuration;
  int64_t reserved5;
  int64_t rowSize;
  int64_t reserved7;
};

class IDeviceEventObserver {
 public:
  virtual void OnDeviceLost() = 0;
  virtual void OnUsingDeviceLost() = 0;
  virtual void OnDeviceArrived() = 0;
  virtual void OnUsingDeviceError() = 0;
  virtual void OnUsingDeviceNoOutput(unsigned int count) = 0;

 protected:
  ~IDeviceEventObserver() = default;
};

typedef int (*WcamFrameCallback)(void* ctx, __CVBuffer* frame, FormatType type, unsigned int size, long long time,
                                 int bytesPerRow);

namespace zorvik {

class CWcamSource;

// Receives the open device's frames and stream failures for its source.
class CameraSourceObserver final : public IWebcamFrameSink {
 public:
  explicit CameraSourceObserver(CWcamSource* source) : m_pSource(source) {}
  void OnWebcamFrame(vxrtc::PlatformPixelBuffer* frame) override;
  void OnWebcamStreamError(int err) override;

 private:
  CWcamSource* m_pSource;
};

// The format the rules choose among a device's formats: -1 for none.
int ChooseWebcamFormat(const std::vector<WebcamFormat>& formats, bool preferWide);
// What the rate rule makes of a format's ranges: false when nothing is set,
// else the active durations (100-ns units).
bool WebcamRateRule(const std::vector<WebcamRateRange>& ranges, int64_t* minDuration, int64_t* maxDuration);

class CWcamSource final : private IWebcamEventListener {
 public:
  CWcamSource(bool* result, bool preferWide);
  explicit CWcamSource(bool* result);
  void Release();

  bool EnumWebcamDevices();
  bool UpdateDeviceList();
  void ReleaseDeviceList();
  int GetDeviceCount();
  bool GetDeviceFriendlyName(int index, wchar_t* name, unsigned int* capacity);
  bool GetDeviceSymbolicLink(int index, wchar_t* link, unsigned int* capacity);
  int GetCurrentDeviceIndex();
  void UpdateCurrentDeviceIndex();
  static bool IsDeviceEqual(const WebcamDeviceInfo& a, const WebcamDeviceInfo& b);

  bool InitWebcamDevice(int index, FormatType type, int fps);
  bool CreateWebcamDevice(const WebcamDeviceInfo* device);
  void ReleaseWebcamDevice(bool unused);
  bool EnumStreamSupportedCaps();
  void TryToInsertStreamCap(_STREAM_CAP& cap);

  int GetStreamCapsCount();
  int GetResolutionCount();
  bool GetSrcCapability(int index, int* width, int* height, FormatType* type);
  int GetCurrentStreamCapsIndex();
  bool SetStreamCaps(int index);
  bool GetCurrentResolution(int* width, int* height, bool* topdown);
  bool GetCurrentFormat(FormatType* type);
  int GetCurrentFPS();
  unsigned int GetCurrentFrameDuration();
  bool SetTargetFPS(int fps);
  void InitFPSConfig();

  void SetCallback(WcamFrameCallback callback, void* ctx);
  bool StartCapture();
  void StopCapture();
  bool IsCapturing();
  void onSampleBufferReady(__CVBuffer* frame);
  void onStreamError(int err);
  int CaptureThreadProc(CTicket* in, CTicket* out);
  static int GWCamCaptureThreadProc(void* ctx, CTicket* in, CTicket* out);

  void SetDeviceEventObserver(IDeviceEventObserver* observer);
  void CreateEventHandlerWnd();
  void ReleaseEventHandlerWnd();
  void CheckDeviceLost(const std::string& uniqueId);
  bool IsCurrentDeviceLost(const std::string& uniqueId);
  void SetWebcamWindow(NSWindow* window);
  bool EnableWinConnection(bool enable);
  void MuteCamera(wchar_t* picture);

  // What the webcam window shows; for tests.
  vxrtc::PlatformPixelBuffer* RetainShownPicture();

 private:
  ~CWcamSource();
  void OnWebcamEvent(const WebcamEvent& event) override;
  void Deliver(__CVBuffer* frame);
  void ApplyRateRule(const WebcamFormat& format, const char* setLog, const char* setLog2);
  bool HasSession() const { return m_pDevice != nullptr; }

  std::unique_ptr<IWebcamDevice> m_pDevice;  // the capture session
  NSWindow* m_pWindow = nullptr;
  std::shared_ptr<WebcamView> m_pView;
  std::unique_ptr<CameraSourceObserver> m_pObserverDelegate;
  std::atomic<bool> m_bMuted{false};
  bool m_bPreferWide = false;
  vxrtc::PlatformPixelBuffer* m_pMuteBuffer = nullptr;
  vxrtc::PlatformPixelBuffer* m_pLatestBuffer = nullptr;
  int m_nCurWidth = 0;
  int m_nCurHeight = 0;
  CThreader* m_pCaptureThreader = nullptr;
  std::atomic<bool> m_bCapturing{false};
  int m_nCurDeviceIndex = -1;
  int m_nDeviceCount = 0;
  std::vector<WebcamDeviceInfo> m_devices;
  std::vector<_STREAM_CAP> m_vStreamCaps;
  int m_nCurStreamCapsIndex = -1;
  int m_nTargetFPS = 30;
  unsigned int m_nPrefFrameDuration = 0;
  FormatType m_ePrefFormatType = FormatType_BGRA32;
  KCritSec m_lock;
  // Opening and closing; never taken on the delivering thread.
  std::recursive_mutex m_sessionLock;
  WcamFrameCallback m_pCallback = nullptr;
  void* m_pCallbackCtx = nullptr;
  bool m_bObserving = false;
  std::atomic<bool> m_bWinConnected{false};
  std::atomic<IDeviceEventObserver*> m_pEventObserver{nullptr};
  // The open device's unique id, read by the event handlers.
  std::mutex m_idLock;
  std::string m_openDeviceId;
  std::vector<WebcamFormat> m_formats;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_WCAM_SOURCE_H_

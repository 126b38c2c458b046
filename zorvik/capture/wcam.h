// The webcam source: one camera (CWcamSource) and its webcam window, the
// camera chosen by name, frames offered by output mode (window, hub,
// compositor, data callback), camera events and window input turned into
// notifications. Created with the exported CreateWCam.
#ifndef ZORVIK_CAPTURE_WCAM_H_
#define ZORVIK_CAPTURE_WCAM_H_

#include <atomic>
#include <cstdint>

#include "zorvik/capture/wcam_source.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/export.h"

namespace zorvik {
class IAven;
}
class IWiShow;
class IMienly;

// The values are fixed numbers over an int. CWcam keeps the current mode as a plain atomic int
// that starts at WCAM_OUTPUT_NO, so renumbering changes what OutputMode returns.
enum EWCAM_OUTPUT_MODE : int {
  WCAM_OUTPUT_NO = 0,
  WCAM_OUTPUT_WINDOW = 1,
  WCAM_OUTPUT_DC = 2,
  WCAM_OUTPUT_AVEN = 3,
  WCAM_OUTPUT_RAW_NV12 = 4,
  WCAM_OUTPUT_WINDOW_DATA = 5,
  WCAM_OUTPUT_RGB32 = 6,
};

// The first value is 3, not 0, and each number is written out, so a new notification needs its own
// unused number.
enum EWcam_Notify_ID : int {
  Wcam_Notify_DeviceLost = 3,
  Wcam_Notify_DeviceArrived = 4,
  Wcam_Notify_UsingDeviceLost = 5,
  Wcam_Notify_UsingDeviceError = 6,
  Wcam_Notify_LButtonDown = 7,
  Wcam_Notify_KeyDown = 8,
  Wcam_Notify_NoOutput = 9,
};

typedef void (*WcamNotifyCallback)(void* ctx, EWcam_Notify_ID id, unsigned int a, unsigned int b, void* p);
typedef void (*WcamDataCallback)(void* ctx, const unsigned char* bytes, unsigned int size, int width, int height,
                                 long long time);

// The whole camera behind one pure interface. A caller holds only this pointer and never needs
// CWcam's layout.
class IWcam {
 public:
  virtual void SetCallback(WcamNotifyCallback notify, void* ctx) = 0;
  virtual void SetDataCallback(WcamDataCallback data, void* ctx) = 0;
  virtual bool SetOutputMode(EWCAM_OUTPUT_MODE mode, int width, int height) = 0;
  virtual bool IsCamVisible() = 0;
  virtual NSWindow* GetCamWindowHandle() = 0;
  virtual void SetBGColor(unsigned int color) = 0;
  virtual void MuteCamera(wchar_t* picture) = 0;
  virtual bool EnableMakeup(bool, int, void*) = 0;
  virtual void ReleaseWcam() = 0;
  virtual void GetWcamInfo(int& width, int& height) = 0;
  virtual bool NotifyWSPReconnect() = 0;
  virtual bool SwitchWebcam(wchar_t* camName) = 0;
  virtual void SetAven(zorvik::IAven* hub) = 0;
  virtual void SetWiShow(IWiShow* show) = 0;
  virtual void SetMienly(IMienly* mienly, unsigned int a, unsigned int b) = 0;
  virtual int GetAspectRatioType() = 0;
  virtual bool DrawWcam(__CVBuffer* target, int x, int y) = 0;
  virtual bool SetFrameRate(int fps) = 0;

 protected:
  // Protected and not virtual, so outside code cannot delete through an IWcam pointer; ReleaseWcam
  // is the way to give the object up.
  ~IWcam() = default;
};

namespace zorvik {

// Scales a 'BGRA' picture into the rectangle it fits in the areaW x areaH
// area whose top-left corner is (x, y) of a 'BGRA' target (top-left
// origin), clipped to the target. False when nothing was drawn.
bool DrawFittedPicture(vxrtc::PlatformPixelBuffer* picture, vxrtc::PlatformPixelBuffer* target, int x, int y, int areaW,
                       int areaH);

// One object serves three parties: the owner through IWcam, the webcam window through IWndMsg and
// the camera device through IDeviceEventObserver. The destructor is private, so it cannot live on
// the stack or in a plain smart pointer.
class CWcam final : public IWcam, public IWndMsg, public IDeviceEventObserver {
 public:
  CWcam(void* ctx, WcamNotifyCallback notify, wchar_t* camName, unsigned int srcWidth, unsigned int srcHeight,
        unsigned int outWidth, unsigned int outHeight, bool* result);

  void SetCallback(WcamNotifyCallback notify, void* ctx) override;
  void SetDataCallback(WcamDataCallback data, void* ctx) override;
  bool SetOutputMode(EWCAM_OUTPUT_MODE mode, int width, int height) override;
  bool IsCamVisible() override;
  NSWindow* GetCamWindowHandle() override;
  void SetBGColor(unsigned int color) override;
  void MuteCamera(wchar_t* picture) override;
  // Not supported here: it returns false whatever the arguments are.
  bool EnableMakeup(bool, int, void*) override { return false; }
  void ReleaseWcam() override;
  void GetWcamInfo(int& width, int& height) override;
  bool NotifyWSPReconnect() override { return false; }
  bool SwitchWebcam(wchar_t* camName) override;
  void SetAven(IAven* hub) override;
  void SetWiShow(IWiShow* show) override;
  void SetMienly(IMienly* mienly, unsigned int a, unsigned int b) override;
  int GetAspectRatioType() override;
  bool DrawWcam(__CVBuffer* target, int x, int y) override;
  bool SetFrameRate(int fps) override;

  // IWndMsg
  void OnWmClose(NSWindow* window) override;
  void OnWmLButtonDown(NSWindow* window, int x, int y) override;
  void OnWmKeyDown(unsigned int key, long flags) override;

  // IDeviceEventObserver
  void OnDeviceLost() override;
  void OnUsingDeviceLost() override;
  void OnDeviceArrived() override;
  void OnUsingDeviceError() override;
  void OnUsingDeviceNoOutput(unsigned int count) override;

  bool InitSource(wchar_t* camName);
  void ReleaseSource();
  bool StartCapture();
  void StopCapture();
  void OnWcamVideoRecv(__CVBuffer* frame, FormatType format, unsigned int size, long long time, int bytesPerRow);
  // It has the WcamFrameCallback signature, so it can be registered with CWcamSource::SetCallback,
  // with ctx standing in for the missing this pointer. The source calls it while holding its
  // device lock, so slow work here holds up StopCapture and MuteCamera. The frame is only lent for
  // the call, and the source passes 0 as time.
  static int OnWCamVideoRecvCallback(void* ctx, __CVBuffer* frame, FormatType format, unsigned int size,
                                     long long time, int bytesPerRow);

  // The camera device; for tests.
  CWcamSource* Device() { return m_pWcamSource; }
  int OutputMode() { return m_eOutMode.load(); }
  void GetOutputSize(int* width, int* height);

  // Both counters are static and atomic: all cameras in the process share them, on whatever thread
  // they are created.
  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  ~CWcam();
  void Notify(EWcam_Notify_ID id, unsigned int a, unsigned int b, void* p);
  void FitLocked();

  int64_t m_nInstanceId = 0;
  WcamNotifyCallback m_pNotify = nullptr;
  void* m_pNotifyCtx = nullptr;
  WcamDataCallback m_pData = nullptr;
  void* m_pDataCtx = nullptr;
  NSWindow* m_hWCamWnd = nullptr;
  std::atomic<bool> m_bWindowClosed{false};
  bool m_bMuted = false;
  wchar_t* m_pMutePath = nullptr;
  int m_nOutW = 0;
  int m_nOutH = 0;
  int m_nRegionX = 0;
  int m_nRegionY = 0;
  int m_nRegionW = 0;
  int m_nRegionH = 0;
  int m_nPreferW = 0;
  int m_nPreferH = 0;
  int m_nWebcamW = 0;
  int m_nWebcamH = 0;
  wchar_t* m_pWcamName = nullptr;
  // FormatType names only 0. The enum has int as its fixed underlying type, so holding 5 is well
  // defined, but the cast is required and a switch over the named values would not match it.
  FormatType m_ePixelFormat = static_cast<FormatType>(5);
  unsigned int m_nBGColor = 0xFFFFFF;
  __CVBuffer* m_pLatestFrame = nullptr;
  // Atomic, so OutputMode can read it without taking m_lock.
  std::atomic<int> m_eOutMode{WCAM_OUTPUT_NO};
  KCritSec m_lock;
  // CWcamSource hides its destructor, so this pointer is ended with its Release method and not
  // with delete.
  CWcamSource* m_pWcamSource = nullptr;
  int m_nCaptureFPS = 24;
  // The frame interval in 100-ns units that belongs to the 24 fps above: 10000000 / 24 = 416666.
  // The two defaults have to change together.
  std::atomic<int64_t> m_llFrameInterval{416666};
  int64_t m_llSchedule = 0;
  int64_t m_llFrameCount = 0;
  FormatType m_eDeviceFormat = FormatType_BGRA32;
  std::atomic<IAven*> m_pAven{nullptr};
  IWiShow* m_pWiShow = nullptr;
  IMienly* m_pMienly = nullptr;
  unsigned int m_nMienlyA = 0;
  unsigned int m_nMienlyB = 0;
};

}  // namespace zorvik

// The outcome comes back in two ways: the interface pointer as the return value and a success flag
// through result.
ZORVIK_EXPORT IWcam* CreateWCam(void* ctx, WcamNotifyCallback notify, wchar_t* camName, unsigned int srcWidth,
                                unsigned int srcHeight, unsigned int outWidth, unsigned int outHeight, bool* result);
ZORVIK_EXPORT bool EnumWCamDevices(wchar_t** names, unsigned int* count);
ZORVIK_EXPORT void FreeWCamDevicesName(wchar_t* names);

#endif  // ZORVIK_CAPTURE_WCAM_H_

// The screen capture device: the main display through the X11 grabber (its
// grab thread stands in for the capture session and its delivery queue and
// keeps only the newest frame), handed out by reference at the pacer's rate.
#ifndef ZORVIK_CAPTURE_SCREEN_CAPTURE_DEV_H_
#define ZORVIK_CAPTURE_SCREEN_CAPTURE_DEV_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "zorvik/capture/capture_dev.h"
#include "zorvik/capture/wnd_msg.h"

namespace zorvik {

class CTimeRegulator;
class X11ScreenGrabber;

class AVVideoCapture final : public ICaptureDev, public IWmWndlet, public IKKBlit {
 public:
  AVVideoCapture(int width, int height, int screenIndex, int boundaryWidth);
  AVVideoCapture(const AVVideoCapture&) = delete;
  AVVideoCapture& operator=(const AVVideoCapture&) = delete;

  bool InitDevice() override;
  unsigned int SetTargetFPS(unsigned int fps) override;
  void GetScreenResolution(unsigned int*, unsigned int*) override {}
  int GetMemType() override { return 0; }
  void* GetDevice() override { return nullptr; }
  void* GetDX11DeviceManager() override { return nullptr; }
  IKKBlit* GetIKKBlit() override { return this; }
  void* CopyScreen(bool* send, bool* keyFrame, void** second) override;
  void* BlitHWMFSample(bool*, bool*, void**) override { return nullptr; }
  int InitWindowCapture() override { return 0; }
  void SetCursor(ECapDevCursorType) override {}
  void SetColorCursor(int, int) override {}
  void EnableDualHead(bool, void*) override {}
  void EnableDualEncode(bool, unsigned int, unsigned int) override {}
  void ResetCaptureClock() override;
  void CloseCaptureDevice() override;
  void SetQualityMonitor(IQuality* monitor) override;
  unsigned int GetDx9CapsType() override { return 0xFFFFFFFF; }

  void OnWm2DisplayChange(int, int) override {}

  void SetHardCopyMode(bool) override {}
  bool SupportDirectAccess() override { return false; }
  int BeginScene(int, bool*, tagRECT*, tagRECT*) override { return 0; }
  int BlitRect(SWinDesc*) override { return 0; }
  int EndScene(void**, void**) override { return 0; }
  int FreeResource(SWinDesc*) override { return 0; }

  // The pacer's frame interval in 100-ns units.
  long long GetFrameInterval();

 private:
  ~AVVideoCapture();

  std::recursive_mutex m_lock;
  // Made once, freed with the device: no capture pass outlives it.
  const std::unique_ptr<CTimeRegulator> m_pRegulator;
  std::atomic<long long> m_llInterval;
  int m_nWidth;
  int m_nHeight;
  int m_nScreenIndex;
  int m_nBoundaryWidth;
  std::unique_ptr<X11ScreenGrabber> m_pGrabber;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_SCREEN_CAPTURE_DEV_H_

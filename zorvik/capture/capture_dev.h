// The screen source's capture device: where frames come from (ICaptureDev),
// and the device-side blitter of other platforms (IKKBlit), which has no
// effect here. Slots are pinned by a test.
#ifndef ZORVIK_CAPTURE_CAPTURE_DEV_H_
#define ZORVIK_CAPTURE_CAPTURE_DEV_H_

struct tagRECT;
struct SWinDesc;

namespace zorvik {

class IQuality;

// What the device shows as the pointer; the screen device ignores it.
enum ECapDevCursorType : int {
  ECapDevCursor_None = 0,
  ECapDevCursor_Normal = 1,
  ECapDevCursor_Laser = 2,
  ECapDevCursor_Color = 3,
};

class IKKBlit {
 public:
  virtual void SetHardCopyMode(bool on) = 0;
  virtual bool SupportDirectAccess() = 0;
  virtual int BeginScene(int, bool*, tagRECT*, tagRECT*) = 0;
  virtual int BlitRect(SWinDesc*) = 0;
  virtual int EndScene(void**, void**) = 0;
  virtual int FreeResource(SWinDesc*) = 0;

 protected:
  ~IKKBlit() = default;
};

// No virtual destructor: CloseCaptureDevice destroys.
class ICaptureDev {
 public:
  virtual bool InitDevice() = 0;
  virtual unsigned int SetTargetFPS(unsigned int fps) = 0;
  virtual void GetScreenResolution(unsigned int* width, unsigned int* height) = 0;
  virtual int GetMemType() = 0;
  virtual void* GetDevice() = 0;
  virtual void* GetDX11DeviceManager() = 0;
  virtual IKKBlit* GetIKKBlit() = 0;
  // A retained pixel buffer when a frame is due, else null with *send false.
  virtual void* CopyScreen(bool* send, bool* keyFrame, void** second) = 0;
  virtual void* BlitHWMFSample(bool* send, bool* keyFrame, void** second) = 0;
  virtual int InitWindowCapture() = 0;
  virtual void SetCursor(ECapDevCursorType type) = 0;
  virtual void SetColorCursor(int colour, int size) = 0;
  virtual void EnableDualHead(bool on, void* window) = 0;
  virtual void EnableDualEncode(bool on, unsigned int width, unsigned int height) = 0;
  virtual void ResetCaptureClock() = 0;
  virtual void CloseCaptureDevice() = 0;
  virtual void SetQualityMonitor(IQuality* monitor) = 0;
  virtual unsigned int GetDx9CapsType() = 0;

 protected:
  ~ICaptureDev() = default;
};

// type 1 asks for a hardware device, 0 for a software one; on this platform
// both give the screen device. Null when the device cannot start.
ICaptureDev* CreateCaptureDev(int type, int width, int height, int screenIndex, int boundaryWidth,
                              unsigned int spare);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_CAPTURE_DEV_H_

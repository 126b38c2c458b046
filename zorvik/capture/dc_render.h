// The compositor's preview: a bridged kernel window that shows the most
// recent composed buffer aspect-fitted, sets the cursor of the current mode
// and passes the window's input on to two outer handlers.
#ifndef ZORVIK_CAPTURE_DC_RENDER_H_
#define ZORVIK_CAPTURE_DC_RENDER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "zorvik/capture/wnd_msg.h"
#include "zorvik/platform/kernel_window.h"

struct CursorInfo;

namespace vxrtc {
class PlatformPixelBuffer;
}

// No destructor slot: ReleaseDCRender destroys.
class IDCRender {
 public:
  virtual void SetCallback(void* windowHandler, void* secondHandler) = 0;
  virtual void DrawPB(vxrtc::PlatformPixelBuffer* buffer, int width, int height) = 0;
  virtual void SetCursor(CursorInfo* colourCursor, CursorInfo* second) = 0;
  virtual void SetAnnotation(bool on) = 0;
  virtual void EnableClickCursor(bool on) = 0;
  virtual void SetCursorPos(int x, int y) = 0;
  virtual void EnableDualHead(bool on) = 0;
  virtual NSWindow* GetWindowHandle() = 0;
  virtual NSWindow* GetW2Handle() = 0;
  virtual void ReleaseDCRender() = 0;
  virtual unsigned int GetDx9CapsType() = 0;

 protected:
  ~IDCRender() = default;
};

namespace zorvik {

class CDCRender final : public IDCRender, public IWndMsg, public IWmWndlet, public KernelWindowPainter {
 public:
  // The image cache keeps at most this many buffers, the least recently
  // shown goes first.
  static constexpr size_t kMaxCachedImages = 8;

  CDCRender();
  bool Ready();

  void SetCallback(void* windowHandler, void* secondHandler) override;
  void DrawPB(vxrtc::PlatformPixelBuffer* buffer, int width, int height) override;
  void SetCursor(CursorInfo* colourCursor, CursorInfo* second) override;
  void SetAnnotation(bool on) override;
  void EnableClickCursor(bool on) override;
  void SetCursorPos(int x, int y) override;
  void EnableDualHead(bool on) override;
  NSWindow* GetWindowHandle() override { return m_hWnd; }
  NSWindow* GetW2Handle() override { return nullptr; }
  // The owner hears nothing from the window after this; the window closes
  // on the window thread before it returns.
  void ReleaseDCRender() override;
  unsigned int GetDx9CapsType() override { return 0xFFFFFFFF; }

  CursorInfo* GetDTCursor();
  CursorInfo* GetRTCursor();

  // IWndMsg: the window's events through the bridge.
  void OnWmClose(NSWindow* window) override;
  void OnWmSize(unsigned int type, int width, int height) override;
  void OnWmMouseMove(int x, int y) override;
  void OnWmLButtonDown(NSWindow* window, int x, int y) override;
  void OnWmLButtonUp(NSWindow* window, int x, int y) override;
  void OnWmKeyDown(unsigned int key, long flags) override;
  void OnWmMouseWheel(unsigned int delta) override;

  // IWmWndlet: no second window on this platform.
  void OnWm2Close(NSWindow* window) override;
  void OnWm2Size(unsigned int type, int width, int height) override;
  void OnWm2MouseMove(int x, int y) override;
  void OnWm2LButtonDown(NSWindow* window, int x, int y) override;
  void OnWm2LButtonUp(NSWindow* window, int x, int y) override;
  void OnWm2KeyDown(unsigned int key, long flags) override;

  // Window thread, under the shared image context's lock.
  void PaintWindow(KernelWindowCanvas* canvas, int width, int height) override;

  // For tests.
  size_t CachedImageCount();
  vxrtc::PlatformPixelBuffer* CurrentBuffer();
  bool PenDown() const { return m_bPenDown.load(); }
  void GetCursorPos(int* x, int* y) const;
  void GetSourceSize(int* width, int* height);

 private:
  ~CDCRender();
  bool InitDCRender();
  // Window thread.
  void Destroy();
  void UpdateWindowCursor();
  IWndMsg* Outer() const { return m_pOuter.load(); }
  IWmWndlet* Outer2() const { return m_pOuter2.load(); }

  std::recursive_mutex m_lock;
  bool m_bReady = false;
  std::atomic<CursorInfo*> m_pColorCursor{nullptr};
  std::atomic<CursorInfo*> m_pSecondCursor{nullptr};
  std::atomic<int> m_nCursorX{-1};
  std::atomic<int> m_nCursorY{-1};
  std::atomic<bool> m_bClickCursor{false};
  std::atomic<bool> m_bAnnotation{false};
  std::atomic<bool> m_bPenDown{false};
  std::atomic<bool> m_bW2Active{false};
  NSWindow* m_hWnd = nullptr;
  std::atomic<bool> m_bWndClosed{false};
  // Most recently shown first; each entry holds one reference.
  std::list<vxrtc::PlatformPixelBuffer*> m_cache;
  vxrtc::PlatformPixelBuffer* m_pCurrent = nullptr;
  int m_nSrcWidth = 1280;
  int m_nSrcHeight = 720;
  std::atomic<IWndMsg*> m_pOuter{nullptr};
  std::atomic<IWmWndlet*> m_pOuter2{nullptr};
  std::atomic<bool> m_bRepaintPending{false};
  // Repaints posted to the window thread find the preview through this;
  // the teardown (on that thread) clears it.
  std::shared_ptr<CDCRender*> m_pAlive;
  bool m_bCursorsTaken = false;
};

}  // namespace zorvik

// Null when the window cannot be made.
IDCRender* CreateDCRender(void* windowHandler, void* secondHandler);

#endif  // ZORVIK_CAPTURE_DC_RENDER_H_

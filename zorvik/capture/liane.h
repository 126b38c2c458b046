// The annotation overlay: a transparent full-screen window over the shared
// screen in which the presenter draws. Mouse input arrives through the
// window bridge on the window thread; strokes are painted onto a
// transparent back buffer that the window shows. What happens is reported
// through one callback.
#ifndef ZORVIK_CAPTURE_LIANE_H_
#define ZORVIK_CAPTURE_LIANE_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "zorvik/capture/stroker.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/foundation/image_context.h"
#include "zorvik/platform/kernel_window.h"

struct CursorInfo;

namespace vxrtc {
class PlatformPixelBuffer;
}

enum ELiane_Notify_ID {
  // Window closed: 0, 0, null.
  ELiane_Notify_WindowClosed = 0,
  // StartAnnotation made a new window: 0, 0, the window.
  ELiane_Notify_NewWindow = 1,
  // Key pressed: key code, 32768 with the command key.
  ELiane_Notify_KeyDown = 2,
  // Pointer at the bottom edge (y <= 2): x, y.
  ELiane_Notify_BottomEdge = 3,
  // Pen state: 1 up, 2 down with the laser, 3 down with a colour cursor.
  ELiane_Notify_Pen = 4,
};

typedef int (*LianeNotifyFunc)(void* context, ELiane_Notify_ID id, unsigned int first, unsigned int second,
                                void* pointer);

class CLiane;

// Draws the overlay into its window, on the window thread.
class LianeLayer : public zorvik::KernelWindowPainter {
 public:
  void setSource(CLiane* source);
  void setRedraw() { m_bIsRedraw = true; }
  void PaintWindow(zorvik::KernelWindowCanvas* canvas, int width, int height) override;

  CLiane* m_pSource = nullptr;
  CIContext* m_pContext = nullptr;
  bool m_bIsRedraw = false;
  int viewSize[4] = {0, 0, 0, 0};

 private:
  // The strokes blend on the CPU: a context without a GL context of its own.
  CIContext m_cpuContext{nullptr};
};

// The cursor shown over the overlay, on the window thread.
class LianeView {
 public:
  void setSource(CLiane* source, NSWindow* window);
  void setCursor(const CursorInfo* cursor);

  CLiane* m_pSource = nullptr;
  const CursorInfo* m_pCursor = nullptr;
  NSWindow* m_pWindow = nullptr;
};

class CLiane final : public IWndMsg {
 public:
  CLiane(NSWindow* parent, int screenIndex, LianeNotifyFunc callback, void* context);
  ~CLiane();
  CLiane(const CLiane&) = delete;
  CLiane& operator=(const CLiane&) = delete;

  virtual bool HasAnnotation();

  bool InitLiane();
  void StartAnnotation();
  void StopAnnotation();
  void ClearAnnotation();
  void Undo();
  void RepaintWindow();
  // colour 0x00BBGGRR.
  void SetPen(unsigned int colour, unsigned int width);
  void SetColorCursor(int colour, int size);
  void SetParentWnd(NSWindow* parent) { m_pParent = parent; }
  NSWindow* GetHWND() { return m_hWnd.load(); }
  void DestroyWindows();
  // Window thread, inside the window's draw.
  void RenderLayer(CIContext* context, int, int, bool redrawAll, zorvik::KernelWindowCanvas* canvas);

  void OnWmClose(NSWindow* window) override;
  void OnWmSize(unsigned int type, int width, int height) override;
  void OnWmMouseMove(int x, int y) override;
  void OnWmLButtonDown(NSWindow* window, int x, int y) override;
  void OnWmLButtonUp(NSWindow* window, int x, int y) override;
  void OnWmKeyDown(unsigned int key, long flags) override;
  bool OnWmSetCursor() override { return true; }
  void OnWmDisplayChange(int, int, NSWindow*) override {}
  void OnWmEraseBackground(void*, NSWindow*) override {}
  void OnWmKillFocus(NSWindow*) override {}

  std::atomic<NSWindow*> m_hWnd{nullptr};
  NSWindow* m_pParent = nullptr;
  LianeView m_view;
  LianeLayer m_layer;
  vxrtc::PlatformPixelBuffer* m_pBackBuffer = nullptr;
  std::recursive_mutex m_lock;
  std::atomic<const CursorInfo*> m_pColorCursor{nullptr};
  int m_nX = 0;
  int m_nY = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nScreenIndex = 0;
  std::atomic<bool> m_bWindowClosed{false};
  std::atomic<unsigned int> m_nPenWidth{10};
  std::atomic<unsigned int> m_nPenColor{255};
  std::atomic<bool> m_bPenDown{false};
  std::atomic<bool> m_bAnnotating{false};
  std::unique_ptr<CStroker> m_pStroker;
  std::atomic<LianeNotifyFunc> m_pNotify;
  void* m_pNotifyContext;

 private:
  void Notify(ELiane_Notify_ID id, unsigned int first, unsigned int second, void* pointer);
  // Queues fn for the window thread; it runs only while this overlay lives.
  void Post(std::function<void()> fn);

  // Read and written on the window thread only.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#endif  // ZORVIK_CAPTURE_LIANE_H_

#include "zorvik/capture/dc_render.h"

#include <algorithm>
#include <memory>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/wnd_proc.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/image_context.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

CDCRender::CDCRender() : m_pAlive(std::make_shared<CDCRender*>(this)) {
  dprintf("[CDCRender] InitDCRender in\n");
  InitCursors();
  m_bCursorsTaken = true;
  if (!InitDCRender()) {
    dprintf("[CDCRender] Error! Cannot create render target window\n");
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_bReady = true;
  dprintf("[CDCRender] InitDCRender %s\n", "OK");
}

CDCRender::~CDCRender() {
  if (m_bCursorsTaken) ReleaseCursors();
}

bool CDCRender::InitDCRender() {
  char className[] = "ClsDCRender";
  m_hWnd = CreateWnd(this, className, 1280, 720, 0, 0, nullptr, nullptr);
  if (!m_hWnd) return false;
  NSWindow* window = m_hWnd;
  CallOnWindowThread([this, window] { SetKernelWindowPainter(window, this); }, -1);
  return true;
}

bool CDCRender::Ready() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_bReady;
}

void CDCRender::SetCallback(void* windowHandler, void* secondHandler) {
  m_pOuter.store(static_cast<IWndMsg*>(windowHandler));
  m_pOuter2.store(static_cast<IWmWndlet*>(secondHandler));
}

void CDCRender::DrawPB(vxrtc::PlatformPixelBuffer* buffer, int width, int height) {
  if (!buffer || width == 0 || height == 0) return;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (width != m_nSrcWidth || height != m_nSrcHeight) {
    dprintf("[CDCRender] source size change in DrawDC, %dx%d -> %dx%d\n", m_nSrcWidth, m_nSrcHeight, width, height);
    m_nSrcWidth = width;
    m_nSrcHeight = height;
  }
  if (!m_bReady) return;
  auto found = std::find(m_cache.begin(), m_cache.end(), buffer);
  if (found != m_cache.end()) {
    m_cache.splice(m_cache.begin(), m_cache, found);
  } else {
    m_cache.push_front(buffer->Retain());
    if (m_cache.size() > kMaxCachedImages) {
      m_cache.back()->Release();
      m_cache.pop_back();
    }
  }
  m_pCurrent = buffer;
  if (m_bRepaintPending.exchange(true)) return;
  NSWindow* window = m_hWnd;
  std::shared_ptr<CDCRender*> alive = m_pAlive;
  PostToWindowThread([alive, window] {
    if (!*alive) return;
    (*alive)->m_bRepaintPending.store(false);
    // A window closed from outside is gone; nothing to repaint.
    if (!(*alive)->m_bWndClosed.load()) InvalidateKernelWindow(window);
  });
}

void CDCRender::SetCursor(CursorInfo* colourCursor, CursorInfo* second) {
  m_pColorCursor.store(colourCursor);
  m_pSecondCursor.store(second);
}

void CDCRender::SetAnnotation(bool on) {
  m_bAnnotation.store(on);
  if (!on) m_bPenDown.store(false);
}

void CDCRender::EnableClickCursor(bool on) { m_bClickCursor.store(on); }

void CDCRender::SetCursorPos(int x, int y) {
  m_nCursorX.store(x);
  m_nCursorY.store(y);
}

void CDCRender::GetCursorPos(int* x, int* y) const {
  *x = m_nCursorX.load();
  *y = m_nCursorY.load();
}

void CDCRender::EnableDualHead(bool) { dprintf("[CDCRender] EnableDualHead not implemented\n"); }

CursorInfo* CDCRender::GetDTCursor() {
  if (m_bAnnotation.load()) {
    CursorInfo* colour = m_pColorCursor.load();
    return colour ? colour : g_CursorLaserDT;
  }
  return m_bClickCursor.load() ? g_CursorHandDT : g_CursorNormalDT;
}

CursorInfo* CDCRender::GetRTCursor() {
  if (m_bAnnotation.load()) {
    CursorInfo* second = m_pSecondCursor.load();
    return second ? second : g_CursorLaserRT;
  }
  return m_bClickCursor.load() ? g_CursorHandRT : g_CursorNormalRT;
}

void CDCRender::ReleaseDCRender() {
  m_pOuter.store(nullptr);
  m_pOuter2.store(nullptr);
  // Closed here and now, on the window thread: the window's close ends in
  // OnWmClose before this returns, so nothing waits on a flag.
  if (m_hWnd) {
    CallOnWindowThreadSurely([this] { Destroy(); });
  } else {
    Destroy();
  }
  delete this;
}

void CDCRender::Destroy() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_bReady = false;
  *m_pAlive = nullptr;
  if (m_hWnd && !m_bWndClosed.load()) {
    SetKernelWindowPainter(m_hWnd, nullptr);
    CloseWnd(m_hWnd);
  }
  m_hWnd = nullptr;
  m_pCurrent = nullptr;
  for (vxrtc::PlatformPixelBuffer* image : m_cache) image->Release();
  m_cache.clear();
}

void CDCRender::OnWmClose(NSWindow* window) {
  if (window && window == m_hWnd) {
    m_bWndClosed.store(true);
    return;
  }
  dprintf("[CDCRender] Error! OnWmClose with unknown window handle 0x%x\n",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
}

void CDCRender::OnWmSize(unsigned int type, int width, int height) {
  dprintf("[CDCRender] window new size: %dx%d\n", width, height);
  if (IWndMsg* outer = Outer()) outer->OnWmSize(type, width, height);
}

void CDCRender::UpdateWindowCursor() {
  if (m_hWnd) SetKernelWindowCursor(m_hWnd, GetDTCursor());
}

void CDCRender::OnWmMouseMove(int x, int y) {
  UpdateWindowCursor();
  if (IWndMsg* outer = Outer()) outer->OnWmMouseMove(x, y);
}

void CDCRender::OnWmLButtonDown(NSWindow* window, int x, int y) {
  if (IWndMsg* outer = Outer()) outer->OnWmLButtonDown(window, x, y);
  if (m_bAnnotation.load()) m_bPenDown.store(true);
}

void CDCRender::OnWmLButtonUp(NSWindow* window, int x, int y) {
  if (IWndMsg* outer = Outer()) outer->OnWmLButtonUp(window, x, y);
  if (m_bAnnotation.load()) m_bPenDown.store(false);
}

void CDCRender::OnWmKeyDown(unsigned int key, long flags) {
  if (IWndMsg* outer = Outer()) outer->OnWmKeyDown(key, flags);
}

void CDCRender::OnWmMouseWheel(unsigned int delta) {
  if (IWndMsg* outer = Outer()) outer->OnWmMouseWheel(delta);
}

void CDCRender::OnWm2Close(NSWindow* window) {
  dprintf("[CDCRender] OnWm2Close not implemented\n");
  m_bW2Active.store(false);
  if (IWmWndlet* outer = Outer2()) outer->OnWm2Close(window);
}

void CDCRender::OnWm2Size(unsigned int type, int width, int height) {
  dprintf("[CDCRender] wndlet new size: %dx%d\n", width, height);
  if (IWmWndlet* outer = Outer2()) outer->OnWm2Size(type, width, height);
}

void CDCRender::OnWm2MouseMove(int x, int y) {
  if (IWmWndlet* outer = Outer2()) outer->OnWm2MouseMove(x, y);
}

void CDCRender::OnWm2LButtonDown(NSWindow* window, int x, int y) {
  if (!m_bW2Active.load()) return;
  if (IWmWndlet* outer = Outer2()) outer->OnWm2LButtonDown(window, x, y);
  if (m_bAnnotation.load()) m_bPenDown.store(true);
}

void CDCRender::OnWm2LButtonUp(NSWindow* window, int x, int y) {
  if (!m_bW2Active.load()) return;
  if (IWmWndlet* outer = Outer2()) outer->OnWm2LButtonUp(window, x, y);
  if (m_bAnnotation.load()) m_bPenDown.store(false);
}

void CDCRender::OnWm2KeyDown(unsigned int key, long flags) {
  if (!m_bW2Active.load()) return;
  if (IWmWndlet* outer = Outer2()) outer->OnWm2KeyDown(key, flags);
}

void CDCRender::PaintWindow(KernelWindowCanvas* canvas, int, int) {
  // The compositor draws into the buffers under the same lock.
  LockCIContextCS();
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Without a buffer the window stays as each draw starts: transparent.
    if (m_bReady && m_pCurrent) canvas->DrawPixelBuffer(m_pCurrent);
  }
  UnlockCIContextCS();
}

size_t CDCRender::CachedImageCount() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_cache.size();
}

vxrtc::PlatformPixelBuffer* CDCRender::CurrentBuffer() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pCurrent;
}

void CDCRender::GetSourceSize(int* width, int* height) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *width = m_nSrcWidth;
  *height = m_nSrcHeight;
}

}  // namespace zorvik

IDCRender* CreateDCRender(void* windowHandler, void* secondHandler) {
  auto* preview = new zorvik::CDCRender();
  if (!preview->Ready()) {
    preview->ReleaseDCRender();
    return nullptr;
  }
  preview->SetCallback(windowHandler, secondHandler);
  return preview;
}

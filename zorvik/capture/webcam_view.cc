/*
 * Holds one retained picture that other threads may replace through Show, and draws it when the
 * window thread calls PaintWindow. The lock covers only the picture pointer; drawing works on a
 * reference of its own, so a Show during the paint cannot free the picture being drawn.
 */
#include "zorvik/capture/webcam_view.h"

namespace zorvik {

WebcamView::~WebcamView() {
  if (m_pShown) m_pShown->Release();
}

void WebcamView::Attach(NSWindow* window) {
  m_pWindow = window;
  SetKernelWindowPainter(window, this);
  InvalidateKernelWindow(window);
}

void WebcamView::Detach() {
  if (m_pWindow) SetKernelWindowPainter(m_pWindow, nullptr);
  m_pWindow = nullptr;
}

void WebcamView::Show(vxrtc::PlatformPixelBuffer* picture) {
  {
    std::lock_guard<std::mutex> l(m_lock);
    if (picture == m_pShown) return;
    if (picture) picture->Retain();
    if (m_pShown) m_pShown->Release();
    m_pShown = picture;
  }
  Repaint();
}

vxrtc::PlatformPixelBuffer* WebcamView::RetainShown() {
  std::lock_guard<std::mutex> l(m_lock);
  return m_pShown ? m_pShown->Retain() : nullptr;
}

void WebcamView::PaintWindow(KernelWindowCanvas* canvas, int /*width*/, int /*height*/) {
  vxrtc::PlatformPixelBuffer* picture = RetainShown();
  if (picture) {
    canvas->DrawPixelBuffer(picture);
    picture->Release();
  }
}

void WebcamView::Repaint() {
  if (m_bRepaintPending.exchange(true)) return;
  std::weak_ptr<WebcamView> weak = weak_from_this();
  PostToWindowThread([weak] {
    std::shared_ptr<WebcamView> self = weak.lock();
    if (!self) return;
    // Cleared before the invalidation, so a Show arriving from here on posts a repaint of its own.
    self->m_bRepaintPending.store(false);
    if (self->m_pWindow) InvalidateKernelWindow(self->m_pWindow);
  });
}

}  // namespace zorvik

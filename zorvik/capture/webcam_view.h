// What the webcam window shows: one retained 'BGRA' picture (the latest
// camera frame or the mute picture) drawn aspect-kept with cairo by the
// window's painter. Pictures change on any thread; the window is repainted
// on the window thread, at most one repaint pending at a time.
#ifndef ZORVIK_CAPTURE_WEBCAM_VIEW_H_
#define ZORVIK_CAPTURE_WEBCAM_VIEW_H_

#include <atomic>
#include <memory>
#include <mutex>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/platform/kernel_window.h"

namespace zorvik {

class WebcamView final : public KernelWindowPainter, public std::enable_shared_from_this<WebcamView> {
 public:
  ~WebcamView();
  // Window thread: becomes (or, with null, stops being) the window's painter.
  void Attach(NSWindow* window);
  void Detach();
  // Null shows nothing. Retains picture.
  void Show(vxrtc::PlatformPixelBuffer* picture);
  vxrtc::PlatformPixelBuffer* RetainShown();
  void PaintWindow(KernelWindowCanvas* canvas, int width, int height) override;

 private:
  void Repaint();

  std::mutex m_lock;
  NSWindow* m_pWindow = nullptr;  // window thread only
  vxrtc::PlatformPixelBuffer* m_pShown = nullptr;
  std::atomic<bool> m_bRepaintPending{false};
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_WEBCAM_VIEW_H_

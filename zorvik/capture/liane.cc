/*
 * Connects the overlay's window, the stroker and the back buffer, and keeps window work on the
 * window thread. Mouse messages feed m_pStroker and invalidate the window; the paint that follows
 * goes from LianeLayer to CLiane::RenderLayer, which adds the strokes to m_pBackBuffer and draws
 * it on the canvas. Showing, hiding and repainting are queued with Post, while teardown waits for
 * the window thread. m_hWnd is null when there is no window, and m_lock guards the back buffer.
 */
#include "zorvik/capture/liane.h"

#include <cstring>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/wnd_proc.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/screens.h"

using zorvik::dprintf;

namespace {

// Keeps the low 32 bits, enough to recognise a window in the log but not to get the pointer back.
unsigned ShortHandle(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

// Clears row by row because the stride may exceed width * 4. Zero in all four bytes is transparent
// black. Both callers hold m_lock.
void ClearBuffer(vxrtc::PlatformPixelBuffer* buffer) {
  for (int row = 0; row < buffer->height(); ++row) {
    std::memset(buffer->PlaneData(0) + static_cast<size_t>(row) * buffer->PlaneStride(0), 0,
                static_cast<size_t>(buffer->width()) * 4);
  }
}

}  // namespace

// Resets everything, so the first paint for a new source picks its context and size afresh. A null
// source turns PaintWindow into a no-op.
void LianeLayer::setSource(CLiane* source) {
  m_pSource = source;
  m_pContext = nullptr;
  m_bIsRedraw = false;
  for (int& value : viewSize) value = 0;
}

void LianeLayer::PaintWindow(zorvik::KernelWindowCanvas* canvas, int width, int height) {
  if (!m_pSource) return;
  if (!m_pContext) m_pContext = &m_cpuContext;
  if (viewSize[2] == 0 || viewSize[3] == 0) {
    viewSize[0] = 0;
    viewSize[1] = 0;
    viewSize[2] = width;
    viewSize[3] = height;
  }
  m_pSource->RenderLayer(m_pContext, 0, 0, m_bIsRedraw, canvas);
  // One request for a full redraw is used up by one paint.
  m_bIsRedraw = false;
}

void LianeView::setSource(CLiane* source, NSWindow* window) {
  m_pSource = source;
  m_pWindow = window;
  m_pCursor = nullptr;
}

void LianeView::setCursor(const CursorInfo* cursor) {
  m_pCursor = cursor;
  zorvik::SetKernelWindowCursor(m_pWindow, cursor);
}

CLiane::CLiane(NSWindow* parent, int screenIndex, LianeNotifyFunc callback, void* context)
    : m_pParent(parent), m_nScreenIndex(screenIndex), m_pStroker(new CStroker(true)), m_pNotify(callback),
      m_pNotifyContext(context) {
  int width = 0;
  int height = 0;
  GetScreenPos(screenIndex, m_nX, m_nY, width, height);
  m_nWidth = static_cast<int>(GetScreenWidth());
  m_nHeight = static_cast<int>(GetScreenHeight());
  dprintf("[Liane] liane window: (%d, %d)  (%d, %d)\n", m_nX, m_nY, m_nWidth, m_nHeight);
  // Comes before InitLiane, which queues a use of g_CursorNormalDT. If no window can be made here,
  // StartAnnotation tries again.
  InitCursors();
  InitLiane();
}

CLiane::~CLiane() {
  dprintf("[Liane] ~CLiane in\n");
  // Cleared first, so that closing the window below no longer calls back into the owner.
  m_pNotify = nullptr;
  // The window thread takes this lock to draw: it must not be held while
  // waiting for that thread.
  DestroyWindows();
  // Set on the thread that runs the posted functions, so none of them can be halfway through when
  // the flag drops.
  zorvik::CallOnWindowThreadSurely([this] { *m_alive = false; });
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  ReleaseCursors();
  if (m_bAnnotating) m_bPenDown = false;
  if (m_pBackBuffer) m_pBackBuffer->Release();
  m_pBackBuffer = nullptr;
  dprintf("[Liane] ~CLiane out\n");
}

void CLiane::Notify(ELiane_Notify_ID id, unsigned int first, unsigned int second, void* pointer) {
  // Loaded once, so the pointer tested is the one called even if the destructor clears it in
  // between.
  LianeNotifyFunc callback = m_pNotify.load();
  if (callback) callback(m_pNotifyContext, id, first, second, pointer);
}

void CLiane::Post(std::function<void()> fn) {
  // The flag is captured by value and outlives the overlay; reading it through this would touch a
  // destroyed object.
  std::shared_ptr<bool> alive = m_alive;
  zorvik::PostToWindowThread([alive, fn = std::move(fn)] {
    if (*alive) fn();
  });
}

bool CLiane::HasAnnotation() {
  std::lock_guard<std::recursive_mutex> hold(m_pStroker->m_lock);
  return m_pStroker->m_nStrokeCount > 0;
}

bool CLiane::InitLiane() {
  m_bWindowClosed = false;
  char className[] = "ClsLiane";
  NSWindow* window = CreateWnd(this, className, m_nWidth, m_nHeight, 0, 0, nullptr, nullptr);
  if (!window) {
    dprintf("[Liane] Error! cannot create layered window for annotation\n");
    return false;
  }
  m_hWnd = window;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A window closed from outside leaves its buffer behind, and StartAnnotation then comes
    // through here a second time.
    if (m_pBackBuffer) m_pBackBuffer->Release();
    m_pBackBuffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, m_nWidth, m_nHeight);
    if (!m_pBackBuffer) {
      dprintf("[Liane] Error! cannot create back buffer for annotation\n");
      return false;
    }
    ClearBuffer(m_pBackBuffer);
  }
  m_pStroker->SetDispSize(m_nWidth, m_nHeight);
  m_pStroker->SetParam(window, m_pBackBuffer, m_nWidth, m_nHeight, true);
  // Hands on the remembered pen, so a choice made with SetPen survives a new window.
  m_pStroker->SetPen(m_nPenColor, m_nPenWidth);
  Post([this, window] {
    // By the time this runs the window may be closed or replaced; a stale one must not be given
    // this painter.
    if (m_hWnd.load() != window) return;
    m_view.setSource(this, window);
    m_layer.setSource(this);
    m_view.setCursor(g_CursorNormalDT);
    zorvik::SetKernelWindowPainter(window, &m_layer);
  });
  return true;
}

void CLiane::StartAnnotation() {
  if (!m_hWnd.load()) {
    if (InitLiane() && m_hWnd.load()) Notify(ELiane_Notify_NewWindow, 0, 0, m_hWnd.load());
    if (!m_hWnd.load()) dprintf("[Lianne] Error! cannot init windows for StartAnnotation\n");
  }
  // Set before the paint is queued, as RenderLayer draws nothing while it is false.
  m_bAnnotating = true;
  NSWindow* window = m_hWnd.load();
  if (!window) return;
  Post([this, window] {
    if (m_hWnd.load() != window) return;
    zorvik::ShowKernelWindow(window, m_nX, m_nY, m_nWidth, m_nHeight, true);
    m_layer.setRedraw();
    zorvik::InvalidateKernelWindow(window);
  });
}

// Only hides the window. The strokes stay, and the next StartAnnotation shows them with a full
// redraw.
void CLiane::StopAnnotation() {
  m_bPenDown = false;
  m_bAnnotating = false;
  Post([this] { zorvik::HideKernelWindow(m_hWnd.load()); });
}

void CLiane::ClearAnnotation() {
  m_pStroker->Clear();
  RepaintWindow();
}

void CLiane::Undo() {
  m_pStroker->Undo();
  RepaintWindow();
}

// Strokes already painted into the buffer would stay visible after Clear or Undo, so the buffer is
// wiped and the remaining strokes are drawn anew. The stroker must be changed before this call.
void CLiane::RepaintWindow() {
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_pBackBuffer) ClearBuffer(m_pBackBuffer);
  }
  Post([this] {
    m_layer.setRedraw();
    zorvik::InvalidateKernelWindow(m_hWnd.load());
  });
}

void CLiane::SetPen(unsigned int colour, unsigned int width) {
  m_pStroker->SetPen(colour, width);
  m_nPenColor = colour;
  m_nPenWidth = width;
}

void CLiane::SetColorCursor(int colour, int size) {
  // An index out of range leaves the earlier cursor in place. A valid one shows from the next
  // button press.
  if (colour < 0 || colour >= kCursorColours || size < 0 || size >= kCursorSizes) return;
  m_pColorCursor = g_CursorColorDT[colour][size];
}

void CLiane::DestroyWindows() {
  NSWindow* window = m_hWnd.load();
  if (!window) return;
  dprintf("[Liane] going to close layered window, hWnd:0x%x\n", ShortHandle(window));
  // Waits for the window thread. The painter and both sources are detached before the close, so no
  // late paint reaches this object.
  zorvik::CallOnWindowThreadSurely([this, window] {
    // It may have been closed from outside meanwhile.
    if (m_hWnd.load() != window) return;
    zorvik::SetKernelWindowPainter(window, nullptr);
    m_view.setSource(nullptr, nullptr);
    m_layer.setSource(nullptr);
    CloseWnd(window);
  });
  m_hWnd = nullptr;
}

void CLiane::RenderLayer(CIContext* context, int, int, bool redrawAll, zorvik::KernelWindowCanvas* canvas) {
  // Held for the whole draw, so the buffer can't be cleared or released halfway through.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!context || !m_pBackBuffer || !canvas || !m_bAnnotating) return;
  m_pStroker->AppendStrokeToPB(context, redrawAll);
  canvas->DrawPixelBuffer(m_pBackBuffer);
}

void CLiane::OnWmClose(NSWindow* window) {
  // Takes the window and buffer away from the stroker. InitLiane gives it new ones.
  m_pStroker->SetParam(nullptr, nullptr, 100, 100, false);
  // Only the current window resets m_hWnd; the close of an older one must not drop its successor.
  if (window == m_hWnd.load()) {
    m_bWindowClosed = true;
    m_hWnd = nullptr;
    dprintf("[Liane] layered window closed\n");
  }
  Notify(ELiane_Notify_WindowClosed, 0, 0, nullptr);
}

void CLiane::OnWmSize(unsigned int, int width, int height) { m_pStroker->SetDispSize(width, height); }

void CLiane::OnWmMouseMove(int x, int y) {
  // Reported whether or not annotation is on.
  if (y <= 2) Notify(ELiane_Notify_BottomEdge, static_cast<unsigned>(x), static_cast<unsigned>(y), nullptr);
  if (m_bAnnotating && m_bPenDown) {
    m_pStroker->LineTo(x, y);
    zorvik::InvalidateKernelWindow(m_hWnd.load());
  }
}

// Ignored while annotation is off, so a stroke can't begin then. Without a colour cursor chosen,
// the laser cursor is shown and 2 is reported.
void CLiane::OnWmLButtonDown(NSWindow*, int x, int y) {
  if (!m_bAnnotating) return;
  m_bPenDown = true;
  m_pStroker->MoveTo(x, y);
  zorvik::InvalidateKernelWindow(m_hWnd.load());
  const CursorInfo* colour = m_pColorCursor.load();
  Notify(ELiane_Notify_Pen, colour ? 3 : 2, 0, nullptr);
  m_view.setCursor(colour ? colour : g_CursorLaserDT);
}

void CLiane::OnWmLButtonUp(NSWindow*, int, int) {
  if (m_bAnnotating) {
    m_bPenDown = false;
    m_view.setCursor(g_CursorNormalDT);
  }
  // Sent even when annotation is off, so a press cut short by StopAnnotation still gets its pen-up
  // notice.
  Notify(ELiane_Notify_Pen, 1, 0, nullptr);
}

void CLiane::OnWmKeyDown(unsigned int key, long flags) {
  dprintf("WM_KEYDOWN: %d\n", key);
  // Only the lowest bit of flags counts: 5 gives 32768, 4 gives 0.
  Notify(ELiane_Notify_KeyDown, key, (flags & 1) ? 32768 : 0, nullptr);
}

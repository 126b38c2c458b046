// Placement, sizes, shape limits, mouse-driven moving and sizing, zoom, full
// screen, minimise and maximise, child windows, the window under the mouse
// and focus. Frames are platform coordinates (bottom-left origin); Python
// sees desktop and client coordinates (top-left origin).
#include <cmath>

#include "modules/common/py_callback.h"
#include "modules/wndmac/app/k_application.h"
#include "modules/wndmac/platform/size_limits.h"
#include "modules/wndmac/window/main_wnd.h"
#include "modules/wndmac/window/window_controller.h"

using wndmac::KWindow;
using wndmac::Rect;
using wndmac::SaturatedInt;

namespace {

const double kUnlimited = 9.223372036854776e18;  // 2^63

double PrimaryHeight() { return wndmac::QueryPrimaryMonitor().height; }

PyObject* IntPair(double a, double b) {
  return Py_BuildValue("(ii)", SaturatedInt(std::trunc(a)), SaturatedInt(std::trunc(b)));
}

// Desktop point to client point of |w|, and back.
void ScreenToBase(const KWindow* w, double x, double y, double& ox, double& oy) {
  double h = PrimaryHeight();
  double ch = std::trunc(w->ContentRectForFrameRect(w->Frame()).height);
  ox = x;
  oy = h - y;
  w->ConvertScreenToBase(ox, oy);
  oy = ch - oy;
}

void BaseToScreen(const KWindow* w, double x, double y, double& ox, double& oy) {
  double h = PrimaryHeight();
  double ch = std::trunc(w->ContentRectForFrameRect(w->Frame()).height);
  ox = x;
  oy = ch - y;
  w->ConvertBaseToScreen(ox, oy);
  oy = h - oy;
}

KWindow* CheckedWindow(HWND handle) { return KWindow::IsWindow(handle) ? static_cast<KWindow*>(handle) : nullptr; }

}  // namespace

PyObject* MainWnd::DesktopToClient(int x, int y) {
  if (!m_window) return IntPair(0, 0);
  double ox, oy;
  ScreenToBase(m_window, x, y, ox, oy);
  return IntPair(ox, oy);
}

PyObject* MainWnd::ClientToDesktop(int x, int y) {
  if (!m_window) return IntPair(0, 0);
  double ox, oy;
  BaseToScreen(m_window, x, y, ox, oy);
  return IntPair(ox, oy);
}

PyObject* MainWnd::MapWindowPoint(HWND other, int x, int y) {
  KWindow* target = CheckedWindow(other);
  if (!m_window || !target) return IntPair(0, 0);
  double dx, dy, cx, cy;
  BaseToScreen(m_window, x, y, dx, dy);
  ScreenToBase(target, SaturatedInt(dx), SaturatedInt(dy), cx, cy);
  return IntPair(cx, cy);
}

bool MainWnd::SetWindowPos(int x, int y) {
  if (!m_window) return true;
  KApplication* app = KApplication::Shared();
  if (m_fullScreen) app->SetPresentationOptions(GetPresentationOp(false));
  m_window->SetFrameTopLeftPoint(x, PrimaryHeight() - y);
  if (m_fullScreen) {
    Rect r = GetFullScreenRect(false);
    m_window->SetFrameTopLeftPoint(r.x, r.y);
    m_window->SetFrame(r, false);
    app->SetPresentationOptions(GetPresentationOp(true));
  }
  return true;
}

bool MainWnd::SetWindowSize(int w, int h) {
  if (!m_window) return true;
  Rect f = m_window->Frame();
  Rect n{f.x, f.y + f.height - h, static_cast<double>(w), static_cast<double>(h)};
  m_window->SetFrame(n, true);
  return true;
}

bool MainWnd::SetClientSize(int w, int h) {
  if (m_window) m_window->SetContentSize(w, h);
  return true;
}

bool MainWnd::SetWindowPos(float x, float y) { return SetWindowPos(SaturatedInt(x), SaturatedInt(y)); }
bool MainWnd::SetWindowSize(float w, float h) { return SetWindowSize(SaturatedInt(w), SaturatedInt(h)); }
bool MainWnd::SetClientSize(float w, float h) { return SetClientSize(SaturatedInt(w), SaturatedInt(h)); }

PyObject* MainWnd::GetWindowPos(bool) {
  if (!m_window) return IntPair(0, 0);
  Rect f = m_window->Frame();
  return IntPair(f.x, PrimaryHeight() - (f.y + f.height));
}

PyObject* MainWnd::GetWindowSize(bool) {
  if (!m_window) return IntPair(0, 0);
  Rect f = m_window->Frame();
  return IntPair(f.width, f.height);
}

PyObject* MainWnd::GetClientSize(bool) {
  if (!m_window) return IntPair(0, 0);
  Rect c = m_window->ContentRectForFrameRect(m_window->Frame());
  return IntPair(c.width, c.height);
}

PyObject* MainWnd::GetDesktopSize() {
  Rect r = GetFullScreenRect(false);
  return IntPair(r.width, r.height);
}

Rect MainWnd::GetFullScreenRect(bool visible) const {
  Rect whole, usable;
  wndmac::MonitorRects(m_window, &whole, &usable);
  Rect r = visible ? usable : whole;
  r.y = PrimaryHeight() - (r.y + r.height);
  return r;
}

void MainWnd::OnSize(unsigned long, int w, int h) {
  if (m_sizingMode == SizingZoom) {
    // The zoom's steps never reach the core object; the first size that
    // matches the target in either direction ends the mode.
    if (w != m_zoomWidth && h != m_zoomHeight) return;
    EnterSizingMode(SizingNone);
  }
  CallCore("onSize", true, "(ii)", w, h);
}

void MainWnd::SetRatio(float ratio, int min_width, int max_width) {
  if (!m_window) return;
  double m = min_width > 0 ? min_width : 0;
  double big = max_width > 0 ? max_width : kUnlimited;
  if (ratio > 0) {
    m_window->SetContentAspectRatio(ratio, 1.0);
    m_window->SetContentMinSize(m, m / ratio);
    m_window->SetContentMaxSize(big, big / ratio);
  } else {
    m_window->SetContentAspectRatio(0, 0);
    m_window->SetContentMinSize(m, 0);
    m_window->SetContentMaxSize(big, kUnlimited);
  }
}

void MainWnd::SetMinimalSize(int w, int h) {
  if (!m_window) return;
  Rect v = GetFullScreenRect(true);
  Rect c = m_window->ContentRectForFrameRect(Rect{0, 0, v.width, v.height});
  m_window->SetContentMinSize(std::min(w, static_cast<int>(c.width)), std::min(h, static_cast<int>(c.height)));
}

void MainWnd::EnterMovingMode() {
  m_moving = true;
  wndmac::MouseLocation(m_modeMouseX, m_modeMouseY);
  if (m_window) m_modeFrame = m_window->Frame();
}

void MainWnd::EnterSizingMode(SizingMode mode) {
  m_sizingMode = mode;
  wndmac::MouseLocation(m_modeMouseX, m_modeMouseY);
  if (m_window) m_modeFrame = m_window->Frame();
}

void MainWnd::OnMouseDrag(unsigned flags, long long x, long long y) {
  if (!m_window) return;
  double mx, my;
  if (m_moving) {
    wndmac::MouseLocation(mx, my);
    m_window->SetFrameOrigin(m_modeFrame.x + (mx - m_modeMouseX), m_modeFrame.y + (my - m_modeMouseY));
    return;
  }
  if (m_sizingMode < 1) {
    OnMouseMove(flags, static_cast<int>(x), static_cast<int>(y));
    return;
  }
  if (m_sizingMode > 8) return;
  wndmac::MouseLocation(mx, my);
  double dx = mx - m_modeMouseX, dy = my - m_modeMouseY;
  Rect f = m_modeFrame;
  switch (m_sizingMode) {
    case SizingLeft: f = {f.x + dx, f.y, f.width - dx, f.height}; break;
    case SizingRight: f = {f.x, f.y, f.width + dx, f.height}; break;
    case SizingTop: f = {f.x, f.y, f.width, f.height + dy}; break;
    case SizingTopLeft: f = {f.x + dx, f.y, f.width - dx, f.height + dy}; break;
    case SizingTopRight: f = {f.x, f.y, f.width + dx, f.height + dy}; break;
    case SizingBottom: f = {f.x, f.y + dy, f.width, f.height - dy}; break;
    case SizingBottomLeft: f = {f.x + dx, f.y + dy, f.width - dx, f.height - dy}; break;
    case SizingBottomRight: f = {f.x, f.y + dy, f.width + dx, f.height - dy}; break;
  }
  // Past the opposite edge the window stays 1 pixel wide or high there:
  // X11 refuses empty windows.
  if (f.width < 1) {
    if (f.x != m_modeFrame.x) f.x = m_modeFrame.x + m_modeFrame.width - 1;
    f.width = 1;
  }
  if (f.height < 1) {
    if (f.y != m_modeFrame.y) f.y = m_modeFrame.y + m_modeFrame.height - 1;
    f.height = 1;
  }
  m_window->SetFrame(f, true);
}

void MainWnd::OnZoom(const Rect& content) {
  Rect now = m_window ? m_window->ContentRectForFrameRect(m_window->Frame()) : Rect();
  if (content.width == now.width && content.height == now.height) return;
  m_zoomWidth = content.width;
  m_zoomHeight = content.height;
  EnterSizingMode(SizingZoom);
}

bool MainWnd::toggleFullScreen() {
  if (!m_window) return false;
  m_window->ToggleFullScreen();
  return true;
}

void MainWnd::FullScreen(bool enter, bool, bool, bool) {
  if (enter == m_fullScreen || !m_window) return;
  m_fullScreen = enter;
  // The toolkit's full screen is always there, so the platform's toggle
  // takes over in both directions.
  toggleFullScreen();
}

void MainWnd::OnFullscreenChange() {
  if (!m_window) return;
  m_fullScreen = (m_window->StyleMask() & wndmac::kStyleFullScreen) != 0;
  FireWindowEventEx("(sii)", "Fullscreen Change", m_fullScreen ? 1 : 0, 0);
}

unsigned long MainWnd::GetPresentationOp(bool enter) const {
  Rect f, v;
  wndmac::MonitorRects(m_window, &f, &v);
  bool left = v.x > f.x;
  bool right = v.x == f.x && f.width > v.width;
  bool bottom = v.y != f.y;
  bool dock = left || right || bottom;
  bool menu = bottom ? v.height + std::fabs(static_cast<float>(v.y - f.y)) != f.height : v.height != f.height;
  unsigned long opts = KApplication::Shared()->PresentationOptions();
  if (enter) {
    if (menu) opts |= 6;
    if (dock) opts |= 2;
  } else {
    opts &= ~6ul;
  }
  if ((opts & 1) && (opts & 2)) opts &= ~1ul;
  if ((opts & 4) && (opts & 8)) opts &= ~4ul;
  return opts;
}

void MainWnd::MinimizeScreen(bool minimise) {
  if (!m_window) return;
  if (minimise) {
    m_window->Miniaturize();
  } else {
    m_window->Deminiaturize();
  }
}

// Our own zoom: to the standard frame of the work area, and a second zoom
// back to where the window was.
void MainWnd::MaximizeScreen(bool, bool) {
  if (!m_window || !m_delegate) return;
  Rect f, v;
  wndmac::MonitorRects(m_window, &f, &v);
  Rect target;
  if (IsMaximize()) {
    target = m_unzoomedFrame;
  } else {
    m_unzoomedFrame = m_window->Frame();
    target = m_delegate->WindowWillUseStandardFrame(m_window, v);
  }
  if (!m_delegate->WindowShouldZoom(m_window, target)) return;
  m_window->SetFrame(target, true);
}

bool MainWnd::IsMinimize() const { return m_window && m_window->IsMiniaturized(); }

bool MainWnd::IsMaximize() const {
  if (!m_window || !m_delegate) return false;
  Rect f, v;
  wndmac::MonitorRects(m_window, &f, &v);
  return m_window->Frame() == m_delegate->WindowWillUseStandardFrame(m_window, v);
}

void MainWnd::SetParent(long parent) {
  if (!m_window) return;
  if (parent) {
    KWindow* p = CheckedWindow(reinterpret_cast<HWND>(static_cast<intptr_t>(parent)));
    if (p) p->AddChildWindow(m_window);
  } else if (m_window->Parent()) {
    m_window->Parent()->RemoveChildWindow(m_window);
  }
}

void MainWnd::AttachChild(HWND child, int, bool) {
  if (!child || !m_window || !KWindow::IsWindow(child)) return;
  m_window->AddChildWindow(child);
  FireWindowEventEx("(sii)", "CHILD WINDOW ATTACH", 0, 0);
}

void MainWnd::DetachChild(HWND child) {
  if (!child || !m_window || !m_window->HasChildren() || !m_window->HasChild(child)) return;
  m_window->RemoveChildWindow(child);
  FireWindowEventEx("(sii)", "CHILD WINDOW DETACH", 0, 0);
}

void MainWnd::SetChildPos(HWND child, int x, int y, int w, int h) {
  KWindow* k = CheckedWindow(child);
  if (!k || !m_window) return;
  double px, py;
  BaseToScreen(m_window, x, static_cast<double>(y) + h, px, py);
  k->SetFrame(Rect{px, PrimaryHeight() - py, static_cast<double>(w), static_cast<double>(h)}, true);
  FireWindowEventEx("(sii)", "CHILD WINDOW POSITION CHANGE", 0, 0);
}

void MainWnd::ShowWindow(HWND wnd, bool show) {
  KWindow* k = CheckedWindow(wnd);
  if (!k) return;
  if (show) {
    k->MakeKeyAndOrderFront();
  } else {
    k->OrderOut();
  }
}

long long MainWnd::GetWindowFromPoint() {
  KWindow* k = wndmac::WindowUnderPointer();
  return k ? Hwnd2Int(k) : 0;
}

PyObject* MainWnd::GetWindowCursorPos() {
  if (!m_window) return IntPair(0, 0);
  double x, y;
  m_window->MouseLocationOutsideOfEventStream(x, y);
  double ch = m_window->ContentRectForFrameRect(m_window->Frame()).height;
  return IntPair(x, ch - y);
}

bool MainWnd::IsFocused() const {
  if (!m_window) return false;
  for (KWindow* k : KWindow::All()) {
    if (!k->IsKeyWindow()) continue;
    for (KWindow* w = k; w; w = w->Parent()) {
      if (w == m_window) return true;
    }
  }
  return false;
}

void MainWnd::SetTimeResolution(int ms) {
  KApplication::Shared()->SetEventExpiration(ms > 100 ? 100 : (ms < 20 ? 20 : ms));
}

/*
 * Runs one top-level window and reports what happens to it to a Python object, the core.
 * CreateNative builds the native window and its delegate from a dict of styles. The handlers then
 * turn native and application events into calls on the core through theApp, either as event tuples
 * or, by way of CallCore, as named methods. OnClose tells the core first, then cuts the links
 * between the objects and clears m_window, so methods that use the window test that pointer.
 * m_ownedWindow keeps the native object until the destructor.
 */
#include "modules/wndmac/window/main_wnd.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "modules/common/platform/system_log.h"
#include "modules/common/py_callback.h"
#include "modules/common/string_convert.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/menu/menu_views.h"
#include "modules/wndmac/platform/drag_drop.h"
#include "modules/wndmac/platform/system_monitors.h"
#include "modules/wndmac/window/window_controller.h"

namespace {

// WindowProc reacts to this message only together with the parameter below; other posted messages
// end there without effect.
const unsigned kFirstPaintMessage = 1123;
const unsigned long kFirstPaintParam = 6;

// A boolean key counts only when it is the True object itself.
bool StyleFlag(PyObject* styles, const char* key, bool fallback) {
  PyObject* v = styles && PyDict_Check(styles) ? PyDict_GetItemString(styles, key) : nullptr;
  // The fallback serves a missing key only. A "border" of 1 turns the border off, although it is
  // on by default. The reference is borrowed, so there is nothing to release.
  return v ? v == Py_True : fallback;
}

unsigned long long StyleInteger(PyObject* styles, const char* key) {
  PyObject* v = styles && PyDict_Check(styles) ? PyDict_GetItemString(styles, key) : nullptr;
  if (!v || !PyLong_Check(v)) return 0;
  // The mask form keeps the low 64 bits and does not raise on a large or negative integer: -1
  // becomes all ones.
  unsigned long long value = PyLong_AsUnsignedLongLongMask(v);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return value;
}

}  // namespace

MainWnd::MainWnd() = default;

MainWnd::~MainWnd() {
  std::fputs("~MainWnd\n", stdout);
  std::fflush(stdout);
  // Monitors and the application's pointer go first, so that neither can reach the object while it
  // is being taken apart.
  StopMonitors();
  theApp.Forget(this);
  if (m_window) {
    // Deleted while open: the window goes without events.
    m_window->DestroyQuietly();
    m_window = nullptr;
  }
  m_ownedWindow.reset();
  m_cursors.reset();
  SetCore(nullptr);
  PyAutoLock lock;
  for (PyObject* client : m_imeClients) Py_DECREF(client);
  m_imeClients.clear();
}

int MainWnd::FireWindowEventEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = theApp.FireWindowEventEx(m_core, true, format, args);
  va_end(args);
  return r;
}

int MainWnd::FireWindowEventExNoProcessTasks(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = theApp.FireWindowEventEx(m_core, false, format, args);
  va_end(args);
  return r;
}

int MainWnd::FireWindowEvent(const wchar_t* name, int a, int b) {
  std::string text = convertWideCharStringToCppStdString(name);
  return FireWindowEventEx("(sii)", text.c_str(), a, b);
}

void MainWnd::CallCore(const char* name, bool processing, const char* format, ...) {
  // Without a core there is nobody to tell, so the call is dropped silently.
  if (!m_core || m_core == Py_None) return;
  va_list args;
  va_start(args, format);
  PyObject* r = theApp.PyCallMethodV(m_core, name, processing, format, args);
  va_end(args);
  // The result is an owned reference and may be null after a failure. Dropping it needs the Python
  // lock, which is taken only after the call.
  PyAutoLock lock;
  Py_XDECREF(r);
}

void MainWnd::Create(const wchar_t*, const wchar_t* title, int x, int y, int w, int h, PyObject* styles) {
  CreateNative(title, x, y, w, h, styles, false);
}

void MainWnd::CreateNative(const wchar_t* title, int x, int y, int w, int h, PyObject* styles, bool panel) {
  // An object gets one native window in its life. OnClose clears m_window but not m_ownedWindow,
  // so Create is refused after a close as well.
  if (m_window || m_ownedWindow) {
    PlatformSystemLog("wndmac: Create on a window object that has a window already");
    return;
  }
  bool border = StyleFlag(styles, "border", true);
  unsigned long mask = 0;
  // Without a border the mask stays 0, and "caption", "minmax" and "resize" are not looked at.
  if (border) {
    mask = wndmac::kStyleClosable;
    if (StyleFlag(styles, "caption", true)) mask |= wndmac::kStyleTitled;
    if (StyleFlag(styles, "minmax", true)) mask |= wndmac::kStyleMiniaturizable;
    if (StyleFlag(styles, "resize", true)) mask |= wndmac::kStyleResizable;
  }
  bool show = StyleFlag(styles, "show", false);
  m_accept = StyleFlag(styles, "dragdrop", true);
  wndmac::WindowOptions options;
  options.style_mask = mask;
  options.opaque = StyleFlag(styles, "opaque", true);
  options.panel = panel;
  unsigned long long color = StyleInteger(styles, "bgColor");
  // A colour of 0 reads the same as a missing key and leaves the default background. The lowest
  // byte goes to the first component: 0xFF0000FF gives 1, 0, 0, 1.
  if (options.opaque && color) {
    for (int i = 0; i < 4; ++i) options.background[i] = ((color >> (8 * i)) & 0xff) / 255.0f;
  }
  m_owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(StyleInteger(styles, "owner")));

  wndmac::Rect content;
  content.x = x;
  content.y = y;
  content.width = w;
  content.height = h;
  m_ownedWindow.reset(new wndmac::KWindow(content, options));
  m_window = m_ownedWindow.get();
  // Saved before the panel branch adds its nonactivating bit, so the saved mask does not contain
  // it.
  m_savedStyleMask = m_window->StyleMask();
  m_window->SetTitle(convertWideCharStringToCppStdString(title));
  if (m_accept) OnRegisterDragDrop();
  if (panel) {
    // Floating, above ordinary windows, on every desktop, and shown now
    // whatever "show" says.
    m_window->SetStyleMask(m_savedStyleMask | wndmac::kStyleNonactivatingPanel);
    m_window->SetLevel(23);
    m_window->SetCollectionBehavior(257);
    m_window->OrderFront();
  } else if (StyleFlag(styles, "fscrnoverride", false)) {
    m_window->SetCollectionBehavior(256);
  }
  m_delegate.reset(new KWindowController());
  // The delegate and the back pointer are set only now, so the title, the level and the panel's
  // first showing above take place without either.
  m_window->SetDelegate(m_delegate.get());
  m_window->SetCWindow(this);
  initCursors();
  if (StyleFlag(styles, "closeoverride", false)) m_window->SetButtonOverride(wndmac::kCloseButton);
  if (StyleFlag(styles, "zoomoverride", false)) m_window->SetButtonOverride(wndmac::kZoomButton);
  if (StyleFlag(styles, "minioverride", false)) m_window->SetButtonOverride(wndmac::kMiniaturizeButton);
  OnSize(mask, w, h);
  SetWindowPos(x, y);
  wndmac::AttachMainMenuBar(m_window);
  if (show) Show(true, false);
  // Comes last, so the application's list receives a window that is fully set up.
  theApp.AddWindow(this);
}

void MainWnd::CreateDummy(PyObject*) { theApp.SetDummy(this); }

void MainWnd::Close() {
  if (!m_window) return;
  EnableNetworkMonitor(false);
  if (m_accept) wndmac::UnregisterDraggedTypes(m_window);
  // OnClose sets m_window to null, so nothing here may use it after this call.
  m_window->Close();
}

void MainWnd::OnClose() {
  // A local copy, because m_window is cleared below while the loop over all windows still has to
  // leave this one out.
  wndmac::KWindow* window = m_window;
  if (window && window->Parent()) window->Parent()->RemoveChildWindow(window);
  if (m_core && m_core != Py_None) {
    // The core hears of the close before anything of its own is released. An answer of 0 stops
    // here, with the core, the delegate and m_window still in place.
    if (FireWindowEventEx("(sii)", "CLOSE", 1, 0) == 0) return;
  }
  SetCore(nullptr);
  m_savedTitle.reset();
  releaseCursors();
  if (window) {
    // m_ownedWindow keeps the native window alive after this method, so both of its pointers are
    // cleared before the delegate is destroyed. Otherwise it would keep the address of a deleted
    // object.
    window->CancelDirty();
    window->SetCWindow(nullptr);
    window->SetDelegate(nullptr);
  }
  m_delegate.reset();
  m_window = nullptr;
  // The application ends when no main window with a window object is left.
  bool others = false;
  for (wndmac::KWindow* k : wndmac::KWindow::All()) {
    // The closing window, closed ones, those without a window object and panels do not count. A
    // floating window left open on its own therefore does not keep the application running.
    if (k != window && !k->Closed() && k->CWindow() && !k->IsPanel()) others = true;
  }
  if (!others) theApp.Exit();
  theApp.RemoveWindow(this);
}

void MainWnd::SetCore(PyObject* core) {
  PyAutoLock lock;
  // The new core is stored and referenced before the old one is released. The release can run
  // Python code, which must find m_core valid, and setting the same object again cannot free it.
  PyObject* old = m_core;
  m_core = core;
  Py_XINCREF(m_core);
  Py_XDECREF(old);
}

void MainWnd::Dirty() {
  if (m_delegate && m_window) m_window->ScheduleDirty();
}

void MainWnd::Show(bool key, bool second) {
  if (!m_window) return;
  // Read before the window is ordered front, so the event below goes out only for a change from
  // hidden to visible.
  bool was_visible = m_window->IsVisible();
  if (m_owner) SetParent(static_cast<long>(reinterpret_cast<intptr_t>(m_owner)));
  if (key || second) {
    m_window->MakeKeyAndOrderFront();
  } else {
    m_window->OrderFront();
  }
  if (!was_visible) FireWindowEventEx("(sii)", "WINDOW VISIBLE CHANGE", 1, 0);
}

void MainWnd::Hide() {
  if (!m_window) return;
  bool was_visible = m_window->IsVisible();
  // Detaches the window from its owner but keeps m_owner, so the next Show attaches it again.
  if (m_owner) SetParent(0);
  m_window->OrderOut();
  if (was_visible) FireWindowEventEx("(sii)", "WINDOW VISIBLE CHANGE", 0, 0);
}

void MainWnd::Focus() {
  if (m_window) m_window->MakeKeyWindow();
}

void MainWnd::SetActive() {
  if (m_window) m_window->MakeKeyAndOrderFront();
}

void MainWnd::Topmost(bool on) {
  if (m_window) m_window->SetLevel(on ? 3 : 0);
}

bool MainWnd::IsVisible() const { return m_window && m_window->IsVisible(); }

// --- events ---

void MainWnd::WindowProc(unsigned message, unsigned long wparam, long) {
  if (message != kFirstPaintMessage || wparam != kFirstPaintParam) return;
  if (m_window) m_window->NoteFirstFrame();
  FireWindowEventEx("(sii)", "FIRST PAINT", 0, 0);
}

bool MainWnd::OnShouldClose() {
  // The core's answer may take a while and run code that tries to close again. The flag makes that
  // inner attempt fail at once, so WANT CLOSE is not nested.
  if (m_closeQuery) return false;
  if (!m_core) return true;
  m_closeQuery = true;
  int answer = FireWindowEventEx("(sii)", "WANT CLOSE", 0, 0);
  m_closeQuery = false;
  return answer != 0;
}

void MainWnd::OnDirty() { FireWindowEventExNoProcessTasks("(sii)", "REFRESH", 0, 0); }

void MainWnd::OnPaint() { FireWindowEventEx("(sii)", "REFRESH", 4, 0); }

void MainWnd::OnEnterSizeMove() { FireWindowEventEx("(sii)", "ENTER SIZEMOVE", 0, 0); }

void MainWnd::OnExitSizeMove() { FireWindowEventEx("(sii)", "EXIT SIZEMOVE", 0, 0); }

void MainWnd::OnMove() {
  if (!m_window) return;
  wndmac::Rect f = m_window->Frame();
  wndmac::Rect screen, visible;
  wndmac::MonitorRects(m_window, &screen, &visible);
  // Native y runs up from the bottom, while the core gets the distance from the top of the screen:
  // on a screen 1080 high, a frame at y 700 with height 300 reports 1080 - 1000 = 80.
  FireWindowEventEx("(sii)", "MOVE", static_cast<int>(f.x), static_cast<int>(screen.height - (f.y + f.height)));
}

void MainWnd::OnSetFocus() { FireWindowEventEx("(sii)", "WINDOW FOCUS CHANGED", 1, 0); }

void MainWnd::OnKillFocus() {
  FireWindowEventEx("(sii)", "WINDOW FOCUS CHANGED", 0, 0);
  // A window with an owner reports lost focus as deactivation too, after the focus event.
  if (m_owner) FireWindowEventEx("(sii)", "ACTIVATE WND", 0, 0);
}

void MainWnd::OnActivate(bool active) { FireWindowEventEx("(sii)", "ACTIVATE WND", active ? 1 : 0, 0); }

void MainWnd::OnMinimized(bool minimised) { FireWindowEventEx("(sii)", "MINIMIZED", minimised ? 1 : 0, 0); }

void MainWnd::OnMouseMove(unsigned flags, int x, int y) {
  const wchar_t* mods = modifierFlagsToWChar(flags);
  // The modifier text sits in a buffer that the next call overwrites. It is copied here, before
  // the core runs code that could lead to another such call.
  std::string text = convertWideCharStringToCppStdString(mods);
  CallCore("onMouseMove", true, "(iis)", x, y, text.c_str());
}

void MainWnd::OnLButtonUp(unsigned flags, int x, int y) {
  const wchar_t* mods = modifierFlagsToWChar(flags);
  std::string text = convertWideCharStringToCppStdString(mods);
  CallCore("onMouseLUp", true, "(iis)", x, y, text.c_str());
  // Cleared after the call, so a move or resize still counts as under way while onMouseLUp runs.
  m_moving = false;
  m_sizingMode = SizingNone;
}

void MainWnd::OnMouseWheel(unsigned, int x, int y, float dx, float dy) {
  // The horizontal step counts only when the vertical one is exactly 0. The cast below drops
  // fractions, so steps smaller than one are first raised to a full one: 0.3 gives 1, -0.2 gives
  // -1, and 2.7 gives 2.
  float v = dy != 0 ? dy : dx;
  if (v > 0 && v < 1) v = 1;
  if (v < 0 && v > -1) v = -1;
  CallCore("onMouseWheel", true, "(iii)", x, y, static_cast<int>(v));
}

void MainWnd::OnSystemButtonClicked(const char* button) {
  FireWindowEventEx("(ss)", "OnSystemButtonClicked", button);
}

void MainWnd::OnDisplayChange() {
  if (m_fullScreen && m_window) {
    // Refit to the whole of the window's (new) screen first.
    m_window->SetFrame(GetFullScreenRect(false), true);
  }
  FireWindowEventEx("(sii)", "SCREEN_CHANGE", 0, 0);
}

// --- application-level handlers ---

void MainWnd::OnIdle() { CallCore("onIdle", true, nullptr); }

void MainWnd::OnTimeChanged() { FireWindowEventExNoProcessTasks("(sii)", "TIME CHANGE", 1, 0); }

void MainWnd::OnFinishLaunch() { CallCore("onFinishLaunch", false, nullptr); }

void MainWnd::OnOpenFiles(const std::vector<std::string>& paths, bool launched) {
  if (!m_core) return;
  std::string text = JoinOpenedPaths(paths);
  CallCore("onOpenFiles", false, "(si)", text.c_str(), launched ? 1 : 0);
}

void MainWnd::OnNoInput(long ms) { FireWindowEventExNoProcessTasks("(sii)", "IDLE", static_cast<int>(ms), 0); }

void MainWnd::OnActivateApp(bool active, long) { FireWindowEventEx("(sii)", "ACTIVATE APP", active ? 1 : 0, 0); }

void MainWnd::OnURLScheme(const std::string& url) { FireWindowEventEx("(sss)", "URLSCHEME", url.c_str(), ""); }

void MainWnd::OnScreenLocked(bool locked) {
  FireWindowEventEx("(sii)", locked ? "SESSION LOCK" : "SESSION UNLOCK", 0, 0);
}

// Adds a word with a trailing space for each known bit, in the order CTRL, SHIFT, COMMAND, ALT:
// 0xC0000 gives "CTRL ALT ". ProcessKey puts ALT before SHIFT, so texts of the two cannot be
// compared directly. All four words take 5 + 6 + 8 + 4 = 23 characters and a terminator, which
// fits the 32 of the buffer.
const wchar_t* modifierFlagsToWChar(unsigned long flags) {
  // One reused buffer: the text is used at once, on the main thread.
  static wchar_t buffer[32];
  // wcscat appends, so the text of the previous call has to be cleared first.
  buffer[0] = 0;
  if (flags & 0x40000) wcscat(buffer, L"CTRL ");
  if (flags & 0x20000) wcscat(buffer, L"SHIFT ");
  if (flags & 0x100000) wcscat(buffer, L"COMMAND ");
  if (flags & 0x80000) wcscat(buffer, L"ALT ");
  return buffer;
}

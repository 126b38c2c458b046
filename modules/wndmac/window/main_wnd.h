// The window object: one per top-level window, owner of the native window
// and its delegate, reporting what happens in the window to its core object.
// Also the application's dummy window for application-wide events.
#ifndef MODULES_WNDMAC_WINDOW_MAIN_WND_H_
#define MODULES_WNDMAC_WINDOW_MAIN_WND_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "modules/common/py_compat.h"
#include "modules/wndmac/platform/k_window.h"
#include "modules/wndmac/window/path_lists.h"

class KWindowController;
class CVeskMenu;
class IWinProcHook;
namespace wndmac {
class Cursor;
class DraggingInfo;
class NetworkMonitor;
class SleepSubscription;
class StatusItem;
}  // namespace wndmac

// A window handle is the native window's address with its type dropped, so it means something only
// in this process and only while that window exists.
typedef void* HWND;
typedef unsigned char byte;

// The values add up: left (1) or right (2) added to top (3) or bottom (6) gives a corner, so top
// right is 3 + 2 = 5 and bottom left is 6 + 1 = 7. They are not separate bits: 3 is the top edge,
// not left together with right, so test them by equality and not with a mask.
enum SizingMode {
  SizingNone = 0,
  SizingLeft = 1,
  SizingRight = 2,
  SizingTop = 3,
  SizingTopLeft = 4,
  SizingTopRight = 5,
  SizingBottom = 6,
  SizingBottomLeft = 7,
  SizingBottomRight = 8,
  SizingZoom = 9,
};

// Stands between a Python core object (m_core) and a native window (m_window). The native side
// calls the On... handlers, and these pass events on to Python. The chrome, cursor and drag code
// tests either pointer before using it, because both start as null: without a native window a
// setter changes nothing on screen, and a question gets a default answer. Keep that test in new
// methods.
class MainWnd {
 public:
  MainWnd();
  virtual ~MainWnd();
  // The object owns its native window and monitors through unique pointers, and its own address is
  // the key of its reachability observers, so a copy could not stand in for it.
  MainWnd(const MainWnd&) = delete;
  MainWnd& operator=(const MainWnd&) = delete;

  // The format is written as for Py_BuildValue, for example "(sii)" for an event name and two
  // ints. The arguments are C varargs, so nothing checks or converts them: each must match its
  // format letter exactly.
  virtual int FireWindowEventEx(const char* format, ...);
  virtual int FireWindowEventExNoProcessTasks(const char* format, ...);

  // Creation and lifetime.
  void Create(const wchar_t* unused, const wchar_t* title, int x, int y, int w, int h, PyObject* styles);
  void CreateDummy(PyObject* unused);
  void Close();
  void OnClose();
  void SetCore(PyObject* core);
  // Hands out the pointer as it is, with no new reference. It can be null or None, and callers
  // have to test for both.
  PyObject* Core() const { return m_core; }
  void Dirty();
  int FireWindowEvent(const wchar_t* name, int a, int b);

  // Showing, focus, level, handles.
  void Show(bool key = true, bool second = false);
  void Hide();
  void Focus();
  void SetActive();
  void Topmost(bool on);
  bool IsVisible() const;
  void SetMainWindow() {}
  // Every window answers yes, because SetMainWindow records nothing that could tell one window
  // from another.
  bool IsMainWindow() const { return true; }
  // The handle as a number, 0 while there is no native window. Code that compares handles should
  // therefore test m_window first, as IsMustShowCursor does.
  long long GetWindowHandle() const { return Hwnd2Int(m_window); }
  // The pointer loses its type here, so a cast back must name wndmac::KWindow and no other class.
  HWND GetWnd() const { return m_window; }
  // The number is not checked, and a stale one gives a dangling pointer. KWindow::IsWindow is the
  // test the monitor callbacks use before they follow such a pointer.
  static HWND Int2Hwnd(long long value) { return reinterpret_cast<HWND>(static_cast<intptr_t>(value)); }
  static long long Hwnd2Int(HWND wnd) { return static_cast<long long>(reinterpret_cast<intptr_t>(wnd)); }
  wndmac::KWindow* Native() const { return m_window; }

  // Geometry and placement (main_wnd_geometry.cc).
  PyObject* DesktopToClient(int x, int y);
  PyObject* ClientToDesktop(int x, int y);
  PyObject* MapWindowPoint(HWND other, int x, int y);
  PyObject* MapWindowRectangle(HWND, int, int, int, int) { Py_RETURN_NONE; }
  // An int form and a float form exist side by side, here and for the two size setters. A C++ call
  // with doubles, or with one int and one float, is ambiguous and does not compile.
  bool SetWindowPos(int x, int y);
  bool SetWindowSize(int w, int h);
  bool SetClientSize(int w, int h);
  bool SetWindowPos(float x, float y);
  bool SetWindowSize(float w, float h);
  bool SetClientSize(float w, float h);
  PyObject* GetWindowPos(bool unused = false);
  PyObject* GetWindowSize(bool unused = false);
  PyObject* GetClientSize(bool unused = false);
  PyObject* GetDesktopSize();
  wndmac::Rect GetFullScreenRect(bool visible) const;
  void OnSize(unsigned long style_mask, int w, int h);
  void SetRatio(float ratio, int min_width, int max_width = 0);
  void SetMinimalSize(int w, int h);
  void EnterMovingMode();
  void EnterSizingMode(SizingMode mode = SizingBottomRight);
  void OnMouseDrag(unsigned flags, long long x, long long y);
  void OnZoom(const wndmac::Rect& content);
  bool toggleFullScreen();
  void FullScreen(bool enter, bool = true, bool = true, bool = false);
  // Answers from the remembered flag and does not ask the native window.
  bool IsFullScreen() const { return m_fullScreen; }
  void OnFullscreenChange();
  // Only records the new state. OnFullscreenChange, one letter shorter, is a different handler, so
  // take care which of the two is called.
  void OnFullscreenChanged(bool on) { m_fullScreen = on; }
  unsigned long GetPresentationOp(bool enter) const;
  void MinimizeScreen(bool minimise);
  void MaximizeScreen(bool = true, bool = false);
  bool IsMinimize() const;
  bool IsMaximize() const;
  void SetParent(long parent);
  void AttachChild(HWND child, int = 99, bool = true);
  void DetachChild(HWND child);
  void SetChildPos(HWND child, int x, int y, int w, int h);
  void RefreshAttachChild() {}
  void ShowWindow(HWND wnd, bool show);
  long long GetWindowFromPoint();
  // The result is comparable with GetWindowHandle, and IsMustShowCursor relies on that to see
  // whether the pointer is over this window.
  long long GetHoverWnd() { return GetWindowFromPoint(); }
  PyObject* GetWindowCursorPos();
  bool IsFocused() const;
  void SetCapture(bool on);
  bool IsCaptured() const { return m_capture; }
  void SetTimeResolution(int ms);

  // Window events (the native window and its delegate call these).
  void WindowProc(unsigned message, unsigned long wparam, long lparam);
  bool OnShouldClose();
  void OnDirty();
  void OnPaint();
  void OnEnterSizeMove();
  void OnExitSizeMove();
  void OnMove();
  void OnDisplayChange();
  void OnSetFocus();
  void OnKillFocus();
  void OnActivate(bool active);
  void OnMinimized(bool minimised);
  void OnMouseMove(unsigned flags, int x, int y);
  void OnLButtonUp(unsigned flags, int x, int y);
  void OnMouseWheel(unsigned flags, int x, int y, float dx, float dy);

  // Content-view input (main_wnd_input.cc).
  void OnLButtonDown(unsigned flags, long long x, long long y);
  void OnLButtonDblClk(unsigned flags, long long x, long long y);
  void OnRButtonDown(unsigned flags, long long x, long long y);
  void OnRButtonDblClk(unsigned, long long, long long) {}
  void OnRButtonUp(unsigned flags, long long x, long long y);
  void OnMouseEnter();
  void OnMouseLeave();
  void OnChar(const wchar_t* key, int repeat, unsigned flags);
  void OnKeyUp(const wchar_t* key, int repeat, unsigned flags);
  void OnGestureBegin();
  void OnGestureEnd();
  void OnGestureMagnify(unsigned flags, float magnification);
  void OnGestureRotate(unsigned flags, float rotation);
  void AddHotKeys(PyObject* keys);
  void RemoveHotKeys(PyObject* keys);

  // Input-method clients (main_wnd_input.cc).
  void EnableIME(bool enable, PyObject* client);
  void DiscardIME();
  void OnIMECommand(const char* command);
  void OnIMECommand(const char* command, const char* text);
  void OnIMECommand(const char* command, const char* text, int value);
  void GetIMEMarkedTextPosition(int& x, int& y);

  // Cursors (main_wnd_cursors.cc).
  void initCursors();
  void releaseCursors();
  bool LoadCursor(const wchar_t* name, const wchar_t* path);
  bool LoadCursorEx(const wchar_t* name, const wchar_t* path, int width, int height);
  bool LoadCursorFromMemory(const wchar_t* name, char* data, int width, int height, int hot_x, int hot_y,
                            unsigned long length);
  // The binding's form: |available| is how many bytes the caller really has.
  bool LoadCursorFromMemory(const wchar_t* name, char* data, unsigned long available, int width, int height,
                            int hot_x, int hot_y, unsigned long length);
  bool SetCursor(const wchar_t* name);
  std::shared_ptr<wndmac::Cursor> cursorFromName(const wchar_t* name);
  // A pointer object owning a new image of the cursor, or None.
  PyObject* GetCursorBitmap(const wchar_t* name);
  PyObject* GetCursorHotspot(const wchar_t* name);
  // Changes the pointer over this window directly. ShowCursor, in contrast, passes the request to
  // the core object and leaves the decision to Python.
  void ShowSystemCursor(bool show);
  bool IsShowSystemCursor() const { return m_showSystemCursor; }
  void ShowCursor(bool show, bool force = false);
  bool IsWantShowCursor();
  bool IsMustShowCursor();
  static void parseCurFileForHotSpot(const char* path, int& x, int& y);
  void OnSystemButtonClicked(const char* button);

  // Application-level handlers of the dummy window.
  void OnIdle();
  void OnTimeChanged();
  void OnOpenFiles(const std::vector<std::string>& paths, bool launched);
  void OnFinishLaunch();
  void OnNoInput(long ms);
  void OnActivateApp(bool active, long unused);
  void OnURLScheme(const std::string& url);
  void OnScreenLocked(bool locked);
  void ProcessTasks() {}

  // Drag and drop (main_wnd_dragdrop.cc).
  void OnRegisterDragDrop();
  void EnableDragDrop(bool on);
  // The answers of DragEnter, DragOver and QueryDropEffect are the platform's drag operations, not
  // the codes Python returns; dropEffectToDragOperation translates between the two.
  unsigned long long DragEnter(const wndmac::DraggingInfo& info);
  unsigned long long DragOver(const wndmac::DraggingInfo& info);
  // Nothing to undo: DragEnter and DragOver store nothing in this object between calls.
  void DragLeave(const wndmac::DraggingInfo&) {}
  unsigned long long QueryDropEffect(const wndmac::DraggingInfo& info);
  bool Drop(const wndmac::DraggingInfo& info);
  static unsigned long long dropEffectToDragOperation(unsigned long long code);
  // Takes over |raw| (allocated with new[]) and frees it.
  void DoDragDrop(const wchar_t* paths, int count, const char* unused_text, int unused, bool first_flag = true,
                  bool second_flag = true, const wchar_t* image_path = nullptr, byte* raw = nullptr,
                  int drag_width = 0, int drag_height = 0, int raw_width = 0, int raw_height = 0, int offset_x = 0,
                  int offset_y = 0, unsigned long unused_ops = 0, bool unused_flag = false);
  int SetDropDescription(int, wchar_t*, wchar_t*) { return 0; }

  // Chrome, dock and monitors (main_wnd_chrome.cc).
  bool Enable(bool on);
  bool IsEnabled() const { return m_enabled; }
  // |state| is both input and output: only its lowest bit is written, and without a window or for
  // a bad index it is not touched at all. Callers must give it a value first.
  void GetWindowBtnState(unsigned long long index, unsigned& state) const;
  void SetWindowBtnState(unsigned long long index, unsigned state);
  unsigned GetWndBtnState(int index) const;
  // A negative index turns into a huge unsigned number in the cast (-1 becomes the largest 64-bit
  // value), so the upper bound check in SetWindowBtnState refuses it too.
  void SetWndBtnState(int index, unsigned state) { SetWindowBtnState(static_cast<unsigned long long>(index), state); }
  unsigned GetWindowStyle() const;
  void SetWindowStyle(unsigned mask);
  PyObject* GetWindowStyles();
  // This setter and the two after it accept anything and change nothing. The style mask is changed
  // through SetWindowStyle.
  void SetWindowStyles(PyObject* = nullptr, PyObject* = nullptr, PyObject* = nullptr) {}
  void ModifyWindowStyle(PyObject* = nullptr, PyObject* = nullptr, PyObject* = nullptr) {}
  void ModifyWindowStyleEx(PyObject* = nullptr, PyObject* = nullptr, PyObject* = nullptr) {}
  void SetWindowText(const wchar_t* text);
  void SetWindowTextUTF8(char* bytes, int length);
  const wchar_t* GetMouseFlag() const;
  void Bounce();
  void SetBadge(char* text);
  // A reference to the member itself, so its text changes with the next SetBadge. Copy it to keep
  // the old value.
  const std::string& Badge() const { return m_badge; }
  void SetStatusItem(const wchar_t* icon_path, CVeskMenu* menu, bool is_template = false);
  void EnableNetworkMonitor(bool on);
  void OnNetworkReachabilityChanged(void* monitor);
  // One call with false ends all subscriptions, however many calls with true came before it.
  void EnableSuspendResumeMonitor(bool on);
  void OnSuspend(void*);
  void OnResume(void*);
  // Windows-only operations: nothing here.
  void NotifyClose() {}
  void SetMinTimerResolution(int) {}
  double SetIdleCheck(double) { return 0; }
  void SetHook(PyObject*, IWinProcHook*) {}
  void AddWinProcHook(PyObject*, IWinProcHook*) {}
  void DelWinProcHook(PyObject*, IWinProcHook*) {}
  void EnableAeroSnap(bool) {}
  bool IsUsingAeroSnap() const { return false; }
  void BeginPuncture() {}
  void EndPuncture(bool) {}
  void AddPuncture(int, float, float, float, float) {}
  void AddPunctureRegion(int, float, float, float, float, PyObject*, float, float) {}
  void SetPunctureMode(int) {}
  void SetNoNullPuncture(bool) {}
  void SetWindowRegion(float, float, float, float, PyObject*, float, float) {}
  void SetLayeredWindow(bool) {}
  void SetLayeredWindowAlpha(float) {}

 protected:
  // Create's steps; a floating window's native window is a panel.
  void CreateNative(const wchar_t* title, int x, int y, int w, int h, PyObject* styles, bool panel);

 private:
  void StopMonitors();
  // The drop position in client coordinates.
  void DropPoint(const wndmac::DraggingInfo& info, int* x, int* y) const;
  void SendIMECommand(const char* format, const char* command, const char* text, int value);
  void ApplyCursor();

  // |name| is the method of the core object to call, and |format| describes its arguments in the
  // manner of Py_BuildValue, as with "(ii)" in ShowCursor.
  void CallCore(const char* name, bool processing, const char* format, ...);

  // Null until a core is set, and possibly None. Code that calls into Python tests for both.
  PyObject* m_core = nullptr;
  // The native window while it is open; its object lives as long as this.
  wndmac::KWindow* m_window = nullptr;
  // Ownership is kept here and not in m_window, which is a plain pointer. Members are destroyed in
  // reverse order of declaration, so the delegate declared next goes before the window does.
  std::unique_ptr<wndmac::KWindow> m_ownedWindow;
  std::unique_ptr<KWindowController> m_delegate;
  HWND m_owner = nullptr;
  bool m_moving = false;
  int m_sizingMode = SizingNone;
  double m_modeMouseX = 0, m_modeMouseY = 0;
  wndmac::Rect m_modeFrame;
  double m_zoomWidth = 0, m_zoomHeight = 0;
  // Our own zoom: the frame to go back to.
  bool m_zoomed = false;
  wndmac::Rect m_unzoomedFrame;
  bool m_fullScreen = false;
  wndmac::Rect m_savedFrame;
  unsigned long m_savedStyleMask = 0;
  // Being a pointer, it can tell "no title saved" (null) from a saved title that is empty.
  std::unique_ptr<std::string> m_savedTitle;
  // Drops: accepted, and the native window registered once.
  bool m_accept = true;
  bool m_dragRegistered = false;
  // The two flags of the latest DoDragDrop call, overwritten at the start of each one.
  bool m_dragFlags[2] = {true, true};
  // Starts as true, so an Enable(true) before any Enable(false) returns at once and does not write
  // the still empty saved states to the window.
  bool m_enabled = true;
  // While set, IsMustShowCursor answers false wherever the pointer is.
  bool m_capture = false;
  bool m_closeQuery = false;
  // Meaningful only between Enable(false) and the next Enable(true). The same holds for the button
  // states below.
  unsigned long m_styleBeforeDisable = 0;
  // In the order close, miniaturize, zoom, with bit 0 set for a button that was enabled.
  unsigned m_buttonStatesBeforeDisable[3] = {0, 0, 0};
  // Doubles as the on/off state: it is non-null exactly while monitoring is on.
  std::unique_ptr<wndmac::NetworkMonitor> m_networkMonitor;
  // Emptying this list destroys the subscriptions, and that is how sleep monitoring is switched
  // off.
  std::vector<std::unique_ptr<wndmac::SleepSubscription>> m_sleepSubscriptions;
  std::string m_badge;
  // Input-method clients, each holding a reference, in identity order.
  std::set<PyObject*> m_imeClients;
  // Named cursors from Create to closing.
  std::unique_ptr<std::map<std::wstring, std::shared_ptr<wndmac::Cursor>>> m_cursors;
  // Shared with the map, so the cursor in use survives when its name is loaded again or the map is
  // released. Null until SetCursor first succeeds.
  std::shared_ptr<wndmac::Cursor> m_currentCursor;
  // While false, ApplyCursor shows a blank cursor but m_currentCursor is kept, so showing it again
  // brings back the same shape.
  bool m_showSystemCursor = true;
};

// The platform's modifier flags as "CTRL ", "SHIFT ", "COMMAND ", "ALT ".
const wchar_t* modifierFlagsToWChar(unsigned long flags);

#endif  // MODULES_WNDMAC_WINDOW_MAIN_WND_H_

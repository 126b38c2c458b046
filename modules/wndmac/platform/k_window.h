// The native window: a GtkWindow with a header bar of our own and an OpenGL
// content view (a drawing area with its own X window and EGL surface). Its
// address is the window handle; it begins with the renderer's glue table.
// Frames are in platform coordinates: origin at the bottom-left corner of
// the primary monitor, y upwards.
#ifndef MODULES_WNDMAC_PLATFORM_K_WINDOW_H_
#define MODULES_WNDMAC_PLATFORM_K_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/window_glue.h"
#include "modules/wndmac/platform/size_limits.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkWindow GdkWindow;
class MainWnd;
class KWindowController;

namespace wndmac {

class KView;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

enum StyleMaskBits : unsigned long {
  kStyleTitled = 1,
  kStyleClosable = 2,
  kStyleMiniaturizable = 4,
  kStyleResizable = 8,
  kStyleNonactivatingPanel = 128,
  kStyleFullScreen = 1ul << 14,
};

// Title-bar buttons, in the platform's numbering.
enum TitleButton { kCloseButton = 0, kMiniaturizeButton = 1, kZoomButton = 2 };
// Each title-bar button carries its number plus one under this key.
constexpr char kTitleButtonKey[] = "vx-title-button";

struct WindowOptions {
  unsigned long style_mask = 0;
  bool opaque = true;
  // Straight RGBA in 0..1; alpha 0 keeps the toolkit's light grey.
  float background[4] = {0.93f, 0.93f, 0.93f, 1.0f};
  // A floating panel: a utility window off the taskbar and pager, on every
  // desktop, not focused when it maps or is ordered front.
  bool panel = false;
  // False: no OpenGL content view; the content is set by SetContentWidget.
  bool gl_content = true;
};

class KWindow {
 public:
  // Content rectangle in platform coordinates.
  KWindow(const Rect& content, const WindowOptions& options);
  ~KWindow();
  KWindow(const KWindow&) = delete;
  KWindow& operator=(const KWindow&) = delete;

  // Live native windows; handles from outside are checked here first.
  static bool IsWindow(const void* handle);
  static std::vector<KWindow*> All();
  static KWindow* FromGtk(const void* gtk_window);

  void SetCWindow(MainWnd* wnd);
  MainWnd* CWindow() const { return m_cwindow; }
  void SetDelegate(KWindowController* delegate) { m_delegate = delegate; }
  KWindowController* Delegate() const { return m_delegate; }
  GtkWindow* Gtk() const;
  bool Closed() const { return m_closed; }
  bool IsPanel() const { return m_options.panel; }

  // Closes as the platform does: the delegate hears windowWillClose. When
  // the window object let go, the toolkit window goes; otherwise it is only
  // hidden and the links stay.
  void Close();
  // Goes without telling anyone (its window object is being deleted).
  void DestroyQuietly();

  Rect Frame() const { return m_frame; }
  void SetFrame(const Rect& frame, bool display);
  void SetFrameTopLeftPoint(double x, double top);
  void SetFrameOrigin(double x, double y);
  Rect ContentRectForFrameRect(const Rect& frame) const;
  Rect FrameRectForContentRect(const Rect& content) const;
  void SetContentSize(double width, double height);
  // Platform point of the window's own coordinates (origin bottom-left of
  // the frame) to screen and back.
  void ConvertBaseToScreen(double& x, double& y) const;
  void ConvertScreenToBase(double& x, double& y) const;
  // The pointer in window coordinates.
  void MouseLocationOutsideOfEventStream(double& x, double& y) const;

  unsigned long StyleMask() const { return m_styleMask; }
  void SetStyleMask(unsigned long mask);
  void SetTitle(const std::string& title);
  std::string Title() const;
  void SetCollectionBehavior(unsigned long behavior) { m_collectionBehavior = behavior; }
  void SetContentAspectRatio(double w, double h);
  void SetContentMinSize(double w, double h);
  void SetContentMaxSize(double w, double h);
  double ContentMinWidth() const { return m_minW; }
  double ContentMinHeight() const { return m_minH; }

  bool IsVisible() const;
  void OrderFront();
  void MakeKeyAndOrderFront();
  void MakeKeyWindow();
  void OrderOut();
  bool IsKeyWindow() const;
  // A disabled window object's window never becomes key; one whose window
  // object has gone can.
  bool CanBecomeKeyWindow() const;
  // Tells the window manager whether the window takes the focus; called
  // when the window object's enabled flag changes.
  void UpdateKeyAbility();
  void SetLevel(int level);
  int Level() const { return m_level; }
  void Miniaturize();
  void Deminiaturize();
  bool IsMiniaturized() const { return m_minimised; }
  void ToggleFullScreen();
  // The button reports its clicks instead of acting.
  void SetButtonOverride(TitleButton button) { m_buttonOverride[button] = true; }
  // What the close button does: asks the delegate, then closes.
  void PerformClose();
  bool InFullScreen() const { return (m_styleMask & kStyleFullScreen) != 0; }
  // A title-bar button's enabled state; false when the window has no such
  // button. Setting a missing button's state does nothing.
  bool TitleButtonEnabled(TitleButton button, bool* enabled) const;
  void SetTitleButtonEnabled(TitleButton button, bool enabled);
  // The urgency hint, cleared when the window becomes active.
  void RequestAttention();
  bool WantsAttention() const;
  // The application's main menu bar above the content view (null: none).
  // The content keeps its size; the frame grows or shrinks by the bar.
  void SetMenuBar(GtkWidget* bar);
  GtkWidget* MenuBar() const { return m_menuBar; }
  int MenuBarHeight() const;

  // Transient-for plus our own glue that moves children with the parent.
  // |child| is a KWindow or a foreign GtkWindow.
  void AddChildWindow(void* child);
  void RemoveChildWindow(void* child);
  bool HasChild(const void* child) const;
  bool HasChildren() const { return !m_children.empty(); }
  KWindow* Parent() const { return m_parent; }

  // Asks for one windowWillDirty on a later turn; a pending one is dropped.
  void ScheduleDirty();
  void CancelDirty();

  // Replaces the content of a window without an OpenGL view; the window
  // keeps no reference of its own to the widget.
  void SetContentWidget(GtkWidget* widget);
  GtkWidget* ContentWidget() const { return m_content; }

  // The content view's input half; null once the widgets are gone.
  KView* View() const { return m_input; }

  vesk::WindowGlue* Glue() { return &m_glue; }
  // The content view draws the background until the renderer reports its
  // first frame.
  void NoteFirstFrame() { m_firstFrameSeen = true; }

 private:
  struct Posted;
  static int DeliverPosted(void* data);
  static vesk::GlxContextRecord* GlueContext(void* window);
  static void GluePixelSize(void* window, int* width, int* height);
  static void GlueScale(void* window, float* scale_x, float* scale_y);
  static bool GlueMinimised(void* window);
  static bool GlueVisible(void* window);
  static bool GluePost(void* window, int16_t message, uint32_t wparam, int64_t lparam);

  static int OnDelete(GtkWidget* widget, void* event, KWindow* self);
  static int OnConfigure(GtkWidget* widget, void* event, KWindow* self);
  static int OnWindowState(GtkWidget* widget, void* event, KWindow* self);
  static int OnFocusIn(GtkWidget* widget, void* event, KWindow* self);
  static int OnFocusOut(GtkWidget* widget, void* event, KWindow* self);
  static void OnViewRealize(GtkWidget* widget, KWindow* self);
  static void OnViewUnrealize(GtkWidget* widget, KWindow* self);
  static void OnViewAllocate(GtkWidget* widget, void* allocation, KWindow* self);
  static int OnViewDraw(GtkWidget* widget, void* cr, KWindow* self);
  static int OnDirty(void* self);
  static int OnFrameWaitOver(void* self);
  // A toplevel's frame in our coordinates, from the server's origin.
  static Rect ServerFrame(GdkWindow* gdk, int width, int height);
  static void OnTitleButton(GtkWidget* button, KWindow* self);

  void BuildWidgets(const Rect& content);
  void ApplyDecorations();
  void ApplyGeometryHints();
  void ApplyFrame(bool resize);
  // The largest window the display and the surface take.
  SizeLimit Limit() const;
  // |f| within that size, its corners where X can place them.
  Rect FitFrame(Rect f) const;
  static int SurfaceMaxSize(void* display, void* surface, void* context);
  void MoveChildren(double dx, double dy);
  void BeginFrameWait();
  void EndFrameWait();
  // The last frame the window manager reported becomes the window's frame.
  void TakeReportedFrame();
  void UnlinkFamily();
  void SetupContext();
  void TeardownContext();
  void DestroyWidgets();
  int HeaderHeight() const;
  // The header bar and the menu bar: what lies between frame and content.
  int ChromeHeight() const;

  // Read by renderers through the handle: keep it first.
  vesk::WindowGlue m_glue;
  // Recursive: held around drawing with, swapping or changing the context.
  KCritSec m_glLock;
  struct GlRecord {
    vesk::GlxContextRecord record;
  };
  GlRecord m_gl{};
  std::atomic<bool> m_glReady{false};
  // The surface's largest side (texture and renderbuffer), 0 until known.
  int m_glMaxSize = 0;
  std::atomic<int> m_pixelWidth{0};
  std::atomic<int> m_pixelHeight{0};
  std::atomic<int> m_scale{1};
  std::atomic<bool> m_minimised{false};
  std::atomic<bool> m_visible{false};
  std::atomic<bool> m_closed{false};
  uint64_t m_serial;

  GtkWidget* m_window = nullptr;
  GtkWidget* m_header = nullptr;
  GtkWidget* m_view = nullptr;
  KView* m_input = nullptr;
  GtkWidget* m_box = nullptr;
  GtkWidget* m_menuBar = nullptr;
  GtkWidget* m_content = nullptr;
  // The title-bar buttons made, and those the style mask shows.
  GtkWidget* m_buttonWidgets[3] = {nullptr, nullptr, nullptr};
  GtkWidget* m_buttons[3] = {nullptr, nullptr, nullptr};
  bool m_buttonEnabled[3] = {true, true, true};
  MainWnd* m_cwindow = nullptr;
  // Became key and was reported so; only such a window reports resigning.
  bool m_key = false;
  KWindowController* m_delegate = nullptr;
  WindowOptions m_options;
  unsigned long m_styleMask = 0;
  unsigned long m_collectionBehavior = 0;
  Rect m_frame;
  // A frame asked of the window manager and not yet seen: older reports are
  // not taken for the window's frame meanwhile.
  bool m_framePending = false;
  unsigned m_frameWait = 0;
  Rect m_reported;
  bool m_reportedAny = false;
  int m_level = 0;
  double m_aspectW = 0, m_aspectH = 0;
  double m_minW = 0, m_minH = 0;
  double m_maxW = 0, m_maxH = 0;
  bool m_firstFrameSeen = false;
  bool m_buttonOverride[3] = {false, false, false};
  unsigned m_dirtySource = 0;
  KWindow* m_parent = nullptr;
  std::vector<void*> m_children;
};

// Desktop geometry: H is the primary monitor's height; desktop coordinates
// are root coordinates minus that monitor's origin.
struct PrimaryMonitor {
  int x = 0, y = 0, width = 0, height = 0;
};
PrimaryMonitor QueryPrimaryMonitor();
// The monitor a root-coordinate point is on, as whole and usable area in
// platform coordinates; the primary monitor without a display point.
void MonitorRects(const KWindow* window, Rect* frame, Rect* visible);
// The pointer in platform coordinates.
void MouseLocation(double& x, double& y);
// The application's native window under the pointer, or null.
KWindow* WindowUnderPointer();

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_K_WINDOW_H_

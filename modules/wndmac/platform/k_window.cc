/*
 * Wraps a GTK 3 toplevel on X11 as a window whose frame uses bottom-left coordinates with y
 * growing upward, and gives its content view an EGL surface. m_frame is the window's own record:
 * SetFrame writes it, pushes it to the toolkit and starts a wait, and OnConfigure accepts the
 * server's reports once they match or the wait runs out. Toolkit signals update state flags and
 * then tell the delegate. A locked registry of live windows lets raw pointers and queued messages
 * be checked before use. The glue functions at the end hand the GL record, pixel size and message
 * posting to the renderer.
 */
#include "modules/wndmac/platform/k_window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/platform/app_windows.h"
#include "modules/wndmac/platform/k_view.h"
#include "modules/wndmac/platform/main_context.h"
#include "modules/wndmac/platform/size_limits.h"
#include "modules/wndmac/window/main_wnd.h"
#include "modules/wndmac/window/window_controller.h"

namespace wndmac {
namespace {

// Guards both Registry() and g_nextSerial. The mutex is not recursive, so code holding it must not
// call IsWindow or All, nor anything that may create or delete a window.
std::mutex g_registryLock;
// The map is allocated on first use and not freed, so a window destroyed during static destruction
// still finds it. Callers hold g_registryLock around the lookup as well as the use.
std::map<const void*, uint64_t>& Registry() {
  static auto* live = new std::map<const void*, uint64_t>();
  return *live;
}
// Serials grow by one per window and are not reused, which tells a window from a later one that
// was allocated at the same address.
uint64_t g_nextSerial = 1;

// Set up on the first call and kept for the life of the process, a failure included: once this has
// given EGL_NO_DISPLAY, later windows get the same answer without another attempt.
EGLDisplay SharedEglDisplay() {
  static EGLDisplay display = [] {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return EGL_NO_DISPLAY;
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(gdk), nullptr);
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) {
      PlatformSystemLog("wndmac: no EGL display, windows draw nothing");
      return EGL_NO_DISPLAY;
    }
    return d;
  }();
  return display;
}

// Drops the fraction toward zero before converting: 10.9 gives 10 and -10.9 gives -10.
int ToInt(double v) { return SaturatedInt(std::trunc(v)); }

// Root coordinates of a platform point, as X takes them.
int RootX(const PrimaryMonitor& p, double x) {
  // The sum is made in 64 bits, so a coordinate near the end of the int range plus the monitor's
  // offset cannot overflow before it is clamped.
  return ClampedInt(static_cast<int64_t>(ToInt(x)) + p.x, kMinRootCoordinate, kMaxRootCoordinate);
}
// Platform y counts upward from the primary monitor's bottom edge, X's y downward from the root's
// top. With a 1080 high primary monitor at root y 0, a point at y 400 lands on 680. To place a
// window, pass its top edge, not its origin.
int RootY(const PrimaryMonitor& p, double y) {
  return ClampedInt(static_cast<int64_t>(p.height) - ToInt(y) + p.y, kMinRootCoordinate, kMaxRootCoordinate);
}

// The frame is the header bar and the content view, nothing more: no
// shadow or resize border around them.
void InstallWindowStyle() {
  // The provider is added to the whole screen, so adding it a second time for the next window
  // would only stack the same rules again.
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "window.vx-window, window.vx-window decoration {"
                                  " margin: 0; padding: 0; border-width: 0; box-shadow: none; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

// A message on its way through the main loop. The window pointer is a lookup key and must not be
// followed until DeliverPosted has found it in the registry with the same serial.
struct KWindow::Posted {
  const KWindow* window;
  uint64_t serial;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

// Gives the origin of the platform's coordinates. With no primary monitor named, the first monitor
// stands in; with no display or monitor, the default-constructed value is returned. The result is
// not cached, so conversions follow a change of monitor layout at once.
PrimaryMonitor QueryPrimaryMonitor() {
  PrimaryMonitor m;
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return m;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  m.x = r.x;
  m.y = r.y;
  m.width = r.width;
  m.height = r.height;
  return m;
}

// Picks the monitor the window is on, then the primary one, then the first. Both rectangles stay
// default-constructed when there is no display or no monitor, so callers must cope with an empty
// answer.
void MonitorRects(const KWindow* window, Rect* frame, Rect* visible) {
  *frame = Rect();
  *visible = Rect();
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (!display) return;
  PrimaryMonitor p = QueryPrimaryMonitor();
  GdkMonitor* monitor = nullptr;
  if (window && window->Gtk()) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->Gtk()));
    if (gdk) monitor = gdk_display_get_monitor_at_window(display, gdk);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle whole, work;
  gdk_monitor_get_geometry(monitor, &whole);
  gdk_monitor_get_workarea(monitor, &work);
  auto to_platform = [&p](const GdkRectangle& r) {
    Rect out;
    out.x = r.x - p.x;
    out.width = r.width;
    out.height = r.height;
    // The rectangle's y is its bottom edge, so the height comes off too. On a 1080 high primary
    // monitor at root y 0, a work area at y 30 and 1050 high gives 1080 - 30 - 1050 = 0: a panel
    // at the top leaves the bottom edge alone.
    out.y = p.height - (r.y - p.y) - r.height;
    return out;
  };
  *frame = to_platform(whole);
  *visible = to_platform(work);
}

// Converts the pointer's root position with the same flip as RootY, run backward: on a 1080 high
// primary monitor at root y 0, root y 680 becomes 400. Gives 0, 0 when there is no display.
void MouseLocation(double& x, double& y) {
  x = y = 0;
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (!display) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int rx = 0, ry = 0;
  gdk_device_get_position(pointer, nullptr, &rx, &ry);
  PrimaryMonitor p = QueryPrimaryMonitor();
  x = rx - p.x;
  y = p.height - (ry - p.y);
}

KWindow* WindowUnderPointer() {
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (!display) return nullptr;
  // Asks the server for the topmost window at the pointer; GDK names only
  // windows of this process, so another program's window gives none.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  if (!under) return nullptr;
  // The window found may be an inner one, such as the content view's native window, so the search
  // climbs to the toplevel before comparing it with the registered windows.
  GdkWindow* top = gdk_window_get_toplevel(under);
  for (KWindow* w : KWindow::All()) {
    if (w->Gtk() && gtk_widget_get_window(GTK_WIDGET(w->Gtk())) == top) return w;
  }
  return nullptr;
}

// Works without a started toolkit as well: no widgets are made then, m_window stays null, and the
// object merely keeps its frame. Methods that touch GTK therefore test m_window first.
KWindow::KWindow(const Rect& content, const WindowOptions& options)
    : m_glue{vesk::kWindowGlueVersion, sizeof(vesk::WindowGlue), GlueContext, GluePixelSize, GlueScale,
             GlueMinimised, GlueVisible, GluePost},
      m_options(options),
      m_styleMask(options.style_mask) {
  // The record carries a pointer to this window's own lock, so whoever receives the record through
  // the glue can take the same lock as the methods that create, clear and destroy the surface.
  m_gl.record.lock = &m_glLock;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    m_serial = g_nextSerial++;
    Registry()[this] = m_serial;
  }
  Rect fitted = content;
  FitSize(fitted.width, fitted.height, DisplaySizeLimit(0), "a content size");
  if (ToolkitStarted()) BuildWidgets(fitted);
  // Has to follow BuildWidgets, because the frame adds the height of the header bar, which must
  // exist to be measured. A content height of 600 under a 40 high header gives a frame 640 high.
  m_frame = FitFrame(FrameRectForContentRect(fitted));
  ApplyFrame(true);
}

// DestroyQuietly returns at once if the window was already destroyed by Close, and its own
// unlinking finds nothing left to do otherwise. Once the registry entry is gone, messages still
// queued for this window are dropped on delivery.
KWindow::~KWindow() {
  // While still registered: the parent tells a child window from a foreign
  // toolkit window by the registry.
  UnlinkFamily();
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    Registry().erase(this);
  }
  DestroyQuietly();
}

// Compares addresses without following the pointer, so it may be asked about a foreign object or a
// window already deleted. A yes says that some window lives at that address now, not that it is
// the one the caller once knew.
bool KWindow::IsWindow(const void* handle) {
  if (!handle) return false;
  std::lock_guard<std::mutex> lock(g_registryLock);
  return Registry().count(handle) != 0;
}

// Copies the pointers and lets go of the lock, so callers can call into the windows while looping.
// The order is by address, not by stacking, and the copy does not keep a window alive.
std::vector<KWindow*> KWindow::All() {
  std::lock_guard<std::mutex> lock(g_registryLock);
  std::vector<KWindow*> out;
  for (auto& entry : Registry()) out.push_back(static_cast<KWindow*>(const_cast<void*>(entry.first)));
  return out;
}

KWindow* KWindow::FromGtk(const void* gtk_window) {
  if (!gtk_window) return nullptr;
  for (KWindow* w : All()) {
    if (w->m_window == gtk_window) return w;
  }
  return nullptr;
}

GtkWindow* KWindow::Gtk() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }

// Passes the owner on to the toolkit window and the input view, then recomputes the focus hint,
// which depends on the owner's enabled state. A null owner detaches them, and the window may then
// become key again.
void KWindow::SetCWindow(MainWnd* wnd) {
  m_cwindow = wnd;
  if (m_window) SetWindowObject(m_window, wnd);
  if (m_input) m_input->SetOwner(wnd);
  UpdateKeyAbility();
}

// Builds a toplevel holding a vertical box: a menu bar goes in at the top, and the GL view or a
// caller's widget fills the rest. The header bar is the toplevel's title bar and lies outside the
// box.
void KWindow::BuildWidgets(const Rect& content) {
  InstallWindowStyle();
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Our own reference besides the toolkit's, so that m_window stays a valid object until
  // DestroyWidgets gives it back.
  g_object_ref_sink(m_window);
  gtk_style_context_add_class(gtk_widget_get_style_context(m_window), "vx-window");
  if (!m_options.opaque) {
    // The visual has to be set before the window is realized. SetupContext later looks for an EGL
    // configuration with the same visual, so this choice also decides whether the surface can
    // carry alpha. Without an RGBA visual the default one stays.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window));
    if (rgba) gtk_widget_set_visual(m_window, rgba);
  }
  m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(m_window), m_box);
  if (m_options.gl_content) {
    m_view = gtk_drawing_area_new();
    gtk_widget_set_app_paintable(m_view, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The view's X window belongs to EGL; the toolkit must not paint over it.
    gtk_widget_set_double_buffered(m_view, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_set_size_request(m_view, 1, 1);
    gtk_box_pack_end(GTK_BOX(m_box), m_view, TRUE, TRUE, 0);
    m_input = KView::Attach(m_view, m_window);
  }
  gtk_widget_show(m_box);
  ApplyDecorations();
  gtk_window_set_default_size(GTK_WINDOW(m_window), std::max(1, ToInt(content.width)),
                              std::max(1, ToInt(content.height)));
  // Every handler gets this window as its data, which is what lets DestroyWidgets disconnect them
  // in one call by that pointer.
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  if (m_view) {
    g_signal_connect(m_view, "realize", G_CALLBACK(OnViewRealize), this);
    g_signal_connect(m_view, "unrealize", G_CALLBACK(OnViewUnrealize), this);
    g_signal_connect(m_view, "size-allocate", G_CALLBACK(OnViewAllocate), this);
    g_signal_connect(m_view, "draw", G_CALLBACK(OnViewDraw), this);
    gtk_widget_show(m_view);
  }
  if (m_options.panel) {
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
    gtk_window_set_focus_on_map(win, FALSE);
    gtk_window_stick(win);
  }
  // Creates the X window before the first show, so that code asking for the GdkWindow, such as the
  // monitor lookup and the stacking by level, has one for a hidden window too.
  gtk_widget_realize(m_window);
}

// Swaps the widget that fills the box; null just takes the old one out. Does nothing for a window
// with a GL view. The box drops its reference on removal, so a caller who wants the old widget
// afterwards must hold one of its own.
void KWindow::SetContentWidget(GtkWidget* widget) {
  if (!m_box || m_view || widget == m_content) return;
  if (m_content) gtk_container_remove(GTK_CONTAINER(m_box), m_content);
  m_content = widget;
  if (widget) {
    gtk_box_pack_end(GTK_BOX(m_box), widget, TRUE, TRUE, 0);
    gtk_widget_show(widget);
  }
}

// Brings the header bar, its buttons and the size hints in line with m_styleMask. It can run any
// number of times: the header is built or removed only when the titled state changes, and the
// button states are set again on each run.
void KWindow::ApplyDecorations() {
  if (!m_window) return;
  GtkWindow* win = GTK_WINDOW(m_window);
  bool titled = (m_styleMask & kStyleTitled) && !(m_styleMask & kStyleFullScreen);
  const struct {
    TitleButton button;
    unsigned long bit;
    const char* icon;
    const char* style;
  } kButtons[] = {{kCloseButton, kStyleClosable, "window-close-symbolic", "close"},
                  {kZoomButton, kStyleResizable, "window-maximize-symbolic", "maximize"},
                  {kMiniaturizeButton, kStyleMiniaturizable, "window-minimize-symbolic", "minimize"}};
  // Removing the title bar lets go of its buttons too, so the widget pointers are cleared with it.
  // The loop further down then sets m_buttons to null as well.
  if (m_header && !titled) {
    gtk_window_set_titlebar(win, nullptr);
    m_header = nullptr;
    for (GtkWidget*& b : m_buttonWidgets) b = nullptr;
  }
  if (titled && !m_header) {
    // Our own buttons, so that each may report its click instead of acting.
    // All three are made once; the style mask shows or hides them, since a
    // new title bar on a realized window would make a new X window.
    m_header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_header), FALSE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), gtk_window_get_title(win));
    for (const auto& b : kButtons) {
      GtkWidget* button = gtk_button_new_from_icon_name(b.icon, GTK_ICON_SIZE_MENU);
      gtk_widget_set_can_focus(button, FALSE);
      GtkStyleContext* style = gtk_widget_get_style_context(button);
      gtk_style_context_add_class(style, "titlebutton");
      gtk_style_context_add_class(style, b.style);
      // Stored one higher than the enum value, and OnTitleButton takes the one off again: a stored
      // zero would be a null pointer, which GObject treats as no data at all.
      g_object_set_data(G_OBJECT(button), kTitleButtonKey, GINT_TO_POINTER(b.button + 1));
      g_signal_connect(button, "clicked", G_CALLBACK(OnTitleButton), this);
      gtk_header_bar_pack_end(GTK_HEADER_BAR(m_header), button);
      m_buttonWidgets[b.button] = button;
    }
    gtk_widget_show(m_header);
    gtk_window_set_titlebar(win, m_header);
  }
  for (const auto& b : kButtons) {
    GtkWidget* button = m_buttonWidgets[b.button];
    // m_buttonWidgets keeps the button while it is hidden, m_buttons names it only while shown, so
    // the enabled-state methods treat a hidden button as absent. m_buttonEnabled outlives the
    // widgets and is applied again to a rebuilt header.
    bool shown = button && (m_styleMask & b.bit);
    if (button) {
      gtk_widget_set_visible(button, shown);
      gtk_widget_set_sensitive(button, m_buttonEnabled[b.button]);
    }
    m_buttons[b.button] = shown ? button : nullptr;
  }
  gtk_window_set_decorated(win, titled);
  gtk_window_set_deletable(win, (m_styleMask & kStyleClosable) != 0);
  ApplyGeometryHints();
}

// An overridden button only reports its name to the owner; the others act. Closing may destroy the
// window's widgets and tell the delegate, so nothing touches self after the switch.
void KWindow::OnTitleButton(GtkWidget* button, KWindow* self) {
  auto which = static_cast<TitleButton>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kTitleButtonKey)) - 1);
  static const char* const kNames[] = {"close", "mini", "zoom"};
  if (self->m_buttonOverride[which]) {
    if (self->m_cwindow) self->m_cwindow->OnSystemButtonClicked(kNames[which]);
    return;
  }
  switch (which) {
    case kCloseButton: self->PerformClose(); break;
    case kMiniaturizeButton: self->Miniaturize(); break;
    case kZoomButton:
      if (self->m_cwindow) self->m_cwindow->MaximizeScreen(true, false);
      break;
  }
}

// The polite way to close: the delegate may refuse. Without a delegate the window closes unasked,
// and Close itself does not put the question.
void KWindow::PerformClose() {
  if (!m_delegate || m_delegate->WindowShouldClose(this)) Close();
}

// Asks for the natural height instead of the allocated one, so the answer is usable before the
// window has been laid out or shown.
int KWindow::HeaderHeight() const {
  // The toolkit hides the header bar in full screen.
  if (!m_header || InFullScreen()) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(m_header, nullptr, &natural);
  return natural;
}

int KWindow::MenuBarHeight() const {
  if (!m_menuBar || !gtk_widget_get_visible(m_menuBar)) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(m_menuBar, nullptr, &natural);
  return natural;
}

int KWindow::ChromeHeight() const { return HeaderHeight() + MenuBarHeight(); }

// Header and menu bar sit at the top and y is the bottom edge, so only the height changes. A frame
// at y 100 and 640 high under 40 of chrome has its content at y 100, 600 high. A frame lower than
// its chrome gives a height of 0, not a negative one.
Rect KWindow::ContentRectForFrameRect(const Rect& frame) const {
  Rect c = frame;
  c.height = std::max(0.0, frame.height - ChromeHeight());
  return c;
}

// Undoes ContentRectForFrameRect except where that one cut to zero: a frame 30 high under 40 of
// chrome comes back 40 high.
Rect KWindow::FrameRectForContentRect(const Rect& content) const {
  Rect f = content;
  f.height = content.height + ChromeHeight();
  return f;
}

// Returns false and leaves *enabled untouched for a value out of range or a button that is not
// shown.
bool KWindow::TitleButtonEnabled(TitleButton button, bool* enabled) const {
  if (button < kCloseButton || button > kZoomButton || !m_buttons[button]) return false;
  *enabled = m_buttonEnabled[button];
  return true;
}

// A request for a hidden button is dropped, not remembered for when the button appears.
void KWindow::SetTitleButtonEnabled(TitleButton button, bool enabled) {
  if (button < kCloseButton || button > kZoomButton || !m_buttons[button]) return;
  m_buttonEnabled[button] = enabled;
  gtk_widget_set_sensitive(m_buttons[button], enabled);
}

// The hint stays until OnFocusIn clears it.
void KWindow::RequestAttention() {
  if (m_window) gtk_window_set_urgency_hint(GTK_WINDOW(m_window), TRUE);
}

bool KWindow::WantsAttention() const { return m_window && gtk_window_get_urgency_hint(GTK_WINDOW(m_window)); }

void KWindow::SetMenuBar(GtkWidget* bar) {
  if (!m_box || bar == m_menuBar) return;
  // Measured before the bar is swapped, because the chrome height counts the menu bar. Taken
  // afterwards, the old frame would be split with the new bar's height and the content would
  // change size.
  Rect content = ContentRectForFrameRect(m_frame);
  if (m_menuBar) gtk_container_remove(GTK_CONTAINER(m_box), m_menuBar);
  m_menuBar = bar;
  if (bar) {
    gtk_box_pack_start(GTK_BOX(m_box), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
  }
  // Keeps the top edge and the content's size.
  Rect f = FrameRectForContentRect(content);
  // Example: a frame 640 high gains a 25 high menu bar and becomes 665 high, so its y drops by 25
  // and the top edge stays put.
  f.y = m_frame.y + m_frame.height - f.height;
  ApplyGeometryHints();
  SetFrame(f, true);
}

// Turns the stored limits into window manager hints. The minimum and maximum are kept as content
// sizes, so the chrome is added: a minimum content height of 300 under 40 of chrome asks for 340.
// It must run again when the style, the chrome or a limit changes.
void KWindow::ApplyGeometryHints() {
  if (!m_window) return;
  GdkGeometry g{};
  int mask = 0;
  const double header = ChromeHeight();
  // Every hint stays within what the display and the surface take.
  const SizeLimit limit = Limit();
  auto width = [&limit](double v) { return std::max(1, ToInt(std::min(v, limit.width))); };
  auto height = [&limit](double v) { return std::max(1, ToInt(std::min(v, limit.height))); };
  // A fixed size is pinned to the current m_frame, so ApplyFrame has to refresh the hints before
  // it asks for another size. In full screen the pin is left out, or the window could not grow to
  // the monitor.
  if (!(m_styleMask & kStyleResizable) && !(m_styleMask & kStyleFullScreen)) {
    g.min_width = g.max_width = width(m_frame.width);
    g.min_height = g.max_height = height(m_frame.height);
    mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    if (m_minW > 0 || m_minH > 0) {
      g.min_width = width(m_minW);
      g.min_height = height(m_minH + header);
      mask |= GDK_HINT_MIN_SIZE;
    }
    // The caller's maximum counts when both sides are set and at least one is below the limit.
    // With a limit of 8000 by 8000, a maximum of 1200 by 10000 becomes 1200 by 8000, while 10000
    // by 10000 is treated as no maximum.
    if (m_maxW > 0 && m_maxH > 0 && (m_maxW < limit.width || m_maxH + header < limit.height)) {
      g.max_width = width(m_maxW);
      g.max_height = height(m_maxH + header);
      mask |= GDK_HINT_MAX_SIZE;
    } else if (mask & GDK_HINT_MIN_SIZE || (m_aspectW > 0 && m_aspectH > 0)) {
      // A minimum or a ratio may push the window manager's size past the limit.
      g.max_width = width(limit.width);
      g.max_height = height(limit.height);
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (m_aspectW > 0 && m_aspectH > 0) {
      g.min_aspect = g.max_aspect = m_aspectW / m_aspectH;
      mask |= GDK_HINT_ASPECT;
    }
  }
  // A fixed size is a hint of equal minimum and maximum: the toolkit's own
  // fixed windows would not take sizes from us either.
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &g, static_cast<GdkWindowHints>(mask));
}

// Replaces the whole mask, the full-screen bit included, so a caller who changes one style must
// carry the other bits over. The frame keeps its size: when a header appears or goes, the content
// takes the difference.
void KWindow::SetStyleMask(unsigned long mask) {
  m_styleMask = mask;
  ApplyDecorations();
}

void KWindow::SetTitle(const std::string& title) {
  if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
  // The header bar keeps a title of its own, so it is set beside the window's. ApplyDecorations
  // copies the window's title when it builds a new bar.
  if (m_header) gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), title.c_str());
}

std::string KWindow::Title() const {
  const char* t = m_window ? gtk_window_get_title(GTK_WINDOW(m_window)) : nullptr;
  return t ? t : "";
}

void KWindow::SetContentAspectRatio(double w, double h) {
  m_aspectW = w;
  m_aspectH = h;
  if (w > 0 && h > 0) {
    // No steeper than the narrowest window at the largest height, nor
    // flatter than the lowest one at the largest width.
    const SizeLimit limit = Limit();
    int narrowest = 1, lowest = 1;
    if (m_window) {
      gtk_widget_get_preferred_width(m_window, &narrowest, nullptr);
      gtk_widget_get_preferred_height(m_window, &lowest, nullptr);
    }
    double ratio = w / h;
    // Example: a narrowest width of 200 and a limit 8000 high give a lowest ratio of 0.025, so 1
    // to 100 is raised to that. A lowest height of 40 and a limit 8000 wide give a highest ratio
    // of 200. Zero or negative sides skip this and switch the ratio off.
    double fitted = std::min(std::max(ratio, std::max(1, narrowest) / limit.height), limit.width / std::max(1, lowest));
    if (fitted != ratio) {
      PlatformSystemLogf("wndmac: an aspect ratio of %g is more than the display takes; cut to %g", ratio, fitted);
      m_aspectW = fitted;
      m_aspectH = 1.0;
    }
  }
  ApplyGeometryHints();
}

void KWindow::SetContentMinSize(double w, double h) {
  const SizeLimit limit = Limit();
  // The chrome is taken off the limit because ApplyGeometryHints adds it back: with a limit of
  // 8000 and 40 of chrome the content minimum may reach 7960, and the hint comes to 8000 at most.
  FitSize(w, h, SizeLimit{limit.width, std::max(1.0, limit.height - ChromeHeight())}, "a minimum content size", true);
  m_minW = w;
  m_minH = h;
  ApplyGeometryHints();
}

void KWindow::SetContentMaxSize(double w, double h) {
  // Beyond the limit means no limit of the caller's own: the hints cut it.
  m_maxW = std::isnan(w) ? 0 : w;
  m_maxH = std::isnan(h) ? 0 : h;
  ApplyGeometryHints();
}

SizeLimit KWindow::Limit() const { return DisplaySizeLimit(m_glMaxSize); }

// The size is fitted first, since the position of the top edge is worked out from the height.
Rect KWindow::FitFrame(Rect f) const {
  FitSize(f.width, f.height, Limit(), "a window size");
  // Kept where X can place it: both corners on the X server's 16-bit range.
  PrimaryMonitor p = QueryPrimaryMonitor();
  if (std::isnan(f.x)) f.x = 0;
  if (std::isnan(f.y)) f.y = 0;
  f.x = std::min(std::max(f.x, static_cast<double>(kMinRootCoordinate) - p.x),
                 static_cast<double>(kMaxRootCoordinate) - p.x);
  // The top edge is turned into a root coordinate, clamped, and turned back. On a 1080 high
  // monitor at root y 0, a frame at y 100 and 300 high has its top at 680, which is in range, and
  // 1080 - 680 - 300 gives 100 again.
  double top = std::min(std::max(p.height + p.y - (f.y + f.height), static_cast<double>(kMinRootCoordinate)),
                        static_cast<double>(kMaxRootCoordinate));
  f.y = p.height + p.y - top - f.height;
  return f;
}

void KWindow::ApplyFrame(bool resize) {
  if (!m_window) return;
  PrimaryMonitor p = QueryPrimaryMonitor();
  int x = RootX(p, m_frame.x);
  int y = RootY(p, m_frame.y + m_frame.height);
  // X11 refuses an empty window.
  int w = std::max(1, ToInt(m_frame.width));
  int h = std::max(1, ToInt(m_frame.height));
  // A fixed window's hints still pin the previous size, and the resize below would be held to it
  // if they were not renewed from the new m_frame first.
  if (!(m_styleMask & kStyleResizable)) ApplyGeometryHints();
  gtk_window_move(GTK_WINDOW(m_window), x, y);
  if (resize) {
    // The toolkit's size excludes the header bar.
    gtk_window_resize(GTK_WINDOW(m_window), w, std::max(1, h - HeaderHeight()));
  }
}

// Records the frame before the toolkit or the window manager has acted on it, so later reads see
// the requested frame at once. Sizes and positions are cut to whole pixels, which OnConfigure
// relies on when it compares a report with the request.
void KWindow::SetFrame(const Rect& frame, bool) {
  Rect old = m_frame;
  Rect f = frame;
  f.width = std::max(1.0, std::trunc(f.width));
  f.height = std::max(1.0, std::trunc(f.height));
  f.x = std::trunc(f.x);
  f.y = std::trunc(f.y);
  f = FitFrame(f);
  m_frame = f;
  // Started before the request goes out, so that reports of the window's earlier place are not
  // taken for the new frame.
  if (m_window) BeginFrameWait();
  bool resized = old.width != f.width || old.height != f.height;
  // A move is judged by the top-left corner. A window that grows by 100 with its top fixed has its
  // y fall by 100: the delegate hears of a resize but not of a move, while children follow the
  // origin down by 100.
  bool moved = old.x != f.x || old.y + old.height != f.y + f.height;
  ApplyFrame(resized);
  if (old.x != f.x || old.y != f.y) MoveChildren(f.x - old.x, f.y - old.y);
  // m_delegate is read again for the second notice, because the first may have closed the window,
  // which clears it.
  if (resized && m_delegate) m_delegate->WindowDidResize(this);
  if (moved && m_delegate) m_delegate->WindowDidMove(this);
}

void KWindow::SetFrameTopLeftPoint(double x, double top) {
  Rect f = m_frame;
  f.x = x;
  f.y = top - f.height;
  SetFrame(f, true);
}

void KWindow::SetFrameOrigin(double x, double y) {
  Rect f = m_frame;
  f.x = x;
  f.y = y;
  SetFrame(f, true);
}

// The difference between frame and content height is the chrome, and it is carried over: content
// 600 high in a 640 high frame, set to 500, gives a frame of 540.
void KWindow::SetContentSize(double width, double height) {
  Rect content = ContentRectForFrameRect(m_frame);
  Rect f = m_frame;
  f.width = width;
  f.height = height + (m_frame.height - content.height);
  // The top edge stays.
  f.y = m_frame.y + m_frame.height - f.height;
  SetFrame(f, true);
}

// Base coordinates start at the frame's bottom-left corner. As the chrome is at the top, that is
// the content's bottom-left corner too.
void KWindow::ConvertBaseToScreen(double& x, double& y) const {
  x += m_frame.x;
  y += m_frame.y;
}

void KWindow::ConvertScreenToBase(double& x, double& y) const {
  x -= m_frame.x;
  y -= m_frame.y;
}

void KWindow::MouseLocationOutsideOfEventStream(double& x, double& y) const {
  MouseLocation(x, y);
  ConvertScreenToBase(x, y);
}

// The toolkit still counts an iconified window as visible, so the flag kept by OnWindowState is
// needed as well.
bool KWindow::IsVisible() const { return m_window && gtk_widget_get_visible(m_window) && !m_minimised; }

void KWindow::OrderFront() {
  if (!m_window) return;
  gtk_widget_show(m_window);
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) gdk_window_raise(gdk);
  // Kept beside the toolkit's own state for GlueVisible, which reads it without a GTK call.
  m_visible = true;
}

void KWindow::MakeKeyAndOrderFront() {
  if (!m_window) return;
  if (m_options.panel || !CanBecomeKeyWindow()) {
    // A panel never takes the focus from the active window by showing.
    OrderFront();
    return;
  }
  gtk_window_present(GTK_WINDOW(m_window));
  m_visible = true;
}

// Merely asks for the focus. m_key changes in OnFocusIn when the focus really arrives, so
// IsKeyWindow may still answer false right after this.
void KWindow::MakeKeyWindow() {
  if (!m_window || !gtk_widget_get_visible(m_window) || !CanBecomeKeyWindow()) return;
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) gdk_window_focus(gdk, GDK_CURRENT_TIME);
}

void KWindow::OrderOut() {
  if (!m_window) return;
  gtk_widget_hide(m_window);
  m_visible = false;
}

bool KWindow::IsKeyWindow() const { return m_key && m_window && gtk_window_is_active(GTK_WINDOW(m_window)); }

// A window with no owner may become key; one with an owner may only while the owner is enabled.
bool KWindow::CanBecomeKeyWindow() const { return !m_cwindow || m_cwindow->IsEnabled(); }

// Takes the owner's enabled state as it is at the moment of the call, so it must be called again
// after that state changes.
void KWindow::UpdateKeyAbility() {
  // The input hint keeps the window manager's focus away; the toolkit then
  // also refuses the manager's offers of the focus.
  if (m_window) gtk_window_set_accept_focus(GTK_WINDOW(m_window), CanBecomeKeyWindow());
}

void KWindow::SetLevel(int level) {
  m_level = level;
  if (!m_window) return;
  gtk_window_set_keep_above(GTK_WINDOW(m_window), level > 0);
  if (level <= 0) return;
  // Windows kept above stack by their level among themselves.
  std::vector<KWindow*> above;
  for (KWindow* w : All()) {
    // Raising needs a GdkWindow, which a window that is not realized does not have.
    if (w->m_window && w->m_level > 0 && gtk_widget_get_realized(w->m_window)) above.push_back(w);
  }
  // Raising goes from the lowest level to the highest, so the last one raised ends on top: levels
  // 3, 1 and 2 are raised as 1, 2, 3. Equal levels keep the order All gave them.
  std::stable_sort(above.begin(), above.end(), [](KWindow* a, KWindow* b) { return a->m_level < b->m_level; });
  for (KWindow* w : above) gdk_window_raise(gtk_widget_get_window(w->m_window));
}

void KWindow::Miniaturize() {
  if (m_window) gtk_window_iconify(GTK_WINDOW(m_window));
}

void KWindow::Deminiaturize() {
  if (m_window) gtk_window_deiconify(GTK_WINDOW(m_window));
}

// Only sends the request. The full-screen bit in m_styleMask changes when the window manager
// reports the new state to OnWindowState.
void KWindow::ToggleFullScreen() {
  if (!m_window) return;
  if (InFullScreen()) {
    gtk_window_unfullscreen(GTK_WINDOW(m_window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(m_window));
  }
}

// Takes either a KWindow or a plain GtkWindow. The registry is asked first because the GTK type
// check reads the object's memory and a KWindow is not a GObject. Null, the window itself and a
// child already listed are ignored.
void KWindow::AddChildWindow(void* child) {
  if (!child || child == this || HasChild(child)) return;
  KWindow* k = IsWindow(child) ? static_cast<KWindow*>(child) : nullptr;
  GtkWindow* gtk = k ? k->Gtk() : (GTK_IS_WINDOW(child) ? GTK_WINDOW(child) : nullptr);
  if (!k && !gtk) return;
  if (k) {
    // A window has one parent at a time, so the old link is cut on both sides before the new one
    // is made.
    if (k->m_parent) k->m_parent->RemoveChildWindow(k);
    k->m_parent = this;
  } else {
    // A foreign window cannot tell us when it goes, so a reference is held until
    // RemoveChildWindow. A KWindow child is not owned; it unlinks itself when it is destroyed.
    g_object_ref(gtk);
  }
  m_children.push_back(child);
  if (gtk && m_window) gtk_window_set_transient_for(gtk, GTK_WINDOW(m_window));
}

void KWindow::RemoveChildWindow(void* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) return;
  m_children.erase(it);
  // A KWindow must still be registered at this point, or it would be handled as a GtkWindow and
  // lose a reference it never had.
  KWindow* k = IsWindow(child) ? static_cast<KWindow*>(child) : nullptr;
  if (k) {
    k->m_parent = nullptr;
    if (k->Gtk()) gtk_window_set_transient_for(k->Gtk(), nullptr);
  } else {
    gtk_window_set_transient_for(GTK_WINDOW(child), nullptr);
    g_object_unref(child);
  }
}

bool KWindow::HasChild(const void* child) const {
  return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

void KWindow::MoveChildren(double dx, double dy) {
  // Loops over a copy, because moving a child tells its delegate, which may add or remove
  // children. Each KWindow is looked up again just before use, as an earlier step may have deleted
  // it. A child's SetFrame moves its own children in turn.
  for (void* child : std::vector<void*>(m_children)) {
    if (IsWindow(child)) {
      KWindow* k = static_cast<KWindow*>(child);
      k->SetFrameOrigin(k->m_frame.x + dx, k->m_frame.y + dy);
    } else if (GTK_IS_WINDOW(child)) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(child), &x, &y);
      // Root y grows downward, so the vertical change is subtracted: a parent going up by 10 takes
      // a child from root y 200 to 190.
      gtk_window_move(GTK_WINDOW(child), x + ToInt(dx), y - ToInt(dy));
    }
  }
}

void KWindow::UnlinkFamily() {
  if (m_parent) m_parent->RemoveChildWindow(this);
  while (!m_children.empty()) RemoveChildWindow(m_children.back());
}

// Replaces a call that is still waiting, so several requests in a row lead to one WindowWillDirty
// from the main loop. A closed window schedules nothing.
void KWindow::ScheduleDirty() {
  CancelDirty();
  if (!m_closed) m_dirtySource = g_timeout_add(0, OnDirty, this);
}

void KWindow::CancelDirty() {
  if (m_dirtySource) g_source_remove(m_dirtySource);
  m_dirtySource = 0;
}

int KWindow::OnDirty(void* data) {
  auto* self = static_cast<KWindow*>(data);
  // Cleared before the delegate is called: this source ends with the return value, so CancelDirty
  // must not remove it by its id, and the delegate may schedule a new one meanwhile.
  self->m_dirtySource = 0;
  if (self->m_delegate) self->m_delegate->WindowWillDirty(self);
  return G_SOURCE_REMOVE;
}

// Tells the delegate, then hides the window if it still has an owner and destroys it otherwise.
// The owner is tested after the notice, so a delegate that detaches it gets a real destruction. A
// window that was merely hidden is not marked closed and can be shown and closed again.
void KWindow::Close() {
  if (m_closed) return;
  if (m_delegate) m_delegate->WindowWillClose(this);
  if (m_cwindow) {
    // The window object kept its links: hide only, so they stay valid.
    OrderOut();
    return;
  }
  DestroyQuietly();
}

void KWindow::DestroyQuietly() {
  if (m_closed) return;
  // Set first, so a call that comes back into Close or DestroyQuietly during the steps below
  // returns at once. The timers go next because they hold this pointer, and the owner and delegate
  // are cleared before the widgets so that they hear nothing of the teardown.
  m_closed = true;
  CancelDirty();
  EndFrameWait();
  UnlinkFamily();
  m_cwindow = nullptr;
  m_delegate = nullptr;
  DestroyWidgets();
}

void KWindow::DestroyWidgets() {
  if (!m_window) return;
  g_signal_handlers_disconnect_by_data(m_window, this);
  // The context goes with the view's X window.
  TeardownContext();
  // Disconnected before the destruction, so the view's unrealize does not call back into a window
  // that is being taken apart.
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  if (m_input) m_input->Detach();
  m_input = nullptr;
  // Destroying a container destroys its children, so a caller's widget is taken out first. For a
  // GL window this does nothing, and the view goes with the toplevel.
  SetContentWidget(nullptr);
  SetWindowObject(m_window, nullptr);
  gtk_widget_destroy(m_window);
  g_object_unref(m_window);
  // Sends the destroy request to the X server now, without waiting for the main loop to flush it.
  gdk_display_flush(gdk_display_get_default());
  m_window = m_header = m_view = m_box = m_menuBar = nullptr;
  for (GtkWidget*& b : m_buttons) b = nullptr;
  for (GtkWidget*& b : m_buttonWidgets) b = nullptr;
  m_visible = false;
}

// --- OpenGL content view ---

void KWindow::SetupContext() {
  // Runs when the view is realized. Any failure leaves m_glReady false: GlueContext then gives
  // null and OnViewDraw does nothing, but the window itself goes on working.
  EGLDisplay display = SharedEglDisplay();
  GdkWindow* gdk = gtk_widget_get_window(m_view);
  // EGL draws into an X window, so the view must have a native one of its own and not share its
  // parent's.
  if (display == EGL_NO_DISPLAY || !gdk || !gdk_window_ensure_native(gdk)) return;
  // EGL's default API is OpenGL ES; without this, eglCreateContext would not make a desktop OpenGL
  // context.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                          EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
  EGLint count = 0;
  // The first call only counts the configurations and the second fetches them. The vector has at
  // least one element, so data() is usable even for a count of zero.
  eglChooseConfig(display, attrs, nullptr, 0, &count);
  std::vector<EGLConfig> configs(std::max(count, 1));
  if (!count || !eglChooseConfig(display, attrs, configs.data(), count, &count) || !count) {
    PlatformSystemLog("wndmac: no EGL configuration for a window");
    return;
  }
  // The surface must match the X window's visual: RGBA for a window that is
  // not opaque.
  VisualID visual = XVisualIDFromVisual(gdk_x11_visual_get_xvisual(gdk_window_get_visual(gdk)));
  EGLConfig chosen = nullptr;
  for (EGLConfig c : configs) {
    EGLint id = 0, alpha = 0;
    eglGetConfigAttrib(display, c, EGL_NATIVE_VISUAL_ID, &id);
    eglGetConfigAttrib(display, c, EGL_ALPHA_SIZE, &alpha);
    // Among the configurations with the window's visual, the first is taken and then replaced by a
    // later one with 8 bits of alpha, so the last such match wins. Without any match the first
    // configuration is tried, and a failing surface is handled below.
    if (static_cast<VisualID>(id) == visual && (!chosen || alpha == 8)) chosen = c;
  }
  if (!chosen) chosen = configs[0];
  EGLSurface surface = eglCreateWindowSurface(display, chosen, GDK_WINDOW_XID(gdk), nullptr);
  EGLContext context = surface != EGL_NO_SURFACE ? eglCreateContext(display, chosen, EGL_NO_CONTEXT, nullptr)
                                                 : EGL_NO_CONTEXT;
  if (context == EGL_NO_CONTEXT) {
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    PlatformSystemLog("wndmac: cannot make the window's OpenGL context");
    return;
  }
  // The record is filled under the lock and m_glReady is set last, so code that takes the lock
  // sees either no context or a complete record.
  KAutoLock lock(&m_glLock);
  m_glMaxSize = SurfaceMaxSize(display, surface, context);
  m_gl.record.display = display;
  m_gl.record.config = chosen;
  m_gl.record.context = context;
  m_gl.record.surface = surface;
  m_glReady = true;
}

// The largest texture and renderbuffer side of |context|, 0 when unknown.
int KWindow::SurfaceMaxSize(void* display, void* surface, void* context) {
  constexpr GLenum kMaxRenderbufferSize = 0x84E8;
  // The limits can be read only with the context current, so the thread's present binding is saved
  // and put back. A caller in the middle of its own GL work keeps its context.
  EGLDisplay before_display = eglGetCurrentDisplay();
  EGLContext before_context = eglGetCurrentContext();
  EGLSurface before_draw = eglGetCurrentSurface(EGL_DRAW), before_read = eglGetCurrentSurface(EGL_READ);
  if (!eglMakeCurrent(display, surface, surface, context)) return 0;
  GLint texture = 0, renderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(kMaxRenderbufferSize, &renderbuffer);
  // Clears the errors these queries may have raised, such as for a name the driver does not know,
  // which leaves its value at 0.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (before_context != EGL_NO_CONTEXT) {
    eglMakeCurrent(before_display, before_draw, before_read, before_context);
  } else {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (texture <= 0) return renderbuffer > 0 ? renderbuffer : 0;
  // A drawing target needs both, so the smaller counts: a texture side of 16384 with a
  // renderbuffer side of 8192 gives 8192. When one is unknown the other is used alone.
  return renderbuffer > 0 ? std::min(texture, renderbuffer) : texture;
}

// Reached both from the view's unrealize and from DestroyWidgets; m_glReady makes the second call
// harmless. The lock is shared with OnViewDraw, so the surface is not destroyed in the middle of a
// clear.
void KWindow::TeardownContext() {
  KAutoLock lock(&m_glLock);
  if (!m_glReady) return;
  m_glReady = false;
  eglDestroySurface(m_gl.record.display, m_gl.record.surface);
  eglDestroyContext(m_gl.record.display, m_gl.record.context);
  m_gl.record.context = m_gl.record.surface = nullptr;
}

void KWindow::OnViewRealize(GtkWidget*, KWindow* self) { self->SetupContext(); }

void KWindow::OnViewUnrealize(GtkWidget*, KWindow* self) { self->TeardownContext(); }

// The toolkit allocates in logical units and GL needs device pixels: a view of 800 by 600 at scale
// 2 is 1600 by 1200 pixels. The glue functions report these stored values.
void KWindow::OnViewAllocate(GtkWidget* widget, void* allocation, KWindow* self) {
  auto* a = static_cast<GtkAllocation*>(allocation);
  int scale = gtk_widget_get_scale_factor(widget);
  self->m_scale = scale;
  self->m_pixelWidth = a->width * scale;
  self->m_pixelHeight = a->height * scale;
}

int KWindow::OnViewDraw(GtkWidget*, void*, KWindow* self) {
  // Once m_firstFrameSeen is set, the toolkit's draw leaves the surface alone, so the background
  // does not paint over rendered content. TRUE also keeps further draw handlers from running.
  if (self->m_firstFrameSeen) return TRUE;
  KAutoLock lock(&self->m_glLock);
  if (!self->m_glReady) return TRUE;
  EGLDisplay d = self->m_gl.record.display;
  if (!eglMakeCurrent(d, self->m_gl.record.surface, self->m_gl.record.surface, self->m_gl.record.context)) return TRUE;
  const float* bg = self->m_options.background;
  glViewport(0, 0, self->m_pixelWidth, self->m_pixelHeight);
  // A window that is not opaque is cleared with zero alpha, so it starts out transparent.
  glClearColor(bg[0], bg[1], bg[2], self->m_options.opaque ? 1.0f : 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  eglSwapBuffers(d, self->m_gl.record.surface);
  // A context can be current on one thread at a time, so it is released for whichever thread draws
  // next.
  eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return TRUE;
}

// --- toplevel notifications ---

int KWindow::OnDelete(GtkWidget*, void*, KWindow* self) {
  // TRUE stops the toolkit from destroying the window itself, which would leave our pointers
  // behind. Without a delegate the request is ignored, although PerformClose called directly would
  // close the window.
  if (self->m_delegate) self->PerformClose();
  return TRUE;
}

// Builds a platform frame from the server's position of the window's top-left corner and the given
// size, with the same flip of the y axis as MonitorRects.
Rect KWindow::ServerFrame(GdkWindow* gdk, int width, int height) {
  GdkRectangle r{0, 0, width, height};
  gdk_window_get_origin(gdk, &r.x, &r.y);
  PrimaryMonitor p = QueryPrimaryMonitor();
  Rect f;
  f.x = r.x - p.x;
  f.width = r.width;
  f.height = r.height;
  f.y = p.height - (r.y - p.y) - r.height;
  return f;
}

int KWindow::OnConfigure(GtkWidget* widget, void* event, KWindow* self) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return FALSE;
  // The event's position may be relative to the window manager's parent;
  // the server's answer is in root coordinates, and the window manager adds
  // no frame of its own to ours.
  auto* e = static_cast<GdkEventConfigure*>(event);
  Rect f = ServerFrame(gdk, e->width, e->height);
  self->m_reported = f;
  // Noted even when the report is dropped below, because OnFrameWaitOver acts only if the server
  // has reported at least once.
  self->m_reportedAny = true;
  if (self->m_framePending) {
    // Reports older than the requested frame are not the window's frame.
    if (!(f == self->m_frame)) return FALSE;
    self->EndFrameWait();
  }
  self->TakeReportedFrame();
  return FALSE;
}

// Accepts a frame the server already has, so unlike SetFrame it sends nothing back to the toolkit.
// An unchanged frame ends it early, without notices.
void KWindow::TakeReportedFrame() {
  Rect f = m_reported;
  Rect old = m_frame;
  if (f == old || !m_window) return;
  GdkDisplay* display = gtk_widget_get_display(m_window);
  PrimaryMonitor p = QueryPrimaryMonitor();
  // Looked up from the old top-left corner before m_frame changes, to be compared with the monitor
  // the window is on afterwards.
  GdkMonitor* before = gdk_display_get_monitor_at_point(display, RootX(p, old.x), RootY(p, old.y + old.height));
  m_frame = f;
  if (old.x != f.x || old.y != f.y) MoveChildren(f.x - old.x, f.y - old.y);
  KWindowController* d = m_delegate;
  if (d && (old.width != f.width || old.height != f.height)) d->WindowDidResize(this);
  // The resize notice may have closed the window, so the delegate is checked again, and below the
  // widget too, before either is used.
  if (d && m_delegate && (old.x != f.x || old.y + old.height != f.y + f.height)) d->WindowDidMove(this);
  GdkWindow* gdk = m_window ? gtk_widget_get_window(m_window) : nullptr;
  if (m_delegate && gdk && before && before != gdk_display_get_monitor_at_window(display, gdk)) {
    m_delegate->WindowDidChangeScreen(this);
  }
}

void KWindow::BeginFrameWait() {
  // Drops the timer of an earlier request, which would otherwise end the new wait before its full
  // second.
  EndFrameWait();
  m_framePending = true;
  // A window manager that places the window otherwise never reports the
  // requested frame: after a second the last report holds.
  m_frameWait = g_timeout_add(1000, OnFrameWaitOver, this);
}

void KWindow::EndFrameWait() {
  m_framePending = false;
  if (m_frameWait) g_source_remove(m_frameWait);
  m_frameWait = 0;
}

int KWindow::OnFrameWaitOver(void* data) {
  auto* self = static_cast<KWindow*>(data);
  // The source ends with this call, so its id is forgotten first. TakeReportedFrame may lead a
  // delegate to call SetFrame, which starts a new wait and must not remove a finished source.
  self->m_frameWait = 0;
  self->m_framePending = false;
  // The window manager may have moved its frame since the last report
  // without telling the client: where the server has the window now holds.
  GdkWindow* gdk = self->m_window ? gtk_widget_get_window(self->m_window) : nullptr;
  if (gdk && self->m_reportedAny) {
    self->m_reported = ServerFrame(gdk, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  }
  if (self->m_reportedAny) self->TakeReportedFrame();
  return G_SOURCE_REMOVE;
}

int KWindow::OnWindowState(GtkWidget*, void* event, KWindow* self) {
  auto* e = static_cast<GdkEventWindowState*>(event);
  // The event lists what changed apart from the new state; testing that first keeps a focus or
  // maximize change from being reported as a miniaturize.
  if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    self->m_minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (self->m_delegate) self->m_delegate->WindowDidMiniaturize(self, self->m_minimised);
  }
  if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    bool full = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (full) {
      self->m_styleMask |= kStyleFullScreen;
    } else {
      self->m_styleMask &= ~static_cast<unsigned long>(kStyleFullScreen);
    }
    if (self->m_delegate) self->m_delegate->WindowDidChangeFullScreen(self);
  }
  return FALSE;
}

int KWindow::OnFocusIn(GtkWidget*, void*, KWindow* self) {
  // A client may still set the focus on a disabled window directly; it
  // does not make the window key.
  if (self->m_key || !self->CanBecomeKeyWindow()) return FALSE;
  self->m_key = true;
  if (self->m_window) gtk_window_set_urgency_hint(GTK_WINDOW(self->m_window), FALSE);
  if (self->m_delegate) self->m_delegate->WindowDidBecomeKey(self);
  return FALSE;
}

// Reports a loss only if the gain was accepted, so a disabled window that received the focus
// directly sends neither notice and the two stay paired.
int KWindow::OnFocusOut(GtkWidget*, void*, KWindow* self) {
  if (!self->m_key) return FALSE;
  self->m_key = false;
  if (self->m_delegate) self->m_delegate->WindowDidResignKey(self);
  return FALSE;
}

// --- glue ---

vesk::GlxContextRecord* KWindow::GlueContext(void* window) {
  auto* self = static_cast<KWindow*>(window);
  // Points into the window itself and is not a copy, so the caller must not keep it beyond the
  // window's life. Null means that there is no context at the moment.
  return self->m_glReady ? &self->m_gl.record : nullptr;
}

void KWindow::GluePixelSize(void* window, int* width, int* height) {
  auto* self = static_cast<KWindow*>(window);
  // Either pointer may be null when the caller wants just one side. The values date from the
  // view's last allocation.
  if (width) *width = self->m_pixelWidth;
  if (height) *height = self->m_pixelHeight;
}

void KWindow::GlueScale(void* window, float* scale_x, float* scale_y) {
  const float scale = static_cast<float>(static_cast<KWindow*>(window)->m_scale);
  if (scale_x) *scale_x = scale;
  if (scale_y) *scale_y = scale;
}

bool KWindow::GlueMinimised(void* window) { return static_cast<KWindow*>(window)->m_minimised; }

bool KWindow::GlueVisible(void* window) {
  auto* self = static_cast<KWindow*>(window);
  return self->m_visible && !self->m_minimised;
}

// Queues a message for the owner's WindowProc. True means queued, not handled: the window may be
// gone by the time it is delivered. The message number is sign-extended to 32 bits, so -2 arrives
// as 4294967294.
bool KWindow::GluePost(void* window, int16_t message, uint32_t wparam, int64_t lparam) {
  auto* self = static_cast<KWindow*>(window);
  if (self->m_closed) return false;
  // Carried as the platform's event carries it: a 16-bit signed subtype and
  // a 32-bit first parameter.
  auto* posted = new Posted{self, self->m_serial,
                            static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(message))),
                            static_cast<uint32_t>(wparam), lparam};
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority and could wait behind a steady stream of events; at the
  // default priority posted messages take their turn with them.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The destroy callback frees the message whether it was delivered or its source was dropped, so
  // DeliverPosted must not delete it.
  g_source_set_callback(source, DeliverPosted, posted, [](gpointer p) { delete static_cast<Posted*>(p); });
  g_source_attach(source, nullptr);
  // The main context holds its own reference from the attach, so ours can go at once.
  g_source_unref(source);
  return true;
}

// Example: a message was posted to a window with serial 7, that window was deleted, and a new one
// with serial 8 got its address. The lookup finds the address but not the serial, and the message
// is dropped.
int KWindow::DeliverPosted(void* data) {
  auto* posted = static_cast<Posted*>(data);
  KWindow* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(posted->window);
    if (it != Registry().end() && it->second == posted->serial) self = const_cast<KWindow*>(posted->window);
  }
  // The registry lock is already released, because WindowProc may create, delete or look up
  // windows, and these take the same lock.
  if (self && !self->m_closed && self->m_cwindow) {
    self->m_cwindow->WindowProc(posted->message, posted->wparam, posted->lparam);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace wndmac

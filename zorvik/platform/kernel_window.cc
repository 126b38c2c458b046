#include "zorvik/platform/kernel_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "modules/gfxsupport/platform/pixel_order.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/cursors.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/platform/key_codes.h"

namespace zorvik {

class KernelWindow {
 public:
  GtkWidget* widget = nullptr;
  KernelWindowEvents* events = nullptr;
  KernelWindowPainter* painter = nullptr;
  const CursorInfo* cursorRecord = nullptr;
  GdkCursor* cursor = nullptr;
  int lastWidth = 0;
  int lastHeight = 0;
  bool focusOnMap = false;
};

namespace {

// One call handed to the window thread; shared by the waiter and the source.
struct WindowCall {
  enum State { kPending, kRunning, kDone, kCancelled };
  std::function<void()> fn;
  std::mutex lock;
  std::condition_variable changed;
  State state = kPending;
};

// Calls wait here in the order queued; each idle source runs the oldest.
// The hand-over goes through this lock, not through the main loop's own.
std::mutex& QueueLock() {
  static std::mutex lock;
  return lock;
}

std::deque<std::shared_ptr<WindowCall>>& Queue() {
  static std::deque<std::shared_ptr<WindowCall>> queue;
  return queue;
}

gboolean RunNextWindowCall(gpointer) {
  std::shared_ptr<WindowCall> call;
  {
    std::lock_guard<std::mutex> hold(QueueLock());
    if (Queue().empty()) return G_SOURCE_REMOVE;
    call = std::move(Queue().front());
    Queue().pop_front();
  }
  {
    std::lock_guard<std::mutex> hold(call->lock);
    if (call->state != WindowCall::kPending) return G_SOURCE_REMOVE;
    call->state = WindowCall::kRunning;
  }
  call->fn();
  std::lock_guard<std::mutex> hold(call->lock);
  call->state = WindowCall::kDone;
  call->changed.notify_all();
  return G_SOURCE_REMOVE;
}

// Same priority for every queued call, before the toolkit's redraws.
void QueueWindowCall(const std::shared_ptr<WindowCall>& call) {
  {
    std::lock_guard<std::mutex> hold(QueueLock());
    Queue().push_back(call);
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunNextWindowCall, nullptr, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

class CairoCanvas : public KernelWindowCanvas {
 public:
  CairoCanvas(cairo_t* cr, int width, int height) : m_cr(cr), m_width(width), m_height(height) {}

  void DrawPixelBuffer(vxrtc::PlatformPixelBuffer* buffer) override {
    if (!buffer || buffer->format() != vxrtc::kPixelFormatBGRA || m_width <= 0 || m_height <= 0) return;
    cairo_surface_t* image = cairo_image_surface_create_for_data(buffer->PlaneData(0), CAIRO_FORMAT_ARGB32,
                                                                 buffer->width(), buffer->height(),
                                                                 buffer->PlaneStride(0));
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
      const double scale = std::min(static_cast<double>(m_width) / buffer->width(),
                                    static_cast<double>(m_height) / buffer->height());
      cairo_save(m_cr);
      cairo_translate(m_cr, (m_width - buffer->width() * scale) / 2, (m_height - buffer->height() * scale) / 2);
      cairo_scale(m_cr, scale, scale);
      cairo_set_source_surface(m_cr, image, 0, 0);
      cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
      cairo_paint(m_cr);
      cairo_restore(m_cr);
    }
    cairo_surface_destroy(image);
  }

 private:
  cairo_t* m_cr;
  int m_width;
  int m_height;
};

int WindowHeight(KernelWindow* self) { return gtk_widget_get_allocated_height(self->widget); }

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (self->painter) {
    const int width = gtk_widget_get_allocated_width(self->widget);
    const int height = WindowHeight(self);
    CairoCanvas canvas(cr, width, height);
    self->painter->PaintWindow(&canvas, width, height);
  }
  return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (event->button != 1 || !self->events) return FALSE;
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  self->events->OnNativeButton(event->type == GDK_BUTTON_PRESS, event->x, WindowHeight(self) - event->y);
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (self->events) self->events->OnNativeMotion(event->x, WindowHeight(self) - event->y);
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (!self->events) return FALSE;
  double delta = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      delta = 1;
      break;
    case GDK_SCROLL_DOWN:
      delta = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      delta = -event->delta_y;
      break;
    default:
      break;
  }
  self->events->OnNativeScroll(delta);
  return TRUE;
}

gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  // Modifier keys alone make no key-down, as on the platform the key codes
  // come from.
  if (!self->events || event->is_modifier) return FALSE;
  // The key's own symbol, whatever modifiers are held.
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                           event->group, &keyval, nullptr, nullptr, nullptr)) {
    keyval = event->keyval;
  }
  keyval = gdk_keyval_to_lower(keyval);
  self->events->OnNativeKeyDown(PlatformKeyCodeFromKeyval(keyval), (event->state & GDK_CONTROL_MASK) != 0,
                                (event->state & GDK_SHIFT_MASK) != 0);
  return TRUE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (event->width != self->lastWidth || event->height != self->lastHeight) {
    self->lastWidth = event->width;
    self->lastHeight = event->height;
    if (self->events) self->events->OnNativeResize(event->width, event->height);
  }
  return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (self->events) self->events->OnNativeClose();
  return TRUE;
}

// Destroyed from outside: the widget is going; the object stays until its
// owner destroys it.
void OnDestroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  g_signal_handlers_disconnect_by_data(widget, self);
  self->widget = nullptr;
  if (self->events) self->events->OnNativeClose();
}

void ApplyCursor(KernelWindow* self) {
  if (!self->widget) return;
  GdkWindow* window = gtk_widget_get_window(self->widget);
  if (window) gdk_window_set_cursor(window, self->cursor);
}

void OnRealize(GtkWidget* widget, gpointer data) {
  // Every pointer move reaches the handler, none merged into the next.
  gdk_window_set_event_compression(gtk_widget_get_window(widget), FALSE);
  ApplyCursor(static_cast<KernelWindow*>(data));
}

// Without a window manager a window takes the focus only once it is viewable.
gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<KernelWindow*>(data);
  if (self->focusOnMap) {
    self->focusOnMap = false;
    gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
  }
  return FALSE;
}

GdkCursor* CursorFromRecord(GtkWidget* widget, const CursorInfo* record) {
  vxrtc::PlatformPixelBuffer* image = record->image;
  if (!image || image->format() != vxrtc::kPixelFormat32ARGB) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width(), image->height());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  MacUtil::PixelLayout layout;
  MacUtil::PixelLayoutFromBitmapInfo(MacUtil::kBitmapBigPremultipliedFirst, &layout);
  cairo_surface_flush(surface);
  MacUtil::ConvertToCairo(image->PlaneData(0), image->PlaneStride(0), layout, cairo_image_surface_get_data(surface),
                          cairo_image_surface_get_stride(surface), image->width(), image->height());
  cairo_surface_mark_dirty(surface);
  GdkCursor* cursor =
      gdk_cursor_new_from_surface(gtk_widget_get_display(widget), surface, record->x, record->y);
  cairo_surface_destroy(surface);
  return cursor;
}

}  // namespace

bool IsWindowThread() {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return true;
  if (static_cast<pid_t>(syscall(SYS_gettid)) != getpid()) return false;
  if (!g_main_context_acquire(context)) return false;
  g_main_context_release(context);
  return true;
}

bool CallOnWindowThread(const std::function<void()>& fn, int timeoutMs) {
  if (IsWindowThread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<WindowCall>();
  call->fn = fn;
  QueueWindowCall(call);
  std::unique_lock<std::mutex> hold(call->lock);
  if (timeoutMs >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!call->changed.wait_until(hold, deadline, [&] { return call->state != WindowCall::kPending; })) {
      call->state = WindowCall::kCancelled;
      return false;
    }
  }
  call->changed.wait(hold, [&] { return call->state == WindowCall::kDone; });
  return true;
}

void CallOnWindowThreadSurely(const std::function<void()>& fn) {
  GMainContext* context = g_main_context_default();
  // A running main loop owns the context for as long as it runs: one that
  // can be taken now has no loop to wait for.
  if (!IsWindowThread() && g_main_context_acquire(context)) {
    dprintf("[KernelWindow] no main loop runs: closing on this thread at once\n");
    fn();
    g_main_context_release(context);
    return;
  }
  if (CallOnWindowThread(fn, 5000)) return;
  if (g_main_context_acquire(context)) {
    dprintf("[KernelWindow] Warning! no main loop is running, closing on this thread\n");
    fn();
    g_main_context_release(context);
    return;
  }
  dprintf("[KernelWindow] Warning! main loop busy for 5 s, still waiting\n");
  CallOnWindowThread(fn, -1);
}

void PostToWindowThread(std::function<void()> fn) {
  auto call = std::make_shared<WindowCall>();
  call->fn = std::move(fn);
  QueueWindowCall(call);
}

bool StartWindowToolkit() {
  if (gdk_display_get_default()) return true;
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    dprintf("[KernelWindow] Error! cannot open the display\n");
    return false;
  }
  return true;
}

KernelWindow* CreateKernelWindow(const char* className, unsigned width, unsigned height, KernelWindowEvents* events) {
  if (!StartWindowToolkit()) return nullptr;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return nullptr;
  auto* self = new KernelWindow;
  self->widget = widget;
  self->events = events;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_default_size(window, std::max(1u, width), std::max(1u, height));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(window, className, className);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(window, className);
  gtk_widget_set_app_paintable(widget, TRUE);
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
  gtk_widget_set_can_focus(widget, TRUE);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
  if (visual) gtk_widget_set_visual(widget, visual);
  g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), self);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), self);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), self);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), self);
  g_signal_connect(widget, "scroll-event", G_CALLBACK(OnScroll), self);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKeyPress), self);
  g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), self);
  g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), self);
  g_signal_connect(widget, "destroy", G_CALLBACK(OnDestroy), self);
  g_signal_connect(widget, "realize", G_CALLBACK(OnRealize), self);
  g_signal_connect(widget, "map-event", G_CALLBACK(OnMapped), self);
  gtk_widget_realize(widget);
  return self;
}

void CloseKernelWindow(KernelWindow* window) {
  if (!window) return;
  if (window->events) {
    window->events->OnNativeClose();
  } else {
    DestroyKernelWindow(window);
  }
}

void DestroyKernelWindow(KernelWindow* window) {
  if (!window) return;
  window->events = nullptr;
  window->painter = nullptr;
  if (window->widget) {
    GtkWidget* widget = window->widget;
    g_signal_handlers_disconnect_by_data(widget, window);
    window->widget = nullptr;
    gtk_widget_destroy(widget);
  }
  if (window->cursor) g_object_unref(window->cursor);
  delete window;
}

void SetKernelWindowEvents(KernelWindow* window, KernelWindowEvents* events) {
  if (window) window->events = events;
}

void SetKernelWindowPainter(KernelWindow* window, KernelWindowPainter* painter) {
  if (window) window->painter = painter;
}

void ShowKernelWindow(KernelWindow* window, int x, int y, int width, int height, bool keepAbove) {
  if (!window || !window->widget) return;
  GtkWindow* gtkWindow = GTK_WINDOW(window->widget);
  gtk_window_move(gtkWindow, x, y);
  gtk_window_resize(gtkWindow, std::max(1, width), std::max(1, height));
  gtk_window_set_keep_above(gtkWindow, keepAbove);
  window->focusOnMap = !gtk_widget_get_mapped(window->widget);
  gtk_widget_show(window->widget);
  gtk_window_present(gtkWindow);
}

void HideKernelWindow(KernelWindow* window) {
  if (window && window->widget) gtk_widget_hide(window->widget);
}

void SetKernelWindowCursor(KernelWindow* window, const CursorInfo* cursor) {
  if (!window || !window->widget) return;
  if (cursor != window->cursorRecord) {
    if (window->cursor) g_object_unref(window->cursor);
    window->cursor = cursor ? CursorFromRecord(window->widget, cursor) : nullptr;
    window->cursorRecord = cursor;
  }
  ApplyCursor(window);
}

void InvalidateKernelWindow(KernelWindow* window) {
  if (window && window->widget) gtk_widget_queue_draw(window->widget);
}

void GetKernelWindowSize(KernelWindow* window, int* width, int* height) {
  *width = 0;
  *height = 0;
  if (window && window->widget) gtk_window_get_size(GTK_WINDOW(window->widget), width, height);
}

unsigned long KernelWindowXid(KernelWindow* window) {
  if (!window || !window->widget) return 0;
  GdkWindow* gdkWindow = gtk_widget_get_window(window->widget);
  return gdkWindow ? GDK_WINDOW_XID(gdkWindow) : 0;
}

}  // namespace zorvik

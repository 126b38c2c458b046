// Touch-pad gestures of the content view. The toolkit reports a pinch's
// scale and a rotation's angle from the gesture's start; the owner hears the
// change since the previous report, as the platform's events carry it:
// magnification as a scale difference, rotation in degrees with
// counter-clockwise positive (the toolkit's angles grow clockwise).
#include <gtk/gtk.h>

#include <cmath>

#include "modules/wndmac/platform/k_view.h"
#include "modules/wndmac/window/main_wnd.h"

namespace wndmac {
namespace {

unsigned CurrentFlags() {
  GdkModifierType state = static_cast<GdkModifierType>(0);
  gtk_get_current_event_state(&state);
  return EventFlags(state);
}

// An angle difference folded into (-pi, pi]: the toolkit's angles wrap.
double Folded(double radians) {
  while (radians > G_PI) radians -= 2 * G_PI;
  while (radians <= -G_PI) radians += 2 * G_PI;
  return radians;
}

}  // namespace

void KView::AttachGestures() {
  gtk_widget_add_events(m_area, GDK_TOUCHPAD_GESTURE_MASK | GDK_TOUCH_MASK);
  m_zoom = gtk_gesture_zoom_new(m_area);
  m_rotate = gtk_gesture_rotate_new(m_area);
  for (GtkGesture* gesture : {m_zoom, m_rotate}) {
    // Before the view's own event handlers, which take what they handle.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    g_signal_connect(gesture, "begin", G_CALLBACK(OnGestureBegin), this);
    g_signal_connect(gesture, "end", G_CALLBACK(OnGestureEnd), this);
  }
  g_signal_connect(m_zoom, "scale-changed", G_CALLBACK(OnScaleChanged), this);
  g_signal_connect(m_rotate, "angle-changed", G_CALLBACK(OnAngleChanged), this);
}

// Gestures need only an owner: a disabled window still gets them. The
// window may go in a call into Python; the view stays until we return.
void KView::OnGestureBegin(GtkGesture*, void*, KView* self) {
  if (self->m_activeGestures++ > 0) return;
  self->m_lastScale = 1;
  self->m_lastAngle = 0;
  if (!self->m_owner) return;
  GtkWidget* area = GTK_WIDGET(g_object_ref(self->m_area));
  self->m_owner->OnGestureBegin();
  g_object_unref(area);
}

void KView::OnGestureEnd(GtkGesture*, void*, KView* self) {
  if (self->m_activeGestures == 0 || --self->m_activeGestures > 0 || !self->m_owner) return;
  GtkWidget* area = GTK_WIDGET(g_object_ref(self->m_area));
  self->m_owner->OnGestureEnd();
  g_object_unref(area);
}

void KView::OnScaleChanged(GtkGesture*, double scale, KView* self) {
  const double change = scale - self->m_lastScale;
  self->m_lastScale = scale;
  if (!self->m_owner || change == 0) return;
  GtkWidget* area = GTK_WIDGET(g_object_ref(self->m_area));
  self->m_owner->OnGestureMagnify(CurrentFlags(), static_cast<float>(change));
  g_object_unref(area);
}

void KView::OnAngleChanged(GtkGesture*, double, double delta, KView* self) {
  const double change = Folded(delta - self->m_lastAngle);
  self->m_lastAngle = delta;
  if (!self->m_owner || change == 0) return;
  GtkWidget* area = GTK_WIDGET(g_object_ref(self->m_area));
  self->m_owner->OnGestureRotate(CurrentFlags(), static_cast<float>(-change * 180.0 / G_PI));
  g_object_unref(area);
}

}  // namespace wndmac

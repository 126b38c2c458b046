#include "modules/wndmac/platform/chrome_helpers.h"

#include <gtk/gtk.h>

#include "modules/wndmac/platform/main_context.h"

namespace wndmac {

unsigned long PlatformModifierFlags(unsigned gdk_state) {
  unsigned long flags = 0;
  if (gdk_state & GDK_SHIFT_MASK) flags |= 0x20000;
  if (gdk_state & GDK_CONTROL_MASK) flags |= 0x100000;
  if (gdk_state & GDK_MOD1_MASK) flags |= 0x80000;
  if (gdk_state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) flags |= 0x40000;
  return flags;
}

unsigned long CurrentModifierFlags() {
  GdkDisplay* display = ToolkitStarted() ? gdk_display_get_default() : nullptr;
  if (!display) return 0;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType state = static_cast<GdkModifierType>(0);
  // A round trip: the server's state, not the last event's.
  gdk_window_get_device_position(gdk_screen_get_root_window(gdk_display_get_default_screen(display)), pointer,
                                 nullptr, nullptr, &state);
  return PlatformModifierFlags(state);
}

std::string ValidUtf8Prefix(const char* bytes, size_t length) {
  if (!bytes || !length) return std::string();
  const gchar* end = nullptr;
  g_utf8_validate(bytes, static_cast<gssize>(length), &end);
  return std::string(bytes, static_cast<size_t>(end - bytes));
}

}  // namespace wndmac

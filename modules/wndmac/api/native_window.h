// What the desktop modules may ask of the window module's native windows,
// handed over as the capsule "_wndmac._native_window_api". Main thread only.
// Versioned and append-only: check |version| and |size| before using a later
// entry. Every handle is checked against the live windows first; an unknown
// handle reads as null.
#ifndef MODULES_WNDMAC_API_NATIVE_WINDOW_H_
#define MODULES_WNDMAC_API_NATIVE_WINDOW_H_

#include <cstdint>

#define WNDMAC_NATIVE_WINDOW_API_CAPSULE "_wndmac._native_window_api"

namespace wndmac {

constexpr uint32_t kNativeWindowApiVersion = 3;

struct NativeWindowApi {
  uint32_t version;
  uint32_t size;  // bytes of this table
  bool (*is_window)(const void* hwnd);
  // The GtkWindow, or null.
  void* (*gtk_window)(const void* hwnd);
  // Desktop coordinates (top-left origin of the primary monitor); false for
  // an unknown handle.
  bool (*frame)(const void* hwnd, int* x, int* y, int* width, int* height);
  int (*level)(const void* hwnd);
  // Handles, or null.
  void* (*parent)(const void* hwnd);
  // The key window of the application, else the first open main window.
  void* (*main_window)();
  // The application's window at a desktop point, or null.
  void* (*window_at_point)(int x, int y);
  // |child| is a handle or a foreign GtkWindow; false when refused.
  bool (*attach_child)(const void* hwnd, void* child);
  bool (*detach_child)(const void* hwnd, void* child);
  // Version 2.
  // A title-bar button (0 close, 1 minimise, 2 zoom): 1 enabled, 0
  // disabled, -1 when the window has no such button or is unknown.
  int (*title_button_state)(const void* hwnd, int button);
  // Height of the application's main menu bar at the top of the window's
  // content area; 0 without one or for an unknown handle.
  int (*menu_bar_height)(const void* hwnd);
  // Version 3.
  // Enables or disables a title-bar button as the window's own setter does,
  // so that later style changes keep it; false when the window has no such
  // button or is unknown.
  bool (*set_title_button_enabled)(const void* hwnd, int button, bool enabled);
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_API_NATIVE_WINDOW_H_

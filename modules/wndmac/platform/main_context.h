// The host's event loop under the run loop: GTK start-up and one bounded
// iteration of the default GLib main context.
#ifndef MODULES_WNDMAC_PLATFORM_MAIN_CONTEXT_H_
#define MODULES_WNDMAC_PLATFORM_MAIN_CONTEXT_H_

#include <functional>

namespace wndmac {

// Opens the display once. Without one it logs a line and returns false;
// timers and idle work still run through the main context. |on_input| is
// called for every input event before it is handled.
bool StartToolkit(std::function<void()> on_input);
bool ToolkitStarted();

// |fn|(|data|) is called after a window's focus-change event was handled;
// null stops the calls.
void SetFocusObserver(void (*fn)(void*), void* data);

// Waits at most |timeout_ms| (0: no wait) for a source to become ready and
// dispatches what is ready. Returns whether anything was dispatched.
bool IterateMainContext(int timeout_ms);

// A main-context timer; returns its id (0 never). Repeats while |fn| does.
unsigned AddTimer(int interval_ms, std::function<bool()> fn);
void RemoveTimer(unsigned id);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_MAIN_CONTEXT_H_

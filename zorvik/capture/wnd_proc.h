// The window bridge: gives an IWndMsg a kernel window, created on the
// window thread, listed in a process-wide registry, and turns the window's
// mouse, wheel, key, resize and close events into handler calls there.
#ifndef ZORVIK_CAPTURE_WND_PROC_H_
#define ZORVIK_CAPTURE_WND_PROC_H_

#include <cstdint>

#include "zorvik/capture/wnd_msg.h"
#include "zorvik/platform/kernel_window.h"

class CWndProc;

struct WndTableEntry {
  NSWindow* window;
  IWndMsg* handler;
  CWndProc* bridge;
};

constexpr int kWndTableSize = 100;
// The last entry stays free.
constexpr int kMaxRegisteredWindows = 99;

// Window thread only.
extern WndTableEntry WndTable[kWndTableSize];
extern int WndCount;

// False (with a log line) when the registry is full.
bool RegisterInterface(NSWindow* window, IWndMsg* handler, CWndProc* bridge);
void UnregisterInterface(NSWindow* window);
IWndMsg* GetIWndMsg(NSWindow* window);
CWndProc* GetCWndProc(NSWindow* window);

// Platform key code (0..127) to Windows virtual-key code; 0 without entry.
extern const uint16_t g_KeyMap[128];
unsigned int MapKeyCode(unsigned int platformCode);
// Command (Control) is flag 1, Shift flag 2.
long KeyFlags(bool command, bool shift);
// A vertical scroll delta as the handler gets it: truncated, its low 16
// bits sign-extended.
unsigned int WheelDelta(double deltaY);

class CWndProc final : public zorvik::KernelWindowEvents {
 public:
  CWndProc(NSWindow** out, IWndMsg* handler, char* className, unsigned int width, unsigned int height,
           unsigned int styleMask, unsigned int extra, NSWindow* parent);
  // Unregisters the window, calls the handler's OnWmClose and destroys the
  // window. Window thread only.
  ~CWndProc();
  CWndProc(const CWndProc&) = delete;
  CWndProc& operator=(const CWndProc&) = delete;

  // False when the window thread did not answer in time.
  bool CreateWndThread();
  void TheWndThread();
  // Leaves the registry without telling the handler. Window thread only.
  void CloseWndProc();

  // Window events.
  void OnNativeButton(bool down, double x, double y) override;
  void OnNativeMotion(double x, double y) override;
  void OnNativeScroll(double deltaY) override;
  void OnNativeKeyDown(unsigned platformKey, bool command, bool shift) override;
  void OnNativeResize(double width, double height) override;
  // The window's close: destroys this bridge.
  void OnNativeClose() override;

  unsigned char m_bCreated = 0;
  unsigned char m_bClosed = 0;
  NSWindow* m_pWnd = nullptr;
  NSWindow* m_hWnd = nullptr;
  NSWindow* m_pParent = nullptr;
  IWndMsg* m_pHandler = nullptr;
  char m_szClassName[101] = {0};
  unsigned int m_nWidth = 0;
  unsigned int m_nHeight = 0;
  unsigned int m_nStyleMask = 0;
  unsigned int m_nExtra = 0;
};

// Null when no window could be made: no display, no main loop answering
// within 5 s, or a full registry. The last argument is unused.
NSWindow* CreateWnd(IWndMsg* handler, char* className, unsigned int width, unsigned int height,
                    unsigned int styleMask, unsigned int extra, NSWindow* parent, void** unused);

// Closes a bridged window on the window thread (inline there) and returns
// when its handler's OnWmClose has run. The handle is invalid afterwards.
void CloseWnd(NSWindow* window);

#endif  // ZORVIK_CAPTURE_WND_PROC_H_

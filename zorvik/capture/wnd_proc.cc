/*
 * Connects a native window to an IWndMsg handler through a CWndProc bridge and keeps the triples
 * of window, handler and bridge in a packed table. CreateWnd builds the bridge, which makes and
 * registers its window on the window thread; native events then arrive at the bridge, are
 * converted and go on to the handler. A close deletes the bridge, and the bridge's destructor
 * unregisters the window, tells the handler and destroys the window, in that order. The table has
 * no lock, so it must be touched on the window thread alone.
 */
#include "zorvik/capture/wnd_proc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"

using zorvik::dprintf;

WndTableEntry WndTable[kWndTableSize];
int WndCount = 0;

// clang-format off
const uint16_t g_KeyMap[128] = {
    // 0x00
    0x41, 0x53, 0x44, 0x46, 0x48, 0x47, 0x5A, 0x58, 0x43, 0x56, 0x00, 0x42, 0x51, 0x57, 0x45, 0x52,
    // 0x10
    0x59, 0x54, 0x31, 0x32, 0x33, 0x34, 0x36, 0x35, 0xBB, 0x39, 0x37, 0xBD, 0x38, 0x30, 0xDD, 0x4F,
    // 0x20
    0x55, 0xDB, 0x49, 0x50, 0x0D, 0x4C, 0x4A, 0xDE, 0x4B, 0xBA, 0xDC, 0xBC, 0xBF, 0x4E, 0x4D, 0xBE,
    // 0x30
    0x09, 0x20, 0xC0, 0x08, 0x00, 0x1B, 0x00, 0x5B, 0xA0, 0x14, 0x12, 0x11, 0xA1, 0xA5, 0xA3, 0x00,
    // 0x40
    0x80, 0x6E, 0x00, 0x6A, 0x00, 0x6B, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x6F, 0x0D, 0x00, 0x6D, 0x81,
    // 0x50
    0x82, 0xBB, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x83, 0x68, 0x69, 0x00, 0x00, 0x00,
    // 0x60
    0x74, 0x75, 0x76, 0x72, 0x77, 0x78, 0x00, 0x7A, 0x00, 0x7C, 0x7F, 0x7D, 0x00, 0x79, 0x00, 0x7B,
    // 0x70
    0x00, 0x7E, 0x2F, 0x24, 0x21, 0x2E, 0x73, 0x23, 0x71, 0x22, 0x70, 0x25, 0x27, 0x28, 0x26, 0x00,
};
// clang-format on

unsigned int MapKeyCode(unsigned int platformCode) { return platformCode <= 127 ? g_KeyMap[platformCode] : 0; }

long KeyFlags(bool command, bool shift) { return (command ? 1 : 0) + (shift ? 2 : 0); }

// The result is a signed 16-bit value widened to unsigned: -1.5 truncates to -1 and comes out as
// 4294967295, while 40000.7 becomes 40000, whose low 16 bits read as -25536.
unsigned int WheelDelta(double deltaY) {
  // fmin and fmax ignore a NaN and return the bound, so without this test a NaN would come out as
  // -1 instead of 0.
  if (std::isnan(deltaY)) return 0;
  // Beyond the int range the low 16 bits are those of the nearest int.
  const double bounded = std::fmax(-2147483648.0, std::fmin(2147483647.0, deltaY));
  const int whole = static_cast<int>(bounded);
  const auto low = static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu);
  return static_cast<unsigned int>(static_cast<int>(static_cast<int16_t>(low)));
}

bool RegisterInterface(NSWindow* window, IWndMsg* handler, CWndProc* bridge) {
  if (WndCount >= kMaxRegisteredWindows) {
    dprintf("[WndProc] Error! RegisterInterface fail, %d windows already, pwnd: 0x%x\n", WndCount,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    return false;
  }
  if (WndCount == 0) std::memset(WndTable, 0, sizeof(WndTable));
  WndTable[WndCount] = {window, handler, bridge};
  ++WndCount;
  dprintf("[WndProc] register interface 0x%x to instance 0x%x, handle: 0x%x\n",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(handler)),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(bridge)),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
  return true;
}

// A null window, or one that has already left the table, is only logged, so a second call changes
// nothing.
void UnregisterInterface(NSWindow* window) {
  int index = 0;
  while (index < WndCount && WndTable[index].window != window) ++index;
  if (window == nullptr || index >= WndCount) {
    dprintf("[WndProc] Error! UnregisterInterface fail, pwnd: 0x%x\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    return;
  }
  // Closes the gap to keep the live entries at 0 to WndCount - 1. With A, B, C and A removed, B
  // and C move down and the last step copies the empty entry behind C over its old place.
  for (int i = index; i < WndCount; ++i) {
    if (i + 1 < kWndTableSize) {
      WndTable[i] = WndTable[i + 1];
    } else {
      WndTable[i] = {nullptr, nullptr, nullptr};
    }
  }
  --WndCount;
}

namespace {

// The pointer leads into the table and is good only until an unregistration shifts the entries, so
// the getters read it at once.
const WndTableEntry* FindEntry(NSWindow* window) {
  if (!window) return nullptr;
  for (int i = 0; i < WndCount; ++i) {
    if (WndTable[i].window == window) return &WndTable[i];
  }
  return nullptr;
}

}  // namespace

IWndMsg* GetIWndMsg(NSWindow* window) {
  const WndTableEntry* entry = FindEntry(window);
  return entry ? entry->handler : nullptr;
}

CWndProc* GetCWndProc(NSWindow* window) {
  const WndTableEntry* entry = FindEntry(window);
  return entry ? entry->bridge : nullptr;
}

// The object exists even when no window could be made; *out is then null, which is how CreateWnd
// tells. The parent, style mask and extra value are stored but not passed on to the window's
// creation.
CWndProc::CWndProc(NSWindow** out, IWndMsg* handler, char* className, unsigned int width, unsigned int height,
                   unsigned int styleMask, unsigned int extra, NSWindow* parent)
    : m_pParent(parent), m_pHandler(handler), m_nWidth(width), m_nHeight(height), m_nStyleMask(styleMask),
      m_nExtra(extra) {
  // Names longer than 100 characters are cut to fit, with the terminator kept.
  if (className) std::snprintf(m_szClassName, sizeof(m_szClassName), "%s", className);
  CreateWndThread();
  if (out) *out = m_pWnd;
}

// The window leaves the table before OnWmClose, so a handler that looks it up there gets null. It
// is destroyed last, which keeps the handle usable during that call.
CWndProc::~CWndProc() {
  dprintf("[CWndProc] ~CWndProc %s in\n", m_szClassName);
  NSWindow* window = m_pWnd;
  // A bridge whose window was never made has nothing to tell.
  if (window) {
    UnregisterInterface(window);
    m_bClosed = 1;
    m_bCreated = 0;
    if (m_pHandler) m_pHandler->OnWmClose(window);
  }
  dprintf("[CWndProc] ~CWndProc %s out\n", m_szClassName);
  m_pWnd = nullptr;
  m_hWnd = nullptr;
  zorvik::DestroyKernelWindow(window);
}

// True means that TheWndThread was run, not that it made a window; that shows in m_pWnd.
bool CWndProc::CreateWndThread() {
  const bool onMain = zorvik::IsWindowThread();
  std::printf("[WndProc] going to create NSWindow, is main thread = %d\n", onMain ? 1 : 0);
  std::fflush(stdout);
  if (!zorvik::CallOnWindowThread([this] { TheWndThread(); }, 5000)) {
    dprintf("[WndProc] Error! no main loop created window %s within 5 s\n", m_szClassName);
    return false;
  }
  std::printf("[WndProc] NSWindow created\n");
  std::fflush(stdout);
  return true;
}

void CWndProc::TheWndThread() {
  // Tested before the window is made, so a full table leaves no native window to clean up and the
  // registration below finds room.
  if (WndCount >= kMaxRegisteredWindows) {
    dprintf("[WndProc] Error! RegisterInterface fail, %d windows already, class %s\n", WndCount, m_szClassName);
    return;
  }
  NSWindow* window = zorvik::CreateKernelWindow(m_szClassName, m_nWidth, m_nHeight, nullptr);
  if (!window) return;
  m_bCreated = 1;
  zorvik::SetKernelWindowEvents(window, this);
  m_pWnd = window;
  m_hWnd = window;
  RegisterInterface(window, m_pHandler, this);
}

// m_pWnd stays set, so deleting the bridge later still calls OnWmClose and destroys the window.
void CWndProc::CloseWndProc() {
  UnregisterInterface(m_pWnd);
  m_bClosed = 1;
  m_bCreated = 0;
}

void CWndProc::OnNativeButton(bool down, double x, double y) {
  if (!m_pHandler) return;
  if (down) {
    m_pHandler->OnWmLButtonDown(m_pWnd, static_cast<int>(x), static_cast<int>(y));
  } else {
    m_pHandler->OnWmLButtonUp(m_pWnd, static_cast<int>(x), static_cast<int>(y));
  }
}

void CWndProc::OnNativeMotion(double x, double y) {
  if (m_pHandler) m_pHandler->OnWmMouseMove(static_cast<int>(x), static_cast<int>(y));
}

void CWndProc::OnNativeScroll(double deltaY) {
  if (m_pHandler) m_pHandler->OnWmMouseWheel(WheelDelta(deltaY));
}

void CWndProc::OnNativeKeyDown(unsigned platformKey, bool command, bool shift) {
  if (m_pHandler) m_pHandler->OnWmKeyDown(MapKeyCode(platformKey), KeyFlags(command, shift));
}

void CWndProc::OnNativeResize(double width, double height) {
  if (m_pHandler) m_pHandler->OnWmSize(0, static_cast<int>(width), static_cast<int>(height));
}

void CWndProc::OnNativeClose() {
  // The bridge goes with the close; the native window goes with the bridge.
  zorvik::SetKernelWindowEvents(m_pWnd, nullptr);
  // Needs a bridge made with new, and no member may be touched afterwards. The events were
  // detached first so that destroying the window cannot call back into the deleted bridge.
  delete this;
}

NSWindow* CreateWnd(IWndMsg* handler, char* className, unsigned int width, unsigned int height,
                    unsigned int styleMask, unsigned int extra, NSWindow* parent, void** /*unused*/) {
  NSWindow* window = nullptr;
  auto* bridge = new CWndProc(&window, handler, className, width, height, styleMask, extra, parent);
  if (!window) {
    // Never registered: nothing to tell the handler, nothing for the window
    // thread to do.
    delete bridge;
    return nullptr;
  }
  // The bridge pointer is not returned: from here on the bridge lives until its window's close
  // event deletes it.
  return window;
}

void CloseWnd(NSWindow* window) {
  if (!window) return;
  zorvik::CallOnWindowThreadSurely([window] { zorvik::CloseKernelWindow(window); });
}

// The window's frame and its place on the desktop: enabling and title-bar
// buttons, style mask, title, held modifiers, attention, badge, status
// item, and the network and sleep monitors.
#include <cstring>
#include <string>

#include "modules/common/platform/system_log.h"
#include "modules/common/py_callback.h"
#include "modules/common/string_convert.h"
#include "modules/wndmac/menu/vesk_menu.h"
#include "modules/wndmac/platform/chrome_helpers.h"
#include "modules/wndmac/platform/status_item.h"
#include "modules/wndmac/platform/system_monitors.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

// The position in this table is the button index of the methods below and of the saved states: 0
// close, 1 miniaturize, 2 zoom. Reordering it changes which button a caller's index means.
const wndmac::TitleButton kButtons[] = {wndmac::kCloseButton, wndmac::kMiniaturizeButton, wndmac::kZoomButton};

}  // namespace

// Disabling saves the button states and the style mask, then clears them; enabling writes the
// saved values back. The result is true in either case and does not tell the former state.
bool MainWnd::Enable(bool on) {
  // Needed for more than speed: a second Enable(false) would save the already disabled buttons and
  // mask, and the originals would be lost.
  if (on == m_enabled) return true;
  m_enabled = on;
  if (on) {
    // Writes back the whole saved mask, so a style set while the window was disabled is replaced.
    if (m_window) m_window->SetStyleMask(m_styleBeforeDisable);
    for (int i = 0; i < 3; ++i) SetWindowBtnState(i, m_buttonStatesBeforeDisable[i]);
  } else {
    // Must come before the buttons are switched off below, or the saved states would all read as
    // disabled.
    for (int i = 0; i < 3; ++i) GetWindowBtnState(i, m_buttonStatesBeforeDisable[i]);
    if (m_window) {
      m_styleBeforeDisable = m_window->StyleMask();
      // Only the resizable bit goes. The cast comes before the ~ so that the inverted mask is as
      // wide as the style mask and keeps its upper bits.
      m_window->SetStyleMask(m_styleBeforeDisable & ~static_cast<unsigned long>(wndmac::kStyleResizable));
    }
    for (int i = 0; i < 3; ++i) SetWindowBtnState(i, 0);
  }
  if (m_window) m_window->UpdateKeyAbility();
  return true;
}

void MainWnd::GetWindowBtnState(unsigned long long index, unsigned& state) const {
  bool enabled = false;
  // The index is tested before kButtons is read, and being unsigned it needs only the upper bound.
  if (!m_window || index > 2 || !m_window->TitleButtonEnabled(kButtons[index], &enabled)) return;
  // Only bit 0 changes: a state of 6 becomes 7 for an enabled button, and 7 becomes 6 for a
  // disabled one.
  state = enabled ? (state | 1u) : (state & ~1u);
}

void MainWnd::SetWindowBtnState(unsigned long long index, unsigned state) {
  // The other bits are ignored, so 1 and 3 both enable the button and 2 disables it.
  if (m_window && index <= 2) m_window->SetTitleButtonEnabled(kButtons[index], (state & 1u) != 0);
}

unsigned MainWnd::GetWndBtnState(int index) const {
  unsigned state = 0;
  if (index >= 0) GetWindowBtnState(static_cast<unsigned long long>(index), state);
  // 0 stands for a disabled button, a bad index and a missing window alike.
  return state;
}

unsigned MainWnd::GetWindowStyle() const { return m_window ? static_cast<unsigned>(m_window->StyleMask()) : 0; }

void MainWnd::SetWindowStyle(unsigned mask) {
  if (m_window) m_window->SetStyleMask(mask);
}

PyObject* MainWnd::GetWindowStyles() {
  // Building Python objects needs the interpreter lock, so it is taken before the tuple is made.
  PyAutoLock lock;
  return Py_BuildValue("(ll)", static_cast<long>(GetWindowStyle()), 0L);
}

void MainWnd::SetWindowText(const wchar_t* text) {
  if (m_window) m_window->SetTitle(convertWideCharStringToCppStdString(text));
}

void MainWnd::SetWindowTextUTF8(char* bytes, int length) {
  // The count is the caller's: never read past the string, nor a negative.
  size_t n = bytes && length > 0 ? strnlen(bytes, static_cast<size_t>(length)) : 0;
  // The caller's count can end inside a multi-byte character: with "é", two bytes in UTF-8, a
  // length of 1 leaves half of it. Hence the cut to a valid prefix.
  if (m_window) m_window->SetTitle(wndmac::ValidUtf8Prefix(bytes, n));
}

const wchar_t* MainWnd::GetMouseFlag() const { return modifierFlagsToWChar(wndmac::CurrentModifierFlags()); }

void MainWnd::Bounce() {
  if (m_window) m_window->RequestAttention();
}

void MainWnd::SetBadge(char* text) { m_badge = text ? text : ""; }

void MainWnd::SetStatusItem(const wchar_t* icon_path, CVeskMenu* menu, bool is_template) {
  wndmac::AddStatusItem(convertWideCharStringToCppStdString(icon_path), menu ? menu->GetMenu() : nullptr,
                        is_template);
}

void MainWnd::EnableNetworkMonitor(bool on) {
  if (on) {
    // Already on; going further would register a second observer and report each change twice.
    if (m_networkMonitor) return;
    m_networkMonitor.reset(new wndmac::NetworkMonitor());
    // The observer captures the native window and not this object. It checks that the window still
    // exists and then asks it for its window object.
    wndmac::KWindow* window = m_window;
    wndmac::AddReachabilityObserver(this, [window](wndmac::NetworkMonitor* monitor) {
      if (wndmac::KWindow::IsWindow(window) && window->CWindow()) window->CWindow()->OnNetworkReachabilityChanged(monitor);
    });
    return;
  }
  if (!m_networkMonitor) return;
  // Observers go first, so none is left registered for a monitor that no longer exists.
  wndmac::RemoveReachabilityObservers(this);
  m_networkMonitor.reset();
}

void MainWnd::OnNetworkReachabilityChanged(void* monitor) {
  // Only a live monitor of ours is read; any other pointer is ignored.
  if (!wndmac::NetworkMonitor::IsLive(monitor)) return;
  // The cast from void* is valid only because of the liveness test just before it.
  int status = static_cast<wndmac::NetworkMonitor*>(monitor)->Status();
  FireWindowEventEx("(sii)", "WINDOW NETWORK STATUS CHANGED", status, 0);
}

void MainWnd::EnableSuspendResumeMonitor(bool on) {
  if (!on) {
    m_sleepSubscriptions.clear();
    return;
  }
  wndmac::KWindow* window = m_window;
  m_sleepSubscriptions.emplace_back(new wndmac::SleepSubscription([window](bool sleeping) {
    if (!wndmac::KWindow::IsWindow(window) || !window->CWindow()) return;
    if (sleeping) {
      window->CWindow()->OnSuspend(nullptr);
    } else {
      window->CWindow()->OnResume(nullptr);
    }
  }));
}

void MainWnd::OnSuspend(void*) { FireWindowEventEx("(sii)", "SUSPEND", 0, 0); }

void MainWnd::OnResume(void*) { FireWindowEventEx("(sii)", "RESUME SUSPEND", 0, 0); }

// Can be called at any time and more than once: with nothing running, both steps do nothing.
void MainWnd::StopMonitors() {
  EnableNetworkMonitor(false);
  m_sleepSubscriptions.clear();
}

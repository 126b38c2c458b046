/*
 * Turns the GTK events of a drawing area into calls on its MainWnd owner, and hands key presses to
 * a GtkIMContext while input-method mode is on. A key press meets the toplevel's handler first,
 * which may consume it as a key equivalent; otherwise it reaches the area's handler and ends as
 * inserted text or an editing command. Pointer events are forwarded only while the owner is
 * enabled. Composed text returns through signals that can fire inside the filter call, so two
 * flags put off clearing it until the key is done. The owner may disappear during a call made to
 * it, which is why m_owner is tested again between calls.
 */
#include "modules/wndmac/platform/k_view.h"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/platform/chrome_helpers.h"
#include "modules/wndmac/platform/k_window.h"
#include "modules/wndmac/window/main_wnd.h"

namespace wndmac {
namespace {

// The slot on the drawing area that holds the view. Storing other data under this key would run
// Free on the view at once.
constexpr char kViewKey[] = "vx-kview";

// Hardware positions, by X keycode (evdev code + 8).
const struct {
  // Matching is by position, not by letter: the key with evdev code 46 arrives as 46 + 8 = 54 and
  // becomes 8 under any layout. A position without an entry gives -1, which matches none of the
  // key-code cases below.
  unsigned x;
  int mac;
} kKeyCodes[] = {
    {38, 0},  {39, 1},  {40, 2},  {41, 3},  {43, 4},  {42, 5},  {52, 6},   {53, 7},  {54, 8},  {55, 9},
    {56, 11}, {24, 12}, {25, 13}, {26, 14}, {27, 15}, {29, 16}, {28, 17},  {10, 18}, {11, 19}, {12, 20},
    {13, 21}, {15, 22}, {14, 23}, {21, 24}, {18, 25}, {16, 26}, {20, 27},  {17, 28}, {19, 29}, {35, 30},
    {32, 31}, {30, 32}, {34, 33}, {31, 34}, {33, 35}, {36, 36}, {46, 37},  {44, 38}, {48, 39}, {45, 40},
    {47, 41}, {51, 42}, {59, 43}, {61, 44}, {57, 45}, {58, 46}, {60, 47},  {23, 48}, {65, 49}, {49, 50},
    {22, 51}, {9, 53},  {104, 76}, {119, 117}, {111, 126}, {116, 125}, {113, 123}, {114, 124},
};

// Keypad keyvals share the character of their main-block twin. F1 to F12 must stay contiguous from
// 0xF704 to 0xF70F, because FunctionKeyName turns the character into an array index by
// subtraction.
const struct {
  unsigned keyval;
  char32_t c;
} kFunctionKeys[] = {
    {GDK_KEY_Up, 0xF700},        {GDK_KEY_KP_Up, 0xF700},     {GDK_KEY_Down, 0xF701},
    {GDK_KEY_KP_Down, 0xF701},   {GDK_KEY_Left, 0xF702},      {GDK_KEY_KP_Left, 0xF702},
    {GDK_KEY_Right, 0xF703},     {GDK_KEY_KP_Right, 0xF703},  {GDK_KEY_F1, 0xF704},
    {GDK_KEY_F2, 0xF705},        {GDK_KEY_F3, 0xF706},        {GDK_KEY_F4, 0xF707},
    {GDK_KEY_F5, 0xF708},        {GDK_KEY_F6, 0xF709},        {GDK_KEY_F7, 0xF70A},
    {GDK_KEY_F8, 0xF70B},        {GDK_KEY_F9, 0xF70C},        {GDK_KEY_F10, 0xF70D},
    {GDK_KEY_F11, 0xF70E},       {GDK_KEY_F12, 0xF70F},       {GDK_KEY_Insert, 0xF727},
    {GDK_KEY_KP_Insert, 0xF727}, {GDK_KEY_Delete, 0xF728},    {GDK_KEY_KP_Delete, 0xF728},
    {GDK_KEY_Home, 0xF729},      {GDK_KEY_KP_Home, 0xF729},   {GDK_KEY_End, 0xF72B},
    {GDK_KEY_KP_End, 0xF72B},    {GDK_KEY_Page_Up, 0xF72C},   {GDK_KEY_KP_Page_Up, 0xF72C},
    {GDK_KEY_Page_Down, 0xF72D}, {GDK_KEY_KP_Page_Down, 0xF72D},
};

// Modifier keys and the flag each one drives.
unsigned ModifierKeyBit(unsigned keyval) {
  // Control drives the command flag and Super the control flag, so the command shortcuts below are
  // typed with Control. A result of 0 also serves callers as the test for "not a modifier key".
  switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return kShiftBit;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return kCommandBit;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R: return kControlBit;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return kOptionBit;
    case GDK_KEY_Caps_Lock: return kCapsLockBit;
    default: return 0;
  }
}

// A dead key has no character of its own: MakeKeyStroke leaves its characters empty and
// CommandForKey answers "noop:" for it.
bool IsDeadKey(unsigned keyval) { return keyval >= GDK_KEY_dead_grave && keyval <= 0xfe8f; }

KeyStroke MakeKeyStroke(const GdkEventKey* e) {
  // The character comes from the keyval, which already reflects Shift, so Shift+a yields "A" in
  // both character fields. Both stay empty when the keyval has no character.
  KeyStroke key;
  key.keyCode = PlatformKeyCode(e->hardware_keycode);
  key.flags = EventFlags(e->state);
  char32_t fn = FunctionKeyCharacter(e->keyval);
  char32_t c = 0;
  if (fn) {
    // The function flag is derived from the key itself; PerformKeyEquivalent relies on it to
    // recognise named keys.
    key.flags |= kFunctionBit;
    c = fn;
  } else if (!IsDeadKey(e->keyval)) {
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter: c = '\r'; break;
      case GDK_KEY_Tab:
      case GDK_KEY_ISO_Left_Tab: c = '\t'; break;
      case GDK_KEY_BackSpace: c = 0x7f; break;
      case GDK_KEY_Escape: c = 0x1b; break;
      default: c = gdk_keyval_to_unicode(e->keyval); break;
    }
  }
  if (c) {
    key.characters.assign(1, c);
    key.charactersIgnoringModifiers.assign(1, c);
  }
  return key;
}

std::string Utf8Of(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    // g_unichar_to_utf8 writes up to six bytes and no terminator, so the returned length has to
    // bound the append.
    char buf[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The characters of the key-equivalent and key-name rules.
std::u32string RuleCharacters(const KeyStroke& key) {
  // Plain and shifted presses keep the typed character. With control, option or command held, the
  // letter is upper-cased, so Control+c and Control+Shift+c both give "C".
  if (!(key.flags & (kControlBit | kOptionBit | kCommandBit))) return key.characters;
  std::u32string up = key.charactersIgnoringModifiers;
  for (char32_t& c : up) c = g_unichar_toupper(static_cast<gunichar>(c));
  return up;
}

uint64_t Utf16Length(const std::string& utf8) {
  // Stays 0 if the conversion fails on invalid UTF-8; g_free accepts the null result. A character
  // beyond U+FFFF counts as two units, so a single emoji of that kind has length 2.
  glong n = 0;
  gunichar2* units = g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &n, nullptr);
  g_free(units);
  return static_cast<uint64_t>(n);
}

}  // namespace

int PlatformKeyCode(unsigned x_keycode) {
  for (const auto& k : kKeyCodes) {
    if (k.x == x_keycode) return k.mac;
  }
  return -1;
}

char32_t FunctionKeyCharacter(unsigned keyval) {
  for (const auto& k : kFunctionKeys) {
    if (k.keyval == keyval) return k.c;
  }
  return 0;
}

const char* FunctionKeyName(char32_t c) {
  static const char* const kFKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  switch (c) {
    case 0xF700: return "UP";
    case 0xF701: return "DOWN";
    case 0xF702: return "LEFT";
    case 0xF703: return "RIGHT";
    case 0xF727: return "INSERT";
    case 0xF728: return "DEL";
    case 0xF729: return "HOME";
    case 0xF72B: return "END";
    case 0xF72C: return "PAGEUP";
    case 0xF72D: return "PAGEDOWN";
    default: break;
  }
  // For example 0xF705 - 0xF704 = 1 selects "F2". The range test keeps the index inside the twelve
  // names.
  if (c >= 0xF704 && c <= 0xF70F) return kFKeys[c - 0xF704];
  return nullptr;
}

KeyStroke KeyStrokeOf(const void* gdk_event_key) {
  return MakeKeyStroke(static_cast<const GdkEventKey*>(gdk_event_key));
}

void ProcessKey(const KeyStroke& key, std::wstring* prefix, std::wstring* text) {
  // The modifier words are appended to |prefix| while |text| is overwritten, so callers pass an
  // empty prefix. Control+s gives "COMMAND " and "S". The order CTRL, ALT, SHIFT, COMMAND is part
  // of the name: hot keys are compared with the joined string.
  std::u32string chars = RuleCharacters(key);
  const bool command = (key.flags & kCommandBit) != 0;
  switch (key.keyCode) {
    case 36:
    case 76: *text = L"ENTER"; break;
    case 48: *text = L"TAB"; break;
    case 51: *text = L"BACK"; break;
    case 53: *text = L"ESC"; break;
    default:
      // Copy and paste are named by key position, so under a layout that puts other letters there
      // they are still reported as C and V.
      if (key.keyCode == 8 && command) {
        *text = L"C";
      } else if (key.keyCode == 9 && command) {
        *text = L"V";
      } else {
        // May be empty, for a dead key for instance; KeyDown then sends no OnChar.
        text->assign(chars.begin(), chars.end());
      }
  }
  if (key.flags & kControlBit) *prefix += L"CTRL ";
  if (key.flags & kOptionBit) *prefix += L"ALT ";
  if (key.flags & kShiftBit) *prefix += L"SHIFT ";
  if (key.flags & kCommandBit) *prefix += L"COMMAND ";
}

std::string CommandForKey(unsigned keyval, unsigned flags) {
  // Editing keys are matched before the held-modifier test, so Control+Left is still "moveLeft:".
  // Shift selects the variant that extends the selection, and option widens a deletion to a word.
  const bool shift = (flags & kShiftBit) != 0;
  const bool held = (flags & (kCommandBit | kControlBit)) != 0;
  const bool option = (flags & kOptionBit) != 0;
  auto pick = [shift](const char* plain, const char* extend) { return std::string(shift ? extend : plain); };
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return "insertNewline:";
    case GDK_KEY_Tab: return "insertTab:";
    case GDK_KEY_ISO_Left_Tab: return "insertBacktab:";
    case GDK_KEY_BackSpace: return option ? "deleteWordBackward:" : "deleteBackward:";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return option ? "deleteWordForward:" : "deleteForward:";
    case GDK_KEY_Escape: return "cancelOperation:";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return pick("moveLeft:", "moveLeftAndModifySelection:");
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return pick("moveRight:", "moveRightAndModifySelection:");
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return pick("moveUp:", "moveUpAndModifySelection:");
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return pick("moveDown:", "moveDownAndModifySelection:");
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return pick("scrollToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return pick("scrollToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return pick("scrollPageUp:", "pageUpAndModifySelection:");
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return pick("scrollPageDown:", "pageDownAndModifySelection:");
    default: break;
  }
  // What remains is text unless command or control is held. Option alone does not stop a character
  // from being inserted. Function keys without an editing command, such as F1, also end here.
  if (held || FunctionKeyCharacter(keyval) || IsDeadKey(keyval)) return "noop:";
  gunichar c = gdk_keyval_to_unicode(keyval);
  return c && g_unichar_isprint(c) ? std::string() : "noop:";
}

unsigned EventFlags(unsigned state) {
  unsigned flags = static_cast<unsigned>(PlatformModifierFlags(state));
  // Caps Lock is read straight from the toolkit state. For a key event that state is the one
  // before the event, which OnKey corrects for modifier keys.
  if (state & GDK_LOCK_MASK) flags |= kCapsLockBit;
  return flags;
}

unsigned& PreviousModifierFlags() {
  // One value shared by all views, so a modifier pressed in one window and released in another is
  // still seen as a release.
  static unsigned previous = 0;
  return previous;
}

// --- life ---

KView* KView::Attach(GtkWidget* area, GtkWidget* toplevel) {
  auto* view = new KView(area, toplevel);
  // From here the area owns the view: finalizing the area calls Free, and nobody else may delete
  // it.
  g_object_set_data_full(G_OBJECT(area), kViewKey, view, Free);
  return view;
}

void KView::Free(void* view) { delete static_cast<KView*>(view); }

KView::KView(GtkWidget* area, GtkWidget* toplevel) : m_area(area), m_toplevel(toplevel) {
  gtk_widget_set_can_focus(area, TRUE);
  // GDK delivers only the event kinds a widget has asked for; a handler connected below whose mask
  // is missing here could stay silent.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                  GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  m_im = gtk_im_multicontext_new();
  g_signal_connect(m_im, "commit", G_CALLBACK(OnCommit), this);
  g_signal_connect(m_im, "preedit-changed", G_CALLBACK(OnPreeditChanged), this);
  g_signal_connect(area, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(area, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area, "enter-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  g_signal_connect(area, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(area, "unrealize", G_CALLBACK(OnUnrealize), this);
  // Key equivalents come before the toolkit's accelerators.
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(OnTopKey), this);
  // Makes the area the toplevel's focus widget, so keys that OnTopKey leaves alone arrive at
  // OnKey.
  gtk_window_set_focus(GTK_WINDOW(toplevel), area);
  AttachGestures();
}

KView::~KView() {
  // Comes first because it removes the root-window filter and the toplevel's handler. Both carry
  // |this| and belong to objects that can outlive the view.
  Detach();
  m_hotKeys.clear();
  // Others may still hold a reference to the input context, so dropping ours need not destroy it.
  // Disconnecting first keeps later signals from reaching a deleted view.
  g_signal_handlers_disconnect_by_data(m_im, this);
  g_object_unref(m_im);
  for (GtkGesture* gesture : {m_zoom, m_rotate}) {
    if (!gesture) continue;
    g_signal_handlers_disconnect_by_data(gesture, this);
    g_object_unref(gesture);
  }
}

void KView::Detach() {
  // Can run twice, once when the window goes and again from the destructor: each step checks or
  // resets its own state. The area's handlers stay connected afterwards, but the cleared owner
  // stops them from forwarding anything.
  SetOwner(nullptr);
  if (m_grabbed) {
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    m_grabbed = false;
  }
  if (m_toplevel) g_signal_handlers_disconnect_by_data(m_toplevel, this);
  m_toplevel = nullptr;
}

void* KView::ToolkitWindow() const { return m_area ? gtk_widget_get_window(m_area) : nullptr; }

void KView::SetOwner(MainWnd* owner) {
  // The owner is borrowed and is not deleted here. Desktop changes are watched only while there is
  // one; swapping one owner for another leaves the existing filter in place.
  m_owner = owner;
  EnableSpaceChangeNotification(owner != nullptr);
}

// Gate for the pointer handlers. The key handlers test only that an owner exists, so a disabled
// owner still receives keys.
bool KView::Routable() const { return m_owner && m_owner->IsEnabled(); }

// --- desktop spaces ---

void KView::EnableSpaceChangeNotification(bool on) {
  GdkDisplay* display = gdk_display_get_default();
  // Repeated requests end here, so the filter is never added twice and is removed only if it was
  // added.
  if (!display || on == m_spaceObserved) return;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  if (on) {
    // gdk_window_set_events replaces the whole mask, so the present events are merged in;
    // otherwise other users of the root window would lose theirs.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, reinterpret_cast<GdkFilterFunc>(OnRootEvent), this);
  } else {
    // GDK finds the filter by function and data together, so both must equal those given when it
    // was added.
    gdk_window_remove_filter(root, reinterpret_cast<GdkFilterFunc>(OnRootEvent), this);
  }
  m_spaceObserved = on;
}

int KView::OnRootEvent(void* xevent, void*, void* data) {
  auto* self = static_cast<KView*>(data);
  // A GDK filter receives the native X event, before GDK translates it. Continuing at the end
  // leaves the event to the rest of the program.
  auto* x = static_cast<XEvent*>(xevent);
  if (x->type == PropertyNotify && self->m_area &&
      x->xproperty.atom == gdk_x11_get_xatom_by_name("_NET_CURRENT_DESKTOP")) {
    // The view shows on the new desktop: have it drawn again.
    if (self->m_owner) self->m_owner->OnPaint();
    gtk_widget_queue_draw(self->m_area);
  }
  return GDK_FILTER_CONTINUE;
}

// --- hot keys ---

void KView::AddHotKey(const wchar_t* key) {
  // An entry must be spelled as ProcessKey builds it, for example "COMMAND S". It does not change
  // what the owner is sent; it only silences the bell that an unbound press would ring. Duplicates
  // have no effect, since this is a set.
  if (key) m_hotKeys.insert(key);
}

void KView::RemoveHotKey(const wchar_t* key) {
  if (key) m_hotKeys.erase(key);
}

// --- pointer ---

void KView::UpdateTrackingAreas() {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* window = static_cast<::GdkWindow*>(ToolkitWindow());
  if (!display) return;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // Brings the grab in line with the owner's capture flag and does nothing if they already agree.
  // Without an owner the flag counts as off, so a grab still held is released.
  const bool capture = m_owner && m_owner->IsCaptured();
  if (capture && !m_grabbed && window && gdk_window_is_viewable(window)) {
    // Moves and exits outside the view keep coming while captured.
    GdkGrabStatus status = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                                         nullptr, nullptr);
    // Remembered only on success. After a failure, or while the window is not viewable, a later
    // call tries again.
    m_grabbed = status == GDK_GRAB_SUCCESS;
    if (!m_grabbed) PlatformSystemLog("wndmac: the pointer grab for the mouse capture failed");
  } else if (!capture && m_grabbed) {
    gdk_seat_ungrab(seat);
    m_grabbed = false;
  }
}

int KView::OnButton(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventButton*>(event);
  // Our own click counts: the toolkit's double- and triple-press events
  // follow their plain presses.
  if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
  if (e->button != 1 && e->button != 3) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) {
    // Focus moves to the area and the click is counted even if the owner is disabled and hears
    // nothing of the press.
    gtk_widget_grab_focus(self->m_area);
    GtkSettings* settings = gtk_widget_get_settings(self->m_area);
    int time = 400, distance = 5;
    g_object_get(settings, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance, nullptr);
    // The unsigned time difference survives the 32-bit clock wrapping: 0x40 - 0xFFFFFFC0 is 0x80,
    // or 128 ms. Time and distance are measured from the previous press, not from the first of the
    // series.
    bool again = self->m_clickCount > 0 && e->button == self->m_lastButton &&
                 e->time - self->m_lastPressTime <= static_cast<uint32_t>(time) &&
                 std::fabs(e->x - self->m_lastPressX) <= distance && std::fabs(e->y - self->m_lastPressY) <= distance;
    self->m_clickCount = again ? self->m_clickCount + 1 : 1;
    self->m_lastButton = e->button;
    self->m_lastPressTime = e->time;
    self->m_lastPressX = e->x;
    self->m_lastPressY = e->y;
  }
  if (!self->Routable()) return TRUE;
  const unsigned flags = EventFlags(e->state);
  // Truncation goes toward zero: 12.7 becomes 12 and -0.5 becomes 0. Negative positions can occur
  // while the pointer is grabbed outside the view.
  const auto x = static_cast<long long>(std::trunc(e->x));
  const auto y = static_cast<long long>(std::trunc(e->y));
  MainWnd* owner = self->m_owner;
  if (e->type == GDK_BUTTON_PRESS) {
    if (e->button == 3) {
      owner->OnRButtonDown(flags, x, y);
    } else if (self->m_clickCount % 2) {
      owner->OnLButtonDown(flags, x, y);
    } else {
      owner->OnLButtonDblClk(flags, x, y);
    }
  } else if (e->type == GDK_BUTTON_RELEASE) {
    if (e->button == 3) {
      owner->OnRButtonUp(flags, x, y);
    } else {
      owner->OnLButtonUp(flags, static_cast<int>(x), static_cast<int>(y));
    }
  }
  return TRUE;
}

int KView::OnMotion(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventMotion*>(event);
  if (!self->Routable()) return FALSE;
  const unsigned flags = EventFlags(e->state);
  const auto x = static_cast<long long>(std::trunc(e->x));
  const auto y = static_cast<long long>(std::trunc(e->y));
  // Button 1 takes precedence when several are held. With only button 2 or 3 down the motion is
  // consumed without telling the owner.
  if (e->state & GDK_BUTTON1_MASK) {
    self->m_owner->OnMouseDrag(flags, x, y);
  } else if (!(e->state & (GDK_BUTTON2_MASK | GDK_BUTTON3_MASK))) {
    self->m_owner->OnMouseMove(flags, static_cast<int>(x), static_cast<int>(y));
  }
  return TRUE;
}

int KView::OnScroll(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventScroll*>(event);
  if (!self->Routable()) return FALSE;
  // The platform's deltas: up and left are positive.
  float dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: dy = 1; break;
    case GDK_SCROLL_DOWN: dy = -1; break;
    case GDK_SCROLL_LEFT: dx = 1; break;
    case GDK_SCROLL_RIGHT: dx = -1; break;
    case GDK_SCROLL_SMOOTH:
      // GDK's smooth deltas grow downward and to the right, hence the negation: a delta_y of 0.5
      // is reported as -0.5. A discrete step counts as 1.
      dx = static_cast<float>(-e->delta_x);
      dy = static_cast<float>(-e->delta_y);
      break;
  }
  self->m_owner->OnMouseWheel(EventFlags(e->state), static_cast<int>(std::trunc(e->x)),
                              static_cast<int>(std::trunc(e->y)), dx, dy);
  return TRUE;
}

int KView::OnCrossing(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventCrossing*>(event);
  // Grab changes move no pointer.
  if (e->mode != GDK_CROSSING_NORMAL || !self->Routable()) return FALSE;
  if (e->type == GDK_ENTER_NOTIFY) {
    self->m_owner->OnMouseEnter();
  } else {
    self->m_owner->OnMouseLeave();
  }
  return FALSE;
}

// --- keys ---

int KView::OnTopKey(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventKey*>(event);
  // Returning FALSE lets the toolkit pass the key on to the focused area. Modifier keys have to
  // get there, because OnKey tracks their state.
  if (ModifierKeyBit(e->keyval) || !self->m_area || self->IsMenuBarKey(e)) return FALSE;
  // The window may go in a call into Python; the view stays until we return.
  GtkWidget* area = GTK_WIDGET(g_object_ref(self->m_area));
  bool taken = self->PerformKeyEquivalent(MakeKeyStroke(e));
  g_object_unref(area);
  return taken;
}

bool KView::IsMenuBarKey(const void* event) const {
  auto* e = static_cast<const GdkEventKey*>(event);
  if (!m_owner || !m_owner->Native() || !m_owner->Native()->MenuBar()) return false;
  // The bar inside the window has no other keyboard access.
  char* accel = nullptr;
  // With the setting at "F10", plain F10 is left to the menu bar while Shift+F10 is not, as its
  // modifiers differ. Without this test, PerformKeyEquivalent would consume F10 as a named key.
  g_object_get(gtk_widget_get_settings(m_area), "gtk-menu-bar-accel", &accel, nullptr);
  unsigned keyval = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  // A missing or unparsable setting leaves keyval at 0, and then no key matches.
  if (accel) gtk_accelerator_parse(accel, &keyval, &mods);
  g_free(accel);
  // The default mask leaves out Caps Lock and Num Lock, so those locks don't defeat the
  // comparison.
  const unsigned relevant = e->state & gtk_accelerator_get_default_mod_mask();
  return keyval && gdk_keyval_to_lower(e->keyval) == gdk_keyval_to_lower(keyval) && relevant == mods;
}

bool KView::PerformKeyEquivalent(const KeyStroke& key) {
  if (!m_owner) return false;
  const bool command = (key.flags & kCommandBit) != 0;
  auto command_char = [this, &key](const wchar_t* name) {
    m_owner->OnChar(name, 1, key.flags);
    return true;
  };
  // In input-method mode only command presses are taken here, chosen by key position; everything
  // else goes on to the input context. Control+Shift+Z, X keycode 52, maps to 6 and sends "reDo".
  if (m_supportInputKey) {
    if (!command) return false;
    switch (key.keyCode) {
      case 0: m_owner->OnIMECommand("selectAll"); return true;
      case 6: m_owner->OnIMECommand((key.flags & kShiftBit) ? "reDo" : "unDo"); return true;
      case 7: m_owner->OnIMECommand("cutText"); return true;
      case 8: m_owner->OnIMECommand("copyText"); return true;
      case 9: m_owner->OnIMECommand("pasteText"); return true;
      case 12: return command_char(L"COMMAND QUIT");
      case 13: return command_char(L"COMMAND WINDOW");
      case 46: return command_char(L"COMMAND MINIMIZE");
      default: return false;
    }
  }
  std::u32string chars = RuleCharacters(key);
  // Dead keys and keys without a character give an empty string and are no key equivalent.
  if (chars.size() != 1) return false;
  if (key.flags & kFunctionBit) {
    // Named keys are taken with or without modifiers, and the name carries none: Shift+F5 sends
    // "F5", with the shift flag in the flags argument.
    if (const char* name = FunctionKeyName(chars[0])) {
      std::wstring wide(name, name + std::char_traits<char>::length(name));
      return command_char(wide.c_str());
    }
  }
  if (!command) return false;
  switch (key.keyCode) {
    case 12: return command_char(L"COMMAND QUIT");
    case 13: return command_char(L"COMMAND WINDOW");
    case 46: return command_char(L"COMMAND MINIMIZE");
    default: return false;
  }
}

int KView::OnKey(GtkWidget*, void* event, KView* self) {
  auto* e = static_cast<GdkEventKey*>(event);
  if (!self->m_owner) return FALSE;
  unsigned bit = ModifierKeyBit(e->keyval);
  if (bit) {
    // The event's state predates the key, so the key's own bit is put in or taken out by hand:
    // pressing Shift alone arrives with no shift in the state, and its release still shows it.
    unsigned flags = EventFlags(e->state);
    if (bit == kCapsLockBit) {
      // The lock's own press and release toggle it.
      if (e->type == GDK_KEY_PRESS) flags ^= kCapsLockBit;
    } else if (e->type == GDK_KEY_PRESS) {
      flags |= bit;
    } else {
      flags &= ~bit;
    }
    // The lock changed on its press, so the release brings no news and is not reported.
    if (!(bit == kCapsLockBit && e->type == GDK_KEY_RELEASE)) self->FlagsChanged(flags);
    // The input method follows held modifiers too (its hex entry ends on
    // their release).
    if (self->m_supportInputKey && self->m_owner) gtk_im_context_filter_keypress(self->m_im, e);
    return FALSE;
  }
  if (e->type != GDK_KEY_PRESS) {
    if (self->m_supportInputKey) return gtk_im_context_filter_keypress(self->m_im, e);
    return FALSE;
  }
  self->KeyDown(MakeKeyStroke(e), e);
  return TRUE;
}

void KView::KeyDown(const KeyStroke& key, void* event) {
  auto* e = static_cast<GdkEventKey*>(event);
  if (m_supportInputKey) {
    // Done before filtering, since the input method may open its candidate window during the call.
    PlaceCandidateWindow();
    // Commit and preedit signals fired by the filter call see this flag. It must be off again
    // before the pending unmark below, or UnmarkText would skip resetting the input context.
    m_filtering = true;
    bool taken = gtk_im_context_filter_keypress(m_im, e);
    m_filtering = false;
    // Still set only if no commit or new preedit followed the emptied one, for example when
    // Backspace removed the last composed character.
    if (m_unmarkPending) {
      m_unmarkPending = false;
      UnmarkText();
    }
    if (!taken && m_owner) InterpretKey(key, e->keyval);
    return;
  }
  std::wstring prefix, text;
  ProcessKey(key, &prefix, &text);
  // A printable key reaches the owner twice in this mode: Shift+a comes first as OnChar with
  // "SHIFT A", then as "insertText:" with "A" through InterpretKey.
  if (!text.empty()) m_owner->OnChar((prefix + text).c_str(), 1, key.flags);
  // Must be set before InterpretKey, because DoCommandBySelector looks this name up among the hot
  // keys.
  m_latestKey = prefix + text;
  if (m_owner) InterpretKey(key, e->keyval);
}

void KView::InterpretKey(const KeyStroke& key, unsigned keyval) {
  std::string command = CommandForKey(keyval, key.flags);
  if (command.empty()) {
    InsertText(Utf8Of(key.characters));
  } else {
    DoCommandBySelector(command);
  }
}

void KView::FlagsChanged(unsigned flags) {
  if (!m_owner) return;
  unsigned& previous = PreviousModifierFlags();
  static const struct {
    unsigned bit;
    const wchar_t* word;
    const char* state;
  } kOrder[] = {{kControlBit, L"CTRL", "CTRL "},
                {kOptionBit, L"ALT", "ALT "},
                {kShiftBit, L"SHIFT", "SHIFT "},
                {kCommandBit, L"COMMAND", "COMMAND "}};
  const unsigned before = previous;
  // Stored before the owner is called, so a nested or later change compares with the new state.
  previous = flags;
  if (m_supportInputKey) {
    // The owner gets the full set of held modifiers, not the change: control and shift give "CTRL
    // SHIFT ", and none gives an empty string.
    std::string held;
    for (const auto& m : kOrder) {
      if (flags & m.bit) held += m.state;
    }
    m_owner->OnIMECommand("setKeyState:", held.c_str());
    return;
  }
  const wchar_t* name = L"";
  bool released = false;
  for (const auto& m : kOrder) {
    // The last entry of kOrder that was held before or is held now supplies the name, so adding
    // Control while Shift is down reports "COMMAND". A Caps Lock change with none of the four held
    // reports an empty name.
    if ((flags | before) & m.bit) name = m.word;
    if ((before & m.bit) && !(flags & m.bit)) released = true;
  }
  if (released) {
    m_owner->OnKeyUp(name, 1, flags);
  } else {
    m_owner->OnChar(name, 1, flags);
  }
}

void KView::DoCommandBySelector(const std::string& selector) {
  if (!m_owner) return;
  if (m_supportInputKey) {
    if (selector != "noop:") m_owner->OnIMECommand(selector.c_str());
    return;
  }
  // Only "noop:" has an effect outside input-method mode; other selectors are dropped, the owner
  // having had the key through OnChar.
  if (selector == "noop:" && m_hotKeys.count(m_latestKey)) return;
  // Nobody further along takes the command: the alert sound, as an
  // unhandled "noop:" has.
  if (selector == "noop:" && m_area) gtk_widget_error_bell(m_area);
}

// --- input method ---

void KView::EnableIME(bool on) {
  // Set before the focus call: once it is off, OnPreeditChanged ignores anything the input context
  // emits while losing focus, and the check at the end clears leftover marked text.
  m_supportInputKey = on;
  if (on) {
    gtk_im_context_focus_in(m_im);
  } else {
    gtk_im_context_focus_out(m_im);
  }
  if (HasMarkedText() && m_area && gtk_widget_has_focus(m_area) && m_toplevel &&
      gtk_window_is_active(GTK_WINDOW(m_toplevel))) {
    UnmarkText();
  }
}

void KView::InsertText(const std::string& text) {
  if (!m_owner) return;
  // The composition goes first, so the owner sees the marked text emptied before the final text
  // arrives.
  UnmarkText();
  if (m_owner) m_owner->OnIMECommand("insertText:", text.c_str());
}

void KView::SetMarkedText(const std::string& text, uint64_t selection, TextRange replacement) {
  if (!m_owner) return;
  if (text.empty()) {
    UnmarkText();
  } else {
    m_markedText = text;
    m_owner->OnIMECommand("setMarkedText:", text.c_str(), static_cast<int>(selection));
  }
  // The length is in UTF-16 units, not bytes: two kana take six bytes but count as 2. Set last, as
  // UnmarkText resets the range on the empty path.
  m_markedRange = TextRange{replacement.location, Utf16Length(text)};
}

void KView::UnmarkText() {
  if (!m_owner) return;
  m_markedRange = TextRange{kNotFound, 0};
  // While a key is being filtered the input context is inside its own call, so it is not reset
  // then. The owner is told of the empty marked text below in either case, even if nothing was
  // marked.
  if (HasMarkedText() && !m_filtering && m_area && gtk_widget_has_focus(m_area)) {
    // The input method forgets its composition too; its own preedit
    // signal finds the marked text gone.
    m_markedText.clear();
    gtk_im_context_reset(m_im);
  }
  m_markedText.clear();
  m_owner->OnIMECommand("setMarkedText:", "", 0);
}

void KView::PlaceCandidateWindow() {
  if (!m_owner || !m_area) return;
  int x = 0, y = 0;
  m_owner->GetIMEMarkedTextPosition(x, y);
  // The client answers in the window's bottom-left coordinates; the
  // content view fills the bottom of the frame.
  GdkRectangle r{x, gtk_widget_get_allocated_height(m_area) - y, 0, 0};
  gtk_im_context_set_cursor_location(m_im, &r);
}

void KView::OnCommit(GtkIMContext*, const char* text, KView* self) {
  if (!self->m_supportInputKey) return;
  // InsertText does the unmarking itself, so a pending one would make the owner hear it twice.
  self->m_unmarkPending = false;
  self->InsertText(text ? text : "");
}

void KView::OnPreeditChanged(GtkIMContext* im, KView* self) {
  if (!self->m_supportInputKey || !self->m_owner) return;
  char* text = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
  std::string preedit = text ? text : "";
  g_free(text);
  if (preedit.empty()) {
    // Covers the signal raised by UnmarkText's own reset: the marked text is already cleared, so
    // there is no second unmark.
    if (!self->HasMarkedText()) return;
    if (self->m_filtering) {
      self->m_unmarkPending = true;
    } else {
      self->UnmarkText();
    }
    return;
  }
  self->m_unmarkPending = false;
  // The selection's location in the platform's 16-bit units.
  const char* end = g_utf8_offset_to_pointer(preedit.c_str(), cursor);
  uint64_t selection = Utf16Length(std::string(preedit.c_str(), static_cast<size_t>(end - preedit.c_str())));
  self->PlaceCandidateWindow();
  self->SetMarkedText(preedit, selection, TextRange{kNotFound, 0});
}

int KView::OnFocusIn(GtkWidget*, void*, KView* self) {
  // Outside input-method mode the context is kept unfocused; EnableIME focuses it when the mode is
  // switched on.
  if (self->m_supportInputKey) gtk_im_context_focus_in(self->m_im);
  return FALSE;
}

int KView::OnFocusOut(GtkWidget*, void*, KView* self) {
  if (self->m_supportInputKey) gtk_im_context_focus_out(self->m_im);
  return FALSE;
}

void KView::OnRealize(GtkWidget* widget, KView* self) {
  // The context needs the area's GdkWindow, which exists only while the area is realized;
  // OnUnrealize takes it back before that window is destroyed.
  gtk_im_context_set_client_window(self->m_im, gtk_widget_get_window(widget));
}

void KView::OnUnrealize(GtkWidget*, KView* self) { gtk_im_context_set_client_window(self->m_im, nullptr); }

}  // namespace wndmac

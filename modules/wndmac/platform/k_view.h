// The content view's input half: pointer, wheel and key events of the
// drawing area become calls of its owner window's handlers; in input-method
// mode key presses go to a GtkIMContext and come back as input-method
// commands. It lives as long as the drawing area (freed with it), so a
// handler whose window goes away in a call into Python stays valid.
#ifndef MODULES_WNDMAC_PLATFORM_K_VIEW_H_
#define MODULES_WNDMAC_PLATFORM_K_VIEW_H_

#include <cstdint>
#include <set>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkIMContext GtkIMContext;
typedef struct _GtkGesture GtkGesture;
class MainWnd;

namespace wndmac {

// The platform's modifier flags.
enum ModifierBits : unsigned {
  kCapsLockBit = 0x10000,
  kShiftBit = 0x20000,
  kControlBit = 0x40000,
  kOptionBit = 0x80000,
  kCommandBit = 0x100000,
  kFunctionBit = 0x800000,
};

// The platform's modifier flags of a toolkit modifier state.
unsigned EventFlags(unsigned state);

// The platform's not-found location.
constexpr uint64_t kNotFound = 0x7fffffffffffffffull;

struct TextRange {
  uint64_t location = 0;
  uint64_t length = 0;
};

// What one key press is, in the platform's terms.
struct KeyStroke {
  int keyCode = -1;         // hardware position (-1: none of ours)
  unsigned flags = 0;       // modifier flags
  std::u32string characters;
  std::u32string charactersIgnoringModifiers;
};

// X keycode to the platform's hardware key code, -1 when unmapped.
int PlatformKeyCode(unsigned x_keycode);
// The function-key character of a keyval (0xF700...), 0 for others.
char32_t FunctionKeyCharacter(unsigned keyval);
// The name the plain key-equivalent rule gives a function-key character, or
// null.
const char* FunctionKeyName(char32_t c);
// The platform's view of a toolkit key event (a GdkEventKey).
KeyStroke KeyStrokeOf(const void* gdk_event_key);
// The key name of a press: modifier prefix and key text.
void ProcessKey(const KeyStroke& key, std::wstring* prefix, std::wstring* text);
// The editing command the key interpretation sends for a press, "noop:"
// for keys bound to none; empty when the press inserts its characters.
std::string CommandForKey(unsigned keyval, unsigned flags);
// The process-wide previous modifier state of the modifier-key rule.
unsigned& PreviousModifierFlags();

class KView {
 public:
  // Takes the drawing area and its toplevel; frees itself with the area.
  static KView* Attach(GtkWidget* area, GtkWidget* toplevel);

  void SetOwner(MainWnd* owner);
  MainWnd* Owner() const { return m_owner; }
  // Drops every link to the toplevel (the window is going).
  void Detach();

  void AddHotKey(const wchar_t* key);
  void RemoveHotKey(const wchar_t* key);
  const std::set<std::wstring>& HotKeys() const { return m_hotKeys; }

  void EnableIME(bool on);
  void DiscardIME() { UnmarkText(); }
  bool IMEMode() const { return m_supportInputKey; }
  bool HasMarkedText() const { return !m_markedText.empty(); }
  TextRange MarkedRange() const { return m_markedRange; }
  TextRange SelectedRange() const { return m_selectedRange; }

  // The capture flag changed: a pointer grab while captured.
  void UpdateTrackingAreas();
  void EnableSpaceChangeNotification(bool on);

  // The text-input-client operations.
  void InsertText(const std::string& text);
  void SetMarkedText(const std::string& text, uint64_t selection, TextRange replacement);
  void UnmarkText();
  void DoCommandBySelector(const std::string& selector);

  // The view's X window, or null before it is realized.
  void* ToolkitWindow() const;
  GtkWidget* Widget() const { return m_area; }

 private:
  KView(GtkWidget* area, GtkWidget* toplevel);
  ~KView();
  static void Free(void* view);

  // The toolkit's key that opens the window's menu bar, left to it.
  bool IsMenuBarKey(const void* event) const;
  bool PerformKeyEquivalent(const KeyStroke& key);
  void KeyDown(const KeyStroke& key, void* event);
  void FlagsChanged(unsigned flags);
  void InterpretKey(const KeyStroke& key, unsigned keyval);
  void PlaceCandidateWindow();
  bool Routable() const;

  static int OnTopKey(GtkWidget*, void* event, KView* self);
  static int OnKey(GtkWidget*, void* event, KView* self);
  static int OnButton(GtkWidget*, void* event, KView* self);
  static int OnMotion(GtkWidget*, void* event, KView* self);
  static int OnScroll(GtkWidget*, void* event, KView* self);
  static int OnCrossing(GtkWidget*, void* event, KView* self);
  static int OnFocusIn(GtkWidget*, void* event, KView* self);
  static int OnFocusOut(GtkWidget*, void* event, KView* self);
  static void OnRealize(GtkWidget*, KView* self);
  static void OnUnrealize(GtkWidget*, KView* self);
  static void OnCommit(GtkIMContext*, const char* text, KView* self);
  static void OnPreeditChanged(GtkIMContext*, KView* self);
  static int OnRootEvent(void* xevent, void* event, void* self);
  // Touch-pad pinches and rotations through the toolkit's gesture
  // controllers; both begin together, so the owner hears one begin and one
  // end per gesture.
  void AttachGestures();
  static void OnGestureBegin(GtkGesture*, void* sequence, KView* self);
  static void OnGestureEnd(GtkGesture*, void* sequence, KView* self);
  static void OnScaleChanged(GtkGesture*, double scale, KView* self);
  static void OnAngleChanged(GtkGesture*, double angle, double delta, KView* self);

  GtkWidget* m_area;
  GtkWidget* m_toplevel;
  GtkIMContext* m_im = nullptr;
  MainWnd* m_owner = nullptr;
  bool m_spaceObserved = false;
  bool m_grabbed = false;
  std::wstring m_latestKey;
  std::set<std::wstring> m_hotKeys;
  bool m_supportInputKey = false;
  std::string m_markedText;
  TextRange m_markedRange{kNotFound, 0};
  TextRange m_selectedRange{0, 0};
  // A preedit emptied while a key is being filtered: its unmark waits for
  // the commit that usually follows, so clients hear it once.
  bool m_filtering = false;
  bool m_unmarkPending = false;
  // Our own click counting.
  unsigned m_lastButton = 0;
  uint32_t m_lastPressTime = 0;
  double m_lastPressX = 0, m_lastPressY = 0;
  int m_clickCount = 0;
  // Gestures: the controllers, how many are under way, and the scale and
  // angle (radians, from the start) last reported, for per-event changes.
  GtkGesture* m_zoom = nullptr;
  GtkGesture* m_rotate = nullptr;
  int m_activeGestures = 0;
  double m_lastScale = 1;
  double m_lastAngle = 0;
};

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_K_VIEW_H_

// The edit field: one text input over a main window, for plain text,
// passwords or numbers. It owns a small undecorated field window (a native
// window, so a main window takes it as a child window by its handle) whose
// content is the plain field or the password field. What the user does in
// it comes back as calls of the field's Python callable.
#ifndef MODULES_WNDMAC_EDIT_VESK_EDIT_H_
#define MODULES_WNDMAC_EDIT_VESK_EDIT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "modules/common/py_callback.h"
#include "modules/wndmac/edit/k_formatter.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef unsigned int UINT;
typedef void* HWND;

namespace wndmac {
class KWindow;
struct EditSignals;
}  // namespace wndmac

class CVeskEdit : public PyCallback {
 public:
  struct ARGB {
    int32_t a = 255, r = 0, g = 0, b = 0;
    void set(int32_t a_, int32_t r_, int32_t g_, int32_t b_) {
      a = a_;
      r = r_;
      g = g_;
      b = b_;
    }
  };

  // |text|: UTF-8, at most |length| bytes of it are read (up to its first
  // NUL); null or a negative length gives no initial text. Flags 6 to 10
  // are accepted and not used.
  CVeskEdit(PyObject* callable, const char* text, int length, bool multiline = false, char alignment = 'L',
            bool flag1 = false, bool flag2 = false, bool flag3 = true, bool flag4 = true, bool flag5 = false,
            unsigned int width = 0, unsigned int height = 0);
  ~CVeskEdit() override;

  void Show(bool show);
  void Focus();
  HWND GetHWND();
  HWND GetEditHWND() { return GetHWND(); }
  // New references.
  PyObject* GetText();
  PyObject* GetSelect();
  void SetBgColor(int a, int r, int g, int b);
  void SetFontColor(int a, int r, int g, int b);
  void SetCaretColor(int a, int r, int g, int b);
  void SetText(const char* text, int length);
  void SetPlaceholder(const char* text, int length);
  void SetSelect(int start, int end);
  void SetFont(const wchar_t* family, UINT size, float max_line_height = 0.0f);
  void SetEditable(bool editable);
  void SetPasswordChar(wchar_t c);
  void SetNumberOnly(bool numeric);
  void SetLimit(int limit);
  void SetLinespace(int) {}
  int GetLineCount();

  // From the field classes.
  void OnSetFocus();
  void OnLostFocus();
  void OnTextChange(const std::string& text);
  long OnPaste(const std::string& text);
  void OnPasteDIB(const uint8_t* pixels, size_t size, int width, int height);
  void OnKeyDown(const std::string& name, unsigned, unsigned flags);
  void OnKeyUp(const std::string& name, unsigned, unsigned flags);
  void OnSelectAll();
  void OnCancel();
  void OnReturnKey(const std::string& text);

  // For tests and the field classes.
  bool Multiline() const { return m_multiline; }
  bool Secure() const { return m_secure; }
  char Alignment() const { return m_alignment; }
  const wndmac::KFormatter* AttachedFormatter() const { return m_formatterAttached ? &m_formatter : nullptr; }
  // True while a programmatic change is under way (no events, no rule).
  bool Quiet() const { return m_quiet > 0; }
  // The field shown in the field window.
  GtkWidget* ShownField() const { return m_secure ? m_secureField : m_plainField; }
  // Whether a field is being edited (the field window is key).
  bool HasFieldEditor() const;

 private:
  struct Style {
    bool has_bg = false, has_fg = false;
    ARGB bg, fg;
  };
  void BuildFields(unsigned width, unsigned height);
  void ApplyStyle();
  void ApplyStyleTo(GtkWidget* field, GtkCssProvider* provider);
  void UpdateInsertionPointColor();
  void UpdateParagraphStyle();
  void ShowText(GtkWidget* field, const std::string& text);

  std::unique_ptr<wndmac::KWindow> m_window;
  wndmac::KFormatter m_formatter;
  bool m_formatterAttached = false;
  GtkWidget* m_secureField = nullptr;
  GtkWidget* m_plainField = nullptr;
  GtkCssProvider* m_css[2] = {nullptr, nullptr};
  // The caret starts visible.
  ARGB m_caretColor;
  bool m_caretSet = false;
  bool m_secure = false;
  float m_maxLineHeight = 0;
  char m_alignment;
  bool m_multiline;
  // A native window handle, checked before use.
  void* m_lastParent = nullptr;
  bool m_hasCurrentText = false;
  std::string m_currentText;
  std::string m_pendingText;
  std::string m_fontFamily;
  unsigned m_fontSize = 0;
  Style m_style;
  int m_quiet = 0;

  friend struct wndmac::EditSignals;
};

#endif  // MODULES_WNDMAC_EDIT_VESK_EDIT_H_

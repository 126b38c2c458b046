#include "modules/wndmac/edit/vesk_edit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modules/common/string_convert.h"
#include "modules/wndmac/edit/edit_fields.h"
#include "modules/wndmac/platform/k_window.h"

using wndmac::KWindow;

namespace {

// The bytes of a text handed over with a length: never past the first NUL
// (every text from Python ends in one), nothing for a negative length.
std::string BoundedBytes(const char* text, int length) {
  if (!text || length <= 0) return std::string();
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

int Channel(int v) { return std::clamp(v, 0, 255); }

std::string CssColor(const CVeskEdit::ARGB& c) {
  char buf[96];
  snprintf(buf, sizeof(buf), "rgba(%d,%d,%d,%.6f)", Channel(c.r), Channel(c.g), Channel(c.b),
           static_cast<double>(static_cast<float>(Channel(c.a)) / 255.0f));
  return buf;
}

std::string CssString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') continue;
    out += c;
  }
  return out + "\"";
}

int OnWindowFocusIn(GtkWidget*, void*, CVeskEdit* edit) {
  edit->OnSetFocus();
  return FALSE;
}

int OnWindowFocusOut(GtkWidget*, void*, CVeskEdit* edit) {
  edit->OnLostFocus();
  return FALSE;
}

}  // namespace

CVeskEdit::CVeskEdit(PyObject* callable, const char* text, int length, bool multiline, char alignment, bool, bool,
                     bool, bool, bool, unsigned int width, unsigned int height)
    : m_alignment(alignment), m_multiline(multiline) {
  SetCallback(callable);
  m_pendingText = BoundedBytes(text, length);
  wndmac::NoteEditAlive(this, true);
  BuildFields(width, height);
}

void CVeskEdit::BuildFields(unsigned width, unsigned height) {
  wndmac::WindowOptions options;
  options.style_mask = 0;
  options.gl_content = false;
  m_window = std::make_unique<KWindow>(wndmac::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)},
                                       options);
  GtkWindow* gtk = m_window->Gtk();
  if (!gtk) return;
  // Shown, it is ordered front only: it becomes key by Focus or a click.
  gtk_window_set_focus_on_map(gtk, FALSE);
  g_signal_connect_after(gtk, "focus-in-event", G_CALLBACK(OnWindowFocusIn), this);
  g_signal_connect_after(gtk, "focus-out-event", G_CALLBACK(OnWindowFocusOut), this);
  m_plainField = wndmac::MakePlainField(this, m_multiline);
  m_secureField = wndmac::MakeSecureField(this);
  for (int i = 0; i < 2; ++i) {
    GtkWidget* field = i ? m_plainField : m_secureField;
    m_css[i] = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(field), GTK_STYLE_PROVIDER(m_css[i]),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GTK_IS_ENTRY(field)) gtk_entry_set_width_chars(GTK_ENTRY(field), 1);
  }
  ApplyStyle();
  m_window->SetContentWidget(m_plainField);
  gtk_window_set_focus(gtk, m_plainField);
}

CVeskEdit::~CVeskEdit() {
  wndmac::NoteEditAlive(this, false);
  wndmac::DisconnectField(m_secureField, this);
  wndmac::DisconnectField(m_plainField, this);
  if (m_window && m_window->Gtk()) g_signal_handlers_disconnect_by_data(m_window->Gtk(), this);
  m_window.reset();
  for (GtkWidget* field : {m_secureField, m_plainField}) {
    if (field) g_object_unref(field);
  }
  for (GtkCssProvider* css : m_css) {
    if (css) g_object_unref(css);
  }
}

bool CVeskEdit::HasFieldEditor() const { return m_window && m_window->IsKeyWindow(); }

void CVeskEdit::Show(bool show) {
  if (!m_window) return;
  if (show) {
    if (m_lastParent && KWindow::IsWindow(m_lastParent)) static_cast<KWindow*>(m_lastParent)->AddChildWindow(m_window.get());
    m_window->OrderFront();
    return;
  }
  KWindow* parent = m_window->Parent();
  m_lastParent = parent;
  if (parent) parent->RemoveChildWindow(m_window.get());
  m_window->OrderOut();
}

void CVeskEdit::Focus() {
  if (m_window) m_window->MakeKeyWindow();
}

HWND CVeskEdit::GetHWND() { return m_window.get(); }

PyObject* CVeskEdit::GetText() {
  std::string text = ShownField() ? wndmac::FieldText(ShownField()) : std::string();
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

PyObject* CVeskEdit::GetSelect() {
  int start = 0, end = 0;
  if (HasFieldEditor() && ShownField()) {
    std::string text = wndmac::FieldText(ShownField());
    int s = 0, e = 0;
    wndmac::FieldSelection(ShownField(), &s, &e);
    start = wndmac::Utf16OffsetOfChars(text, std::min(s, e));
    end = wndmac::Utf16OffsetOfChars(text, std::max(s, e));
  }
  return Py_BuildValue("(ii)", start, end);
}

void CVeskEdit::SetBgColor(int a, int r, int g, int b) {
  m_style.has_bg = true;
  m_style.bg.set(a, r, g, b);
  ApplyStyle();
}

void CVeskEdit::SetFontColor(int a, int r, int g, int b) {
  m_style.has_fg = true;
  m_style.fg.set(a, r, g, b);
  ApplyStyle();
}

void CVeskEdit::SetCaretColor(int a, int r, int g, int b) { m_caretColor.set(a, r, g, b); }

void CVeskEdit::ShowText(GtkWidget* field, const std::string& text) {
  if (!field) return;
  ++m_quiet;
  wndmac::SetFieldText(field, text);
  if (GTK_IS_ENTRY(field)) {
    gtk_editable_set_position(GTK_EDITABLE(field), -1);
  } else {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
  }
  --m_quiet;
}

void CVeskEdit::SetText(const char* text, int length) {
  std::string bytes = BoundedBytes(text, length);
  m_hasCurrentText = false;
  m_currentText.clear();
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return;
  m_hasCurrentText = true;
  m_currentText = bytes;
  ShowText(ShownField(), bytes);
}

void CVeskEdit::SetPlaceholder(const char* text, int length) {
  std::string bytes = BoundedBytes(text, length);
  if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) bytes.clear();
  if (ShownField()) wndmac::SetFieldPlaceholder(ShownField(), bytes);
}

void CVeskEdit::SetSelect(int start, int end) {
  if (HasFieldEditor() && ShownField()) {
    std::string text = wndmac::FieldText(ShownField());
    const int units = static_cast<int>(wndmac::Utf16Length(text));
    if (start >= 0 && start <= end && end <= units) {
      bool exact = false;
      int s = wndmac::CharsOfUtf16Offset(text, start, &exact);
      int e = wndmac::CharsOfUtf16Offset(text, end, &exact);
      wndmac::SelectFieldRange(ShownField(), s, e);
    }
  }
  UpdateParagraphStyle();
}

void CVeskEdit::SetFont(const wchar_t* family, UINT size, float max_line_height) {
  m_maxLineHeight = max_line_height;
  if (!family || !m_plainField) return;
  std::string name = convertWideCharStringToCppStdString(family);
  if (name.empty()) return;
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_context_list_families(gtk_widget_get_pango_context(m_plainField), &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = name == pango_font_family_get_name(families[i]);
  g_free(families);
  if (!found) return;
  m_fontFamily = name;
  m_fontSize = size;
  ApplyStyle();
}

void CVeskEdit::SetEditable(bool editable) {
  for (GtkWidget* field : {m_secureField, m_plainField}) {
    if (field) wndmac::SetFieldEditable(field, editable);
  }
}

void CVeskEdit::SetPasswordChar(wchar_t c) {
  const bool secure = c != 0;
  if (secure == m_secure || !m_window || !m_plainField) return;
  const bool focused = HasFieldEditor();
  m_secure = secure;
  m_window->SetContentWidget(ShownField());
  if (m_window->Gtk()) gtk_window_set_focus(m_window->Gtk(), ShownField());
  if (m_hasCurrentText) ShowText(ShownField(), m_currentText);
  if (focused && GTK_IS_ENTRY(ShownField())) gtk_entry_grab_focus_without_selecting(GTK_ENTRY(ShownField()));
}

void CVeskEdit::SetNumberOnly(bool numeric) {
  m_formatter.SetNumeric(numeric);
  m_formatterAttached = true;
}

void CVeskEdit::SetLimit(int limit) {
  m_formatter.SetMaximumLength(static_cast<uint64_t>(static_cast<int64_t>(limit)));
  m_formatterAttached = true;
}

int CVeskEdit::GetLineCount() {
  if (!m_hasCurrentText || m_currentText.empty() || !m_plainField || !m_window) return 0;
  PangoContext* context = gtk_widget_get_pango_context(m_plainField);
  PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(context));
  if (!m_fontFamily.empty()) {
    pango_font_description_set_family(font, m_fontFamily.c_str());
    pango_font_description_set_size(font, static_cast<int>(std::min<unsigned>(m_fontSize, 1u << 20)) * PANGO_SCALE);
  }
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  const double width = std::min(m_window->Frame().width, 1e6);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, m_currentText.data(), static_cast<int>(m_currentText.size()));
  int lines = pango_layout_get_line_count(layout);
  g_object_unref(layout);
  pango_font_description_free(font);
  return lines;
}

void CVeskEdit::ApplyStyle() {
  for (int i = 0; i < 2; ++i) {
    GtkWidget* field = i ? m_plainField : m_secureField;
    if (field && m_css[i]) ApplyStyleTo(field, m_css[i]);
  }
}

void CVeskEdit::ApplyStyleTo(GtkWidget* field, GtkCssProvider* provider) {
  std::string body;
  if (m_style.has_bg) body += "background-color:" + CssColor(m_style.bg) + ";background-image:none;";
  if (m_style.has_fg) body += "color:" + CssColor(m_style.fg) + ";";
  if (m_caretSet) body += "caret-color:" + CssColor(m_caretColor) + ";";
  if (!m_fontFamily.empty()) {
    body += "font-family:" + CssString(m_fontFamily) + ";font-size:" + std::to_string(m_fontSize) + "pt;";
  }
  std::string css = "entry,textview,textview text{" + body + "}";
  css += "entry,textview{border:none;box-shadow:none;border-radius:0;outline:none;min-height:0;}";
  css += "entry{padding:0 2px;}";
  if (field == m_plainField && m_style.has_bg) {
    // A dark field shows its selection in dark grey.
    const float r = Channel(m_style.bg.r) / 255.0f, g = Channel(m_style.bg.g) / 255.0f,
                b = Channel(m_style.bg.b) / 255.0f;
    if (std::sqrt(r * r + g * g + b * b) / 3.0f < 0.5f) {
      css += "entry selection,textview text selection{background-color:#a9a9a9;}";
    }
  }
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

void CVeskEdit::UpdateInsertionPointColor() {
  if (!HasFieldEditor()) return;
  m_caretSet = true;
  ApplyStyle();
}

void CVeskEdit::UpdateParagraphStyle() {
  if (!(m_maxLineHeight > 0) || !HasFieldEditor() || !ShownField()) return;
  wndmac::SetFieldAlignment(ShownField(), m_alignment);
}

void CVeskEdit::OnSetFocus() {
  if (!m_pendingText.empty()) {
    std::string pending;
    pending.swap(m_pendingText);
    SetText(pending.data(), static_cast<int>(pending.size()));
  }
  UpdateInsertionPointColor();
  UpdateParagraphStyle();
  m_lastParent = m_window ? m_window->Parent() : nullptr;
  CallBack("si", "WINDOW FOCUS CHANGED", 1);
}

void CVeskEdit::OnLostFocus() { CallBack("si", "WINDOW FOCUS CHANGED", 0); }

void CVeskEdit::OnTextChange(const std::string& text) {
  m_hasCurrentText = true;
  m_currentText = text;
  UpdateParagraphStyle();
  CallBack("ss#", "text", text.data(), static_cast<Py_ssize_t>(text.size()));
}

long CVeskEdit::OnPaste(const std::string& text) {
  return CallBackAsLong("ss#", "paste", text.data(), static_cast<Py_ssize_t>(text.size()));
}

void CVeskEdit::OnPasteDIB(const uint8_t* pixels, size_t size, int width, int height) {
  CallBack("sy#iii", "pasteDIB", reinterpret_cast<const char*>(pixels), static_cast<Py_ssize_t>(size), width, height,
           width * 4);
}

void CVeskEdit::OnKeyDown(const std::string& name, unsigned, unsigned flags) {
  CallBack("ss#i", "keydown", name.data(), static_cast<Py_ssize_t>(name.size()), static_cast<int>(flags));
}

void CVeskEdit::OnKeyUp(const std::string& name, unsigned, unsigned flags) {
  CallBack("ss#i", "keyup", name.data(), static_cast<Py_ssize_t>(name.size()), static_cast<int>(flags));
}

void CVeskEdit::OnSelectAll() { UpdateParagraphStyle(); }

void CVeskEdit::OnCancel() {
  SetText("", 0);
  // Python's copy of the text follows.
  OnTextChange(std::string());
}

void CVeskEdit::OnReturnKey(const std::string& text) {
  CallBack("ss#", "return key", text.data(), static_cast<Py_ssize_t>(text.size()));
}

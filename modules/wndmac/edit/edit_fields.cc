#include "modules/wndmac/edit/edit_fields.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <vector>

#include "modules/wndmac/clipboard_image.h"
#include "modules/wndmac/edit/vesk_edit.h"
#include "modules/wndmac/platform/k_window.h"

namespace wndmac {
namespace {

constexpr char kSecureKey[] = "vx-edit-secure";

std::set<const CVeskEdit*>& LiveEdits() {
  static std::set<const CVeskEdit*> live;
  return live;
}

std::string Utf8OfWide(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    char buf[6];
    int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

GtkTextBuffer* BufferOf(GtkWidget* field) {
  return GTK_IS_TEXT_VIEW(field) ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)) : nullptr;
}

bool IsSecure(GtkWidget* field) { return g_object_get_data(G_OBJECT(field), kSecureKey) != nullptr; }

// The proposed text of an insertion or deletion, in characters.
std::string Inserted(const std::string& text, int at, const char* piece, int bytes) {
  const char* begin = text.c_str();
  long chars = g_utf8_strlen(begin, static_cast<gssize>(text.size()));
  at = static_cast<int>(std::clamp<long>(at, 0, chars));
  size_t offset = static_cast<size_t>(g_utf8_offset_to_pointer(begin, at) - begin);
  std::string out = text.substr(0, offset);
  out.append(piece, bytes < 0 ? strlen(piece) : static_cast<size_t>(bytes));
  out.append(text, offset, std::string::npos);
  return out;
}

std::string Deleted(const std::string& text, int start, int end) {
  const char* begin = text.c_str();
  long chars = g_utf8_strlen(begin, static_cast<gssize>(text.size()));
  if (end < 0 || end > chars) end = static_cast<int>(chars);
  start = static_cast<int>(std::clamp<long>(start, 0, end));
  size_t a = static_cast<size_t>(g_utf8_offset_to_pointer(begin, start) - begin);
  size_t b = static_cast<size_t>(g_utf8_offset_to_pointer(begin, end) - begin);
  return text.substr(0, a) + text.substr(b);
}

// Hands a key to the field window's parent window, as if it had been
// pressed there; nothing without a parent.
void ForwardKey(GtkWidget* field, GdkEventKey* event) {
  GtkWidget* top = gtk_widget_get_toplevel(field);
  KWindow* window = GTK_IS_WINDOW(top) ? KWindow::FromGtk(top) : nullptr;
  KWindow* parent = window ? window->Parent() : nullptr;
  GtkWindow* target = parent ? parent->Gtk() : nullptr;
  if (!target || !gtk_widget_get_realized(GTK_WIDGET(target))) return;
  GdkEvent* copy = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  if (copy->key.window) g_object_unref(copy->key.window);
  copy->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(target))));
  g_object_ref(target);
  gtk_widget_event(GTK_WIDGET(target), copy);
  g_object_unref(target);
  gdk_event_free(copy);
}

}  // namespace

bool EditAlive(const CVeskEdit* edit) { return LiveEdits().count(edit) != 0; }

void NoteEditAlive(const CVeskEdit* edit, bool alive) {
  if (alive) {
    LiveEdits().insert(edit);
  } else {
    LiveEdits().erase(edit);
  }
}

int TextFieldKeyName(const KeyStroke& key, std::wstring* prefix, std::wstring* word) {
  prefix->clear();
  word->clear();
  const unsigned flags = key.flags;
  const bool control = flags & kControlBit, option = flags & kOptionBit, shift = flags & kShiftBit,
             command = flags & kCommandBit;
  std::u32string chars = key.characters;
  if (control || option || command) {
    chars = key.charactersIgnoringModifiers;
    for (char32_t& c : chars) c = static_cast<char32_t>(g_unichar_toupper(static_cast<gunichar>(c)));
  }
  // One UTF-16 unit exactly.
  if (chars.size() != 1 || chars[0] > 0xFFFF) return 0;
  const char32_t c = chars[0];
  int klass = 0;
  if (flags & kFunctionBit) {
    klass = 1;
    if (const char* name = FunctionKeyName(c)) word->assign(name, name + strlen(name));
  } else {
    klass = (c >= 0x20 && c <= 0x7E) ? 2 : 0;
    switch (key.keyCode) {
      case 12: *word = L"QUIT"; break;
      case 13: *word = L"WINDOW"; break;
      case 36:
      case 76: *word = L"ENTER"; break;
      case 46: *word = L"MINIMIZE"; break;
      case 48: *word = L"TAB"; break;
      case 51: *word = L"BACK"; break;
      case 53: *word = L"ESC"; break;
      default: word->assign(1, static_cast<wchar_t>(c)); break;
    }
  }
  if (control) *prefix += L"CTRL ";
  if (option) *prefix += L"ALT ";
  if (shift && (control || option || command || klass == 0 || (klass == 1 && word->size() > 1))) *prefix += L"SHIFT ";
  if (command) *prefix += L"COMMAND ";
  return klass;
}

// Signal handlers, with access to the edit field.
struct EditSignals {
  static void OnChanged(void*, CVeskEdit* owner) {
    if (owner->Quiet()) return;
    GtkWidget* field = owner->ShownField();
    owner->OnTextChange(FieldText(field));
  }

  static bool Allowed(CVeskEdit* owner, const std::string& proposed) {
    const KFormatter* f = owner->AttachedFormatter();
    return owner->Quiet() || !f || f->IsPartialStringValid(proposed);
  }

  static void OnEntryInsert(GtkEditable* editable, const char* text, int bytes, int* position, CVeskEdit* owner) {
    std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
    if (!Allowed(owner, Inserted(now, position ? *position : 0, text, bytes))) {
      g_signal_stop_emission_by_name(editable, "insert-text");
    }
  }

  static void OnEntryDelete(GtkEditable* editable, int start, int end, CVeskEdit* owner) {
    std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
    if (!Allowed(owner, Deleted(now, start, end))) g_signal_stop_emission_by_name(editable, "delete-text");
  }

  static void OnBufferInsert(GtkTextBuffer* buffer, GtkTextIter* at, const char* text, int bytes, CVeskEdit* owner) {
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer, &s, &e);
    char* all = gtk_text_buffer_get_text(buffer, &s, &e, TRUE);
    std::string now = all ? all : "";
    g_free(all);
    if (!Allowed(owner, Inserted(now, gtk_text_iter_get_offset(at), text, bytes))) {
      g_signal_stop_emission_by_name(buffer, "insert-text");
    }
  }

  static void OnBufferDelete(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, CVeskEdit* owner) {
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer, &s, &e);
    char* all = gtk_text_buffer_get_text(buffer, &s, &e, TRUE);
    std::string now = all ? all : "";
    g_free(all);
    if (!Allowed(owner, Deleted(now, gtk_text_iter_get_offset(start), gtk_text_iter_get_offset(end)))) {
      g_signal_stop_emission_by_name(buffer, "delete-range");
    }
  }

  // Key equivalents (Command held): true when handled here.
  static bool KeyEquivalent(GtkWidget* field, GdkEventKey* e, const KeyStroke& key, CVeskEdit* owner) {
    if (!(key.flags & kCommandBit) || !owner->HasFieldEditor()) return false;
    const bool secure = IsSecure(field);
    int s = 0, t = 0;
    FieldSelection(field, &s, &t);
    const bool selected = s != t;
    const std::u32string& chars = key.charactersIgnoringModifiers;
    const char32_t c = chars.size() == 1 ? chars[0] : 0;
    auto select_all = [&] {
      SelectAllInField(field);
      if (!secure) owner->OnSelectAll();
    };
    // Undo is never possible: the toolkit's fields keep no history.
    if (c == 'x' && selected) {
      g_signal_emit_by_name(field, "cut-clipboard");
    } else if (c == 'c' && selected) {
      g_signal_emit_by_name(field, "copy-clipboard");
    } else if (c == 'v') {
      g_signal_emit_by_name(field, "paste-clipboard");
    } else if (c == 'a') {
      select_all();
    } else if (secure) {
      // Everything else is refused, and the key does nothing more.
      return true;
    } else if (key.keyCode == 0) {
      select_all();
    } else if (key.keyCode == 7 && selected) {
      g_signal_emit_by_name(field, "cut-clipboard");
    } else if (key.keyCode == 8 && selected) {
      g_signal_emit_by_name(field, "copy-clipboard");
    } else if (key.keyCode == 9) {
      g_signal_emit_by_name(field, "paste-clipboard");
    } else {
      ForwardKey(field, e);
    }
    return true;
  }

  static int OnKeyPress(GtkWidget* field, GdkEventKey* e, CVeskEdit* owner) {
    switch (e->keyval) {
      case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
      case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
      case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Caps_Lock:
        return FALSE;
      default: break;
    }
    KeyStroke key = KeyStrokeOf(e);
    g_object_ref(field);
    int taken = HandleKeyPress(field, e, key, owner);
    g_object_unref(field);
    return taken;
  }

  static int HandleKeyPress(GtkWidget* field, GdkEventKey* e, const KeyStroke& key, CVeskEdit* owner) {
    if (KeyEquivalent(field, e, key, owner)) return TRUE;
    if (!IsSecure(field)) {
      std::wstring prefix, word;
      TextFieldKeyName(key, &prefix, &word);
      if (!word.empty()) owner->OnKeyDown(Utf8OfWide(prefix + word), 1, key.flags);
      if (!EditAlive(owner)) return TRUE;
    }
    const bool multiline = GTK_IS_TEXT_VIEW(field);
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
        // Only Shift stops the event; Control and Alt do not.
        if (!(e->state & GDK_SHIFT_MASK)) owner->OnReturnKey(FieldText(field));
        if (!EditAlive(owner)) return TRUE;
        if (multiline) {
          GtkTextBuffer* buffer = BufferOf(field);
          gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
          gtk_text_buffer_insert_interactive_at_cursor(buffer, "\n", 1, TRUE);
        } else {
          ForwardKey(field, e);
        }
        return TRUE;
      case GDK_KEY_Tab:
      case GDK_KEY_KP_Tab:
      case GDK_KEY_ISO_Left_Tab:
        ForwardKey(field, e);
        return TRUE;
      case GDK_KEY_Escape:
        owner->OnCancel();
        return TRUE;
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up:
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down:
        if (multiline) return FALSE;
        ForwardKey(field, e);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static int OnKeyRelease(GtkWidget* field, GdkEventKey* e, CVeskEdit* owner) {
    if (IsSecure(field)) return FALSE;
    KeyStroke key = KeyStrokeOf(e);
    std::wstring prefix, word;
    TextFieldKeyName(key, &prefix, &word);
    if (!word.empty()) owner->OnKeyUp(Utf8OfWide(prefix + word), 1, key.flags);
    return FALSE;
  }

  static void OnPaste(GtkWidget* field, CVeskEdit* owner) {
    GtkClipboard* cb = gtk_widget_get_clipboard(field, GDK_SELECTION_CLIPBOARD);
    g_object_ref(field);
    if (gtk_clipboard_wait_is_text_available(cb)) {
      char* text = gtk_clipboard_wait_for_text(cb);
      if (text) {
        owner->OnPaste(text);
        g_free(text);
        // The toolkit then inserts the text as usual.
        if (EditAlive(owner)) {
          g_object_unref(field);
          return;
        }
      }
    } else if (gtk_clipboard_wait_is_image_available(cb)) {
      GdkPixbuf* image = gtk_clipboard_wait_for_image(cb);
      if (image && gdk_pixbuf_get_bits_per_sample(image) == 8) {
        const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
        const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
        std::vector<uint8_t> pixels =
            CopyClipboardPixels(gdk_pixbuf_read_pixels(image), gdk_pixbuf_get_byte_length(image), w, h,
                                static_cast<size_t>(std::max(stride, 0)), static_cast<size_t>(std::max(channels, 0)));
        if (!pixels.empty()) owner->OnPasteDIB(pixels.data(), pixels.size(), w, h);
      }
      if (image) g_object_unref(image);
    }
    // An image, or nothing usable: nothing is inserted.
    g_signal_stop_emission_by_name(field, "paste-clipboard");
    g_object_unref(field);
  }
};

namespace {

void ConnectCommon(GtkWidget* field, CVeskEdit* owner) {
  g_signal_connect(field, "key-press-event", G_CALLBACK(EditSignals::OnKeyPress), owner);
  g_signal_connect(field, "key-release-event", G_CALLBACK(EditSignals::OnKeyRelease), owner);
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    g_signal_connect(buffer, "changed", G_CALLBACK(EditSignals::OnChanged), owner);
    g_signal_connect(buffer, "insert-text", G_CALLBACK(EditSignals::OnBufferInsert), owner);
    g_signal_connect(buffer, "delete-range", G_CALLBACK(EditSignals::OnBufferDelete), owner);
  } else {
    g_signal_connect(field, "changed", G_CALLBACK(EditSignals::OnChanged), owner);
    g_signal_connect(field, "insert-text", G_CALLBACK(EditSignals::OnEntryInsert), owner);
    g_signal_connect(field, "delete-text", G_CALLBACK(EditSignals::OnEntryDelete), owner);
  }
}

}  // namespace

GtkWidget* MakePlainField(CVeskEdit* owner, bool multiline) {
  GtkWidget* field = multiline ? gtk_text_view_new() : gtk_entry_new();
  g_object_ref_sink(field);
  if (multiline) {
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(field), GTK_WRAP_WORD_CHAR);
  } else {
    gtk_entry_set_has_frame(GTK_ENTRY(field), FALSE);
  }
  ConnectCommon(field, owner);
  g_signal_connect(field, "paste-clipboard", G_CALLBACK(EditSignals::OnPaste), owner);
  return field;
}

GtkWidget* MakeSecureField(CVeskEdit* owner) {
  GtkWidget* field = gtk_entry_new();
  g_object_ref_sink(field);
  gtk_entry_set_has_frame(GTK_ENTRY(field), FALSE);
  gtk_entry_set_visibility(GTK_ENTRY(field), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(field), GTK_INPUT_PURPOSE_PASSWORD);
  g_object_set_data(G_OBJECT(field), kSecureKey, GINT_TO_POINTER(1));
  ConnectCommon(field, owner);
  return field;
}

void DisconnectField(GtkWidget* field, CVeskEdit* owner) {
  if (!field) return;
  g_signal_handlers_disconnect_by_data(field, owner);
  if (GtkTextBuffer* buffer = BufferOf(field)) g_signal_handlers_disconnect_by_data(buffer, owner);
}

std::string FieldText(GtkWidget* field) {
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer, &s, &e);
    char* text = gtk_text_buffer_get_text(buffer, &s, &e, TRUE);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  return gtk_entry_get_text(GTK_ENTRY(field));
}

void SetFieldText(GtkWidget* field, const std::string& text) {
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  } else {
    gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
  }
}

void FieldSelection(GtkWidget* field, int* start, int* end) {
  *start = *end = 0;
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    GtkTextIter s, e;
    gtk_text_buffer_get_selection_bounds(buffer, &s, &e);
    *start = gtk_text_iter_get_offset(&s);
    *end = gtk_text_iter_get_offset(&e);
    return;
  }
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(field), start, end)) {
    *start = *end = gtk_editable_get_position(GTK_EDITABLE(field));
  }
}

void SelectFieldRange(GtkWidget* field, int start, int end) {
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    GtkTextIter s, e;
    gtk_text_buffer_get_iter_at_offset(buffer, &s, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &e, end);
    gtk_text_buffer_select_range(buffer, &s, &e);
    return;
  }
  gtk_editable_select_region(GTK_EDITABLE(field), start, end);
}

void SelectAllInField(GtkWidget* field) {
  if (GtkTextBuffer* buffer = BufferOf(field)) {
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(buffer, &s, &e);
    gtk_text_buffer_select_range(buffer, &s, &e);
    return;
  }
  gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
}

void SetFieldEditable(GtkWidget* field, bool editable) {
  if (GTK_IS_TEXT_VIEW(field)) {
    gtk_text_view_set_editable(GTK_TEXT_VIEW(field), editable);
  } else {
    gtk_editable_set_editable(GTK_EDITABLE(field), editable);
  }
}

void SetFieldPlaceholder(GtkWidget* field, const std::string& text) {
  // The toolkit's text view has no placeholder.
  if (GTK_IS_ENTRY(field)) gtk_entry_set_placeholder_text(GTK_ENTRY(field), text.empty() ? nullptr : text.c_str());
}

void SetFieldAlignment(GtkWidget* field, char letter) {
  if (GTK_IS_TEXT_VIEW(field)) {
    gtk_text_view_set_justification(GTK_TEXT_VIEW(field), letter == 'C'   ? GTK_JUSTIFY_CENTER
                                                          : letter == 'R' ? GTK_JUSTIFY_RIGHT
                                                                          : GTK_JUSTIFY_LEFT);
  } else {
    gtk_entry_set_alignment(GTK_ENTRY(field), letter == 'C' ? 0.5f : letter == 'R' ? 1.0f : 0.0f);
  }
}

int Utf16OffsetOfChars(const std::string& text, int chars) {
  const char* begin = text.c_str();
  long total = g_utf8_strlen(begin, static_cast<gssize>(text.size()));
  chars = static_cast<int>(std::clamp<long>(chars, 0, total));
  size_t bytes = static_cast<size_t>(g_utf8_offset_to_pointer(begin, chars) - begin);
  return static_cast<int>(Utf16Length(text.substr(0, bytes)));
}

int CharsOfUtf16Offset(const std::string& text, int units, bool* exact) {
  int count = 0, at = 0;
  *exact = units == 0;
  for (const char* p = text.c_str(); *p && at < units; p = g_utf8_next_char(p)) {
    at += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
    ++count;
    if (at == units) *exact = true;
  }
  return count;
}

}  // namespace wndmac

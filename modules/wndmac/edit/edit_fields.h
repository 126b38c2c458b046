// The field classes of the edit field on the toolkit: the plain field (an
// entry, or a text view when multiline) and the password field (an entry
// that shows no text), their key names, editing commands, key equivalents,
// pasting and the input rule.
#ifndef MODULES_WNDMAC_EDIT_EDIT_FIELDS_H_
#define MODULES_WNDMAC_EDIT_EDIT_FIELDS_H_

#include <string>

#include "modules/wndmac/platform/k_view.h"

typedef struct _GtkWidget GtkWidget;
class CVeskEdit;

namespace wndmac {

// The key name of a key event in a field: prefix and key word, both empty
// when the press has no name. Returns the key's class (0, 1 or 2).
int TextFieldKeyName(const KeyStroke& key, std::wstring* prefix, std::wstring* word);

// New fields, owned by the caller (a sunk reference), their signals going
// to |owner| until DisconnectField.
GtkWidget* MakePlainField(CVeskEdit* owner, bool multiline);
GtkWidget* MakeSecureField(CVeskEdit* owner);
void DisconnectField(GtkWidget* field, CVeskEdit* owner);

// The widget that takes the text and the focus (a text view's own widget).
std::string FieldText(GtkWidget* field);
void SetFieldText(GtkWidget* field, const std::string& text);
// Selection in characters; false without one (start = end = caret).
void FieldSelection(GtkWidget* field, int* start, int* end);
void SelectFieldRange(GtkWidget* field, int start, int end);
void SelectAllInField(GtkWidget* field);
void SetFieldEditable(GtkWidget* field, bool editable);
void SetFieldPlaceholder(GtkWidget* field, const std::string& text);
// Horizontal alignment: 'C' centred, 'R' right, any other letter left.
void SetFieldAlignment(GtkWidget* field, char letter);

// Characters of |text| (UTF-8) to UTF-16 units and back; a count past the
// end is clamped.
int Utf16OffsetOfChars(const std::string& text, int chars);
int CharsOfUtf16Offset(const std::string& text, int units, bool* exact);

// Whether |edit| still exists (a Python callback may delete it).
bool EditAlive(const CVeskEdit* edit);
void NoteEditAlive(const CVeskEdit* edit, bool alive);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_EDIT_EDIT_FIELDS_H_

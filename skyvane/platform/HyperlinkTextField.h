#ifndef SKYVANE_PLATFORM_HYPERLINKTEXTFIELD_H_
#define SKYVANE_PLATFORM_HYPERLINKTEXTFIELD_H_

#include <gtk/gtk.h>

#include <string>

namespace skyvane {

class CrashReporter;

// A label drawn as a link: coloured, underlined, a pointing-hand cursor and
// clickable; switched off it is dark grey with the arrow cursor.
class HyperlinkTextField {
 public:
  explicit HyperlinkTextField(const std::string& text);
  ~HyperlinkTextField();
  HyperlinkTextField(const HyperlinkTextField&) = delete;
  HyperlinkTextField& operator=(const HyperlinkTextField&) = delete;

  GtkWidget* widget() const { return box_; }
  GtkLabel* label() const { return GTK_LABEL(label_); }

  // Redraws at once.
  void setLinkEnabled(bool enabled);
  // The drawing step: colour, underline and cursor from the fields.
  void awakeFromNib();
  void resetCursorRects();
  void mouseDown();

  std::string href;
  GdkRGBA stringColor;
  bool linkEnabled = true;
  bool underlineBeginEndCharacter = true;
  GdkRGBA currentColor;
  // The crash reporter a folder link collects with before opening.
  CrashReporter* crashReporter = nullptr;

 private:
  static gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static void onRealize(GtkWidget*, gpointer self);

  GtkWidget* box_;
  GtkWidget* label_;
};

}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_HYPERLINKTEXTFIELD_H_

#include "skyvane/platform/HyperlinkTextField.h"

#include "skyvane/CrashReporter.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/Text.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/workspace.h"

namespace skyvane {

namespace {

// The desktop's usual link blue; GTK 3 has no system link colour object.
constexpr GdkRGBA kLinkColor = {0.0, 0.4, 0.8, 1.0};
constexpr GdkRGBA kDarkGray = {1.0 / 3, 1.0 / 3, 1.0 / 3, 1.0};

PangoAttribute* spanning(PangoAttribute* attribute, guint begin, guint end) {
  attribute->start_index = begin;
  attribute->end_index = end;
  return attribute;
}

}  // namespace

HyperlinkTextField::HyperlinkTextField(const std::string& text)
    : stringColor(kLinkColor), currentColor(kLinkColor) {
  box_ = gtk_event_box_new();
  g_object_ref_sink(box_);
  label_ = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  gtk_container_add(GTK_CONTAINER(box_), label_);
  gtk_widget_add_events(box_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(box_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect_after(box_, "realize", G_CALLBACK(onRealize), this);
}

HyperlinkTextField::~HyperlinkTextField() {
  g_signal_handlers_disconnect_by_data(box_, this);
  g_object_unref(box_);
}

void HyperlinkTextField::setLinkEnabled(bool enabled) {
  linkEnabled = enabled;
  awakeFromNib();
}

void HyperlinkTextField::awakeFromNib() {
  currentColor = linkEnabled ? stringColor : kDarkGray;
  const std::string text = gtk_label_get_text(label());
  PangoAttrList* attributes = pango_attr_list_new();
  const auto channel = [](double value) {
    return static_cast<guint16>(value * 65535 + 0.5);
  };
  pango_attr_list_insert(
      attributes, pango_attr_foreground_new(channel(currentColor.red),
                                            channel(currentColor.green),
                                            channel(currentColor.blue)));
  guint begin = 0;
  guint end = static_cast<guint>(text.size());
  if (!underlineBeginEndCharacter && !text.empty()) {
    // By user-perceived character, never by byte.
    const char* first = text.c_str();
    const char* second = g_utf8_next_char(first);
    const char* last = g_utf8_find_prev_char(first, first + text.size());
    begin = static_cast<guint>(second - first);
    end = last && last >= second ? static_cast<guint>(last - first) : begin;
  }
  if (end > begin) {
    pango_attr_list_insert(
        attributes, spanning(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE),
                             begin, end));
  }
  gtk_label_set_attributes(label(), attributes);
  pango_attr_list_unref(attributes);
  resetCursorRects();
}

void HyperlinkTextField::resetCursorRects() {
  GdkWindow* window = gtk_widget_get_window(box_);
  if (!window) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(
      gdk_window_get_display(window), linkEnabled ? "pointer" : "default");
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

void HyperlinkTextField::mouseDown() {
  if (!linkEnabled) return;
  if (contains(href, "http")) {
    platform::openURL(href);
    return;
  }
  const std::string folder = Util::getTempFolder();
  if (!folder.empty()) {
    if (platform::exists(folder)) platform::removeItem(folder);
    if (platform::exists(folder + ".zip")) platform::removeItem(folder + ".zip");
  }
  if (crashReporter) crashReporter->collect(0);
  platform::openFolder(href);
}

gboolean HyperlinkTextField::onPress(GtkWidget*, GdkEventButton* event,
                                     gpointer self) {
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    static_cast<HyperlinkTextField*>(self)->mouseDown();
  }
  return TRUE;
}

void HyperlinkTextField::onRealize(GtkWidget*, gpointer self) {
  static_cast<HyperlinkTextField*>(self)->resetCursorRects();
}

}  // namespace skyvane

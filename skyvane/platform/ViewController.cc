#include "skyvane/platform/ViewController.h"

#include "skyvane/AppDelegate.h"
#include "skyvane/CrashReporter.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/platform/localization.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

namespace {

constexpr char kTitle[] = "Report to Velmora";
constexpr char kHeader[] = "Oops..., %@ has stopped.";
constexpr char kCommentHint[] =
    "Please let us know which %@ feature you were using.";
constexpr char kAcceptPolicy[] =
    "Please accept the Privacy Policy before you continue.";
constexpr char kAgreement[] =
    "By submitting, you agree to send your feedback and e-mail address to "
    "Velmora.";
constexpr char kThankYou[] =
    "Thank you. The report was sent.\nWe will check this issue and improve "
    "our products.";
constexpr char kNotSent[] =
    "The report could not be sent.\nIt is kept and can be sent again later.";

// The program's name goes in as plain text, never as a format.
std::string withName(const std::string& text, const std::string& name) {
  std::string filled = text;
  const size_t at = filled.find("%@");
  if (at != std::string::npos) filled.replace(at, 2, name);
  return filled;
}

}  // namespace

ViewController::ViewController(AppDelegate& owner) : delegate(owner) {}

ViewController::~ViewController() {
  if (window_) gtk_widget_destroy(window_);
}

void ViewController::viewDidLoad() {
  platform::setPreferredLanguage(Util::getLanguageCode(iniMgr.get("lang")));
  cr = delegate.cr.get();
  const std::string exec = iniMgr.get("exec");

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "MacSkyvane2");
  gtk_window_set_default_size(GTK_WINDOW(window_), 520, -1);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(column), 16);
  gtk_container_add(GTK_CONTAINER(window_), column);

  lbHeader = gtk_label_new(withName(platform::localized(kHeader), exec).c_str());
  gtk_label_set_xalign(GTK_LABEL(lbHeader), 0);
  gtk_box_pack_start(GTK_BOX(column), lbHeader, FALSE, FALSE, 0);

  lbFolder = std::make_unique<HyperlinkTextField>("View the report");
  lbFolder->crashReporter = cr;
  gtk_box_pack_start(GTK_BOX(column), lbFolder->widget(), FALSE, FALSE, 0);

  edComment = gtk_entry_new();
  gtk_entry_set_placeholder_text(
      GTK_ENTRY(edComment), withName(platform::localized(kCommentHint), exec).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(edComment), TRUE);
  gtk_box_pack_start(GTK_BOX(column), edComment, FALSE, FALSE, 0);

  edMail = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(edMail), "E-mail address (optional)");
  gtk_entry_set_input_purpose(GTK_ENTRY(edMail), GTK_INPUT_PURPOSE_EMAIL);
  gtk_entry_set_activates_default(GTK_ENTRY(edMail), TRUE);
  gtk_box_pack_start(GTK_BOX(column), edMail, FALSE, FALSE, 0);

  GtkWidget* agreeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  ckAgree = gtk_check_button_new();
  lbAgree = gtk_label_new("I agree to send my feedback and e-mail address.");
  gtk_label_set_line_wrap(GTK_LABEL(lbAgree), TRUE);
  gtk_label_set_xalign(GTK_LABEL(lbAgree), 0);
  lbAgreeBox = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(lbAgreeBox), lbAgree);
  gtk_box_pack_start(GTK_BOX(agreeRow), ckAgree, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(agreeRow), lbAgreeBox, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), agreeRow, FALSE, FALSE, 0);

  lbPrivacy = std::make_unique<HyperlinkTextField>("(Privacy Policy)");
  lbPrivacy->underlineBeginEndCharacter = false;
  gtk_box_pack_start(GTK_BOX(column), lbPrivacy->widget(), FALSE, FALSE, 0);

  GtkWidget* buttonRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  uiWait = gtk_spinner_new();
  btSend = gtk_button_new_with_mnemonic("_Send");
  gtk_widget_set_can_default(btSend, TRUE);
  gtk_box_pack_end(GTK_BOX(buttonRow), btSend, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttonRow), uiWait, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttonRow, FALSE, FALSE, 0);
  gtk_window_set_default(GTK_WINDOW(window_), btSend);

  g_signal_connect(btSend, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<ViewController*>(self)->sendLog();
                   }), this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return !static_cast<ViewController*>(self)->windowShouldClose();
                   }), this);
  // Ctrl+W asks to close as the window's close button does.
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget* window, GdkEventKey* event, gpointer) -> gboolean {
                     if ((event->state & GDK_CONTROL_MASK) && event->keyval == GDK_KEY_w) {
                       gtk_window_close(GTK_WINDOW(window));
                       return TRUE;
                     }
                     return FALSE;
                   }), nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* controller = static_cast<ViewController*>(self);
                     controller->window_ = nullptr;
                     // The last window closed ends the program.
                     controller->delegate.terminate(false);
                   }), this);

  if (Util::isExecValid()) {
    const std::string mail = iniMgr.get("mail");
    if (!mail.empty()) {
      gtk_entry_set_placeholder_text(GTK_ENTRY(edMail), mail.c_str());
      gtk_editable_set_editable(GTK_EDITABLE(edMail), FALSE);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ckAgree), TRUE);
      gtk_widget_set_sensitive(ckAgree, FALSE);
      gtk_label_set_text(GTK_LABEL(lbAgree), platform::localized(kAgreement).c_str());
      gtk_widget_set_opacity(lbAgree, 0.5);
    } else {
      gtk_widget_add_events(lbAgreeBox, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(lbAgreeBox, "button-press-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                         static_cast<ViewController*>(self)->mapClickedWithRecognizer();
                         return TRUE;
                       }), this);
    }
    lbFolder->href = Util::getTempFolder();
    lbPrivacy->href = CrashReporter::getPrivacyURL();
    lbFolder->awakeFromNib();
    lbPrivacy->awakeFromNib();
  } else {
    lbFolder->setLinkEnabled(false);
    lbPrivacy->setLinkEnabled(false);
    gtk_widget_set_sensitive(btSend, FALSE);
  }
}

void ViewController::viewWillAppear() {
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_widget_show_all(window_);
  gtk_widget_hide(uiWait);
  gtk_widget_grab_focus(edComment);
  gtk_window_present(GTK_WINDOW(window_));
}

void ViewController::mapClickedWithRecognizer() {
  if (!gtk_widget_get_sensitive(ckAgree)) return;
  GtkToggleButton* box = GTK_TOGGLE_BUTTON(ckAgree);
  gtk_toggle_button_set_active(box, !gtk_toggle_button_get_active(box));
}

void ViewController::showMessage(const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
      GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), platform::localized(kTitle).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void ViewController::sendLog() {
  if (busy_ || !cr) return;
  const std::string comment = gtk_entry_get_text(GTK_ENTRY(edComment));
  const char* placeholder = gtk_entry_get_placeholder_text(GTK_ENTRY(edMail));
  const std::string mail =
      gtk_editable_get_editable(GTK_EDITABLE(edMail))
          ? gtk_entry_get_text(GTK_ENTRY(edMail))
          : (placeholder ? placeholder : "");
  if (!mail.empty() &&
      !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ckAgree))) {
    showMessage(platform::localized(kAcceptPolicy));
    return;
  }
  setBusy(true);
  CrashReporter* reporter = cr;
  Util::runInBackground([this, reporter, comment, mail] {
    reporter->send(comment, mail, [this](bool accepted) { onSendFinished(accepted); });
  }, nullptr, 0);
}

void ViewController::setBusy(bool busy) {
  busy_ = busy;
  if (!busy) {
    gtk_spinner_stop(GTK_SPINNER(uiWait));
    gtk_widget_hide(uiWait);
    return;
  }
  lbFolder->setLinkEnabled(false);
  lbPrivacy->setLinkEnabled(false);
  const std::string comment = gtk_entry_get_text(GTK_ENTRY(edComment));
  if (!comment.empty()) {
    gtk_entry_set_placeholder_text(GTK_ENTRY(edComment), comment.c_str());
  }
  gtk_widget_set_sensitive(edComment, FALSE);
  gtk_widget_set_sensitive(edMail, FALSE);
  gtk_widget_set_sensitive(ckAgree, FALSE);
  gtk_widget_set_opacity(lbAgree, 0.5);
  gtk_widget_set_sensitive(btSend, FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
  gtk_widget_show(uiWait);
  gtk_spinner_start(GTK_SPINNER(uiWait));
}

void ViewController::onSendFinished(bool accepted) {
  setBusy(false);
  if (!accepted) {
    platform::printLine("[ViewController][onSendFinished] the report was not "
                        "sent; it stays in " + Util::getTempFolder());
  }
  showMessage(platform::localized(accepted ? kThankYou : kNotSent));
  delegate.terminate(!accepted);
}

bool ViewController::windowShouldClose() {
  if (busy_) return false;
  if (iniMgr.get("forcesend") != "1") return true;
  gtk_widget_hide(window_);
  const std::string comment = gtk_entry_get_text(GTK_ENTRY(edComment));
  CrashReporter* reporter = cr;
  AppDelegate* owner = &delegate;
  Util::runInBackground([reporter, owner, comment] {
    if (!reporter) return;
    reporter->send(comment, "", [owner](bool accepted) { owner->terminate(!accepted); });
  }, nullptr, 0);
  return false;
}

}  // namespace skyvane

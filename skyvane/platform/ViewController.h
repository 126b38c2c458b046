#ifndef SKYVANE_PLATFORM_VIEWCONTROLLER_H_
#define SKYVANE_PLATFORM_VIEWCONTROLLER_H_

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "skyvane/INIManager.h"
#include "skyvane/platform/HyperlinkTextField.h"

namespace skyvane {

class AppDelegate;
class CrashReporter;

// The report window: names the program that stopped, takes a comment and an
// e-mail address and sends the report on the user's command.
class ViewController {
 public:
  explicit ViewController(AppDelegate& delegate);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  void viewDidLoad();
  void viewWillAppear();
  void sendLog();
  void mapClickedWithRecognizer();
  // True lets the window close.
  bool windowShouldClose();
  void setBusy(bool busy);
  void onSendFinished(bool accepted);

 private:
  void showMessage(const std::string& text);

  GtkWidget* window_ = nullptr;
  GtkWidget* lbHeader = nullptr;
  std::unique_ptr<HyperlinkTextField> lbFolder;
  std::unique_ptr<HyperlinkTextField> lbPrivacy;
  GtkWidget* edComment = nullptr;
  GtkWidget* edMail = nullptr;
  GtkWidget* ckAgree = nullptr;
  GtkWidget* lbAgree = nullptr;
  GtkWidget* lbAgreeBox = nullptr;
  GtkWidget* btSend = nullptr;
  GtkWidget* uiWait = nullptr;
  INIManager iniMgr;
  AppDelegate& delegate;
  CrashReporter* cr = nullptr;
  bool busy_ = false;
};

}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_VIEWCONTROLLER_H_

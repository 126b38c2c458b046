// The crash-report program: MacSkyvane2 --ini <path>
#include <gtk/gtk.h>

#include "skyvane/AppDelegate.h"
#include "skyvane/platform/ViewController.h"
#include "skyvane/platform/dispatch.h"
#include "skyvane/platform/system_log.h"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    skyvane::platform::systemLog("[MacSkyvane2] no display to show the report window on");
    return 1;
  }
  {
    skyvane::AppDelegate delegate;
    skyvane::ViewController controller(delegate);
    controller.viewDidLoad();
    controller.viewWillAppear();
    gtk_main();
    // The upload's worker may still hand back its completion; it is done
    // before the report is removed.
    skyvane::platform::BackgroundQueue::shared().stop();
    delegate.applicationWillTerminate();
  }
  return 0;
}

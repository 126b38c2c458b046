#include "skyvane/AppDelegate.h"

#include <gtk/gtk.h>

#include "skyvane/platform/system_log.h"

namespace skyvane {

AppDelegate::AppDelegate() : cr(std::make_unique<CrashReporter>()) {
  platform::systemLog("[MacSkyvane2] Start");
  cr->run();
}

void AppDelegate::applicationWillTerminate() {
  CrashReporter::cleanUp(keepReport_);
  platform::systemLog("[MacSkyvane2] End");
}

void AppDelegate::terminate(bool keepReport) {
  keepReport_ = keepReport_ || keepReport;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace skyvane

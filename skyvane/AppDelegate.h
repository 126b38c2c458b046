#ifndef SKYVANE_APPDELEGATE_H_
#define SKYVANE_APPDELEGATE_H_

#include <memory>

#include "skyvane/CrashReporter.h"

namespace skyvane {

// Creates the crash reporter and starts its run at launch; cleans up at exit.
class AppDelegate {
 public:
  AppDelegate();

  void applicationWillTerminate();
  // Ends the main loop; a report that could not be sent is kept.
  void terminate(bool keepReport);

  std::unique_ptr<CrashReporter> cr;

 private:
  bool keepReport_ = false;
};

}  // namespace skyvane

#endif  // SKYVANE_APPDELEGATE_H_

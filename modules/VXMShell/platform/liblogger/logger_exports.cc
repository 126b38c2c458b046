// The two entries of the logger library.
#include <new>

#include "modules/VXMShell/platform/liblogger/file_logger.h"

extern "C" {

__attribute__((visibility("default"))) ILoggerObject* CreateILoggerObject() {
  return new (std::nothrow) FileLogger;
}

__attribute__((visibility("default"))) void ReleaseILoggerObject(ILoggerObject** logger) {
  if (!logger) return;
  delete *logger;
  *logger = nullptr;
}

}  // extern "C"

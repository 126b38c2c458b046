// Logger library double: records the calls the shell makes.
#include <new>
#include <string>

#include "modules/VXMShell/api/logger_object.h"
#include "testing/vxmshell/double_trace.h"

namespace {

class LoggerDouble : public ILoggerObject {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    // Line ends written as \n, so one message stays one trace line.
    std::string line = text ? text : "(null)";
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 2)) line.replace(at, 1, "\\n");
    vxm_double::Trace("OnLogMessage %d %s", static_cast<int>(severity), line.c_str());
  }
  void SetDumpScopeLog(bool) override {}
  bool SetLogFilePath(const char* path) override {
    vxm_double::Trace("SetLogFilePath %s", path ? path : "(null)");
    return true;
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ILoggerObject* CreateILoggerObject() {
  vxm_double::Trace("CreateILoggerObject");
  return new (std::nothrow) LoggerDouble;
}

__attribute__((visibility("default"))) void ReleaseILoggerObject(ILoggerObject** logger) {
  vxm_double::Trace("ReleaseILoggerObject");
  if (!logger) return;
  delete *logger;
  *logger = nullptr;
}

}  // extern "C"

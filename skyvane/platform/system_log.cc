#include "skyvane/platform/system_log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace skyvane {
namespace platform {

namespace {
std::mutex& outputLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

void systemLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputLock());
  // "%s": the line is never a format.
  syslog(LOG_NOTICE, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void printLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(outputLock());
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace platform
}  // namespace skyvane

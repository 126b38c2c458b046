#include "skyvane/Settings.h"

#include <cstdlib>

#include "skyvane/INIManager.h"
#include "skyvane/Text.h"

namespace skyvane {

namespace {

std::string setting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// Callers append entry names to the folders.
std::string asFolder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string Settings::serverHost() {
  return setting("SKYVANE_SERVER_HOST", "skyvane.velmora.com");
}

std::string Settings::privacyHost() {
  return setting("SKYVANE_PRIVACY_HOST", "www.velmora.com");
}

std::string Settings::caFile() { return setting("SKYVANE_CA_FILE", ""); }

long Settings::uploadTimeoutSeconds() {
  int64_t seconds = 0;
  if (!parseDecimal(setting("SKYVANE_UPLOAD_TIMEOUT", "600"), &seconds) ||
      seconds <= 0 || seconds > 86400) {
    return 600;
  }
  return static_cast<long>(seconds);
}

std::string Settings::systemReportsFolder() {
  return asFolder(setting("SKYVANE_SYSTEM_REPORTS_DIR", "/var/crash/"));
}

std::string Settings::userReportsFolder() {
  return asFolder(expandTilde(
      setting("SKYVANE_USER_REPORTS_DIR", "~/.local/state/DiagnosticReports/")));
}

}  // namespace skyvane

#ifndef SKYVANE_SETTINGS_H_
#define SKYVANE_SETTINGS_H_

#include <string>

namespace skyvane {

// Settings from the environment, read at each use:
//   SKYVANE_SERVER_HOST          host[:port] of the crash-report service
//   SKYVANE_PRIVACY_HOST         host of the privacy page
//   SKYVANE_CA_FILE              a CA file added to the system store
//   SKYVANE_SYSTEM_REPORTS_DIR   the system-wide crash-report folder
//   SKYVANE_USER_REPORTS_DIR     the user's crash-report folder
//   SKYVANE_UPLOAD_TIMEOUT       seconds the report upload may take in all
//                                (whole seconds up to a day, else 600)
struct Settings {
  static std::string serverHost();
  static std::string privacyHost();
  static std::string caFile();
  static std::string systemReportsFolder();
  static std::string userReportsFolder();
  static long uploadTimeoutSeconds();
};

// Names the report folder and the usage-log cache are filed under.
inline constexpr char kBundleIdentifier[] = "com.velmora.MacSkyvane2";

}  // namespace skyvane

#endif  // SKYVANE_SETTINGS_H_

// Time, locale, identity, reachability, the information dictionary and the
// temporary folder.
#include <glib.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "modules/PyMacSys/info_dictionary.h"
#include "modules/PyMacSys/locale_codes.h"
#include "modules/PyMacSys/macsys_functions.h"
#include "modules/PyMacSys/platform/host_reachability.h"
#include "teld/platform/identity.h"

namespace {

// The usage-log library reads the platform id from the same place.
constexpr char kMachineIdSetting[] = "TELD_MACHINE_ID_FILE";
constexpr char kDefaultMachineIdPath[] = "/etc/machine-id";

PyObject* Text(const std::string& text) { return PyUnicode_DecodeUTF8(text.data(), text.size(), "replace"); }

}  // namespace

double NSProcessInfo_processInfo_systemUptime() {
  timespec now = {};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0.0;
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

PyObject* NSLocale_currentLocale_localeIdentifier() { return Text(macsys::LocaleIdentifierFromEnvironment()); }

int NSLocale_windowsLocaleCodeFromLocaleIdentifier() {
  int code = macsys::WindowsLocaleCode(macsys::LocaleIdentifierFromEnvironment());
  std::printf("localecode=%d\n", code);
  std::fflush(stdout);
  return code;
}

PyObject* get_IOPlatformUUID() {
  const char* path = g_getenv(kMachineIdSetting);
  std::string id = teld::platform::ReadPlatformId(path && *path ? path : kDefaultMachineIdPath);
  if (id.empty()) Py_RETURN_NONE;
  return Text(id);
}

bool IsConnectedToInternet(char* host) { return macsys::HostReachable(host); }

PyObject* get_NSBundle_mainBundle_infoDictionary(char* key, char* fallback) {
  std::optional<std::string> value = key ? macsys::InfoValueFromSetting(key) : std::nullopt;
  if (value) return Text(*value);
  if (!fallback) Py_RETURN_NONE;
  return Text(fallback);
}

PyObject* get_NSTemporaryDirectory() {
  // With the trailing separator, as the platform call gives it.
  std::string folder = g_get_tmp_dir();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return Text(folder);
}

#include "skyvane/platform/localization.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace skyvane {
namespace platform {

namespace {

constexpr char kDomain[] = "MacSkyvane2";

struct Catalog {
  std::mutex mutex;
  std::string language;
  std::map<std::string, std::string> looked;
  bool bound = false;
};

Catalog& catalog() {
  static Catalog* shared = new Catalog;
  return *shared;
}

std::string executableFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string full(path, static_cast<size_t>(length));
  return full.substr(0, full.rfind('/'));
}

// Catalog folders carry gettext's locale names.
std::string gettextName(const std::string& localization) {
  if (localization == "zh-Hans") return "zh_CN";
  if (localization == "zh-Hant") return "zh_TW";
  return localization;
}

}  // namespace

void setPreferredLanguage(const std::string& localization) {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.language = localization;
  ::setenv("LANGUAGE", gettextName(localization).c_str(), 1);
  // gettext ignores LANGUAGE in the plain "C" locale.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (!messages || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
}

std::string preferredLanguage() {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.language;
}

std::string localized(const std::string& english) {
  Catalog& c = catalog();
  std::lock_guard<std::mutex> lock(c.mutex);
  const auto found = c.looked.find(english);
  if (found != c.looked.end()) return found->second;
  if (!c.bound) {
    bindtextdomain(kDomain, (executableFolder() + "/locale").c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    c.bound = true;
  }
  const std::string text = dgettext(kDomain, english.c_str());
  c.looked.emplace(english, text);
  return text;
}

}  // namespace platform
}  // namespace skyvane

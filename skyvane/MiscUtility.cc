#include "skyvane/MiscUtility.h"

#include <ctime>
#include <utility>

#include "skyvane/INIManager.h"
#include "skyvane/Settings.h"
#include "skyvane/Text.h"
#include "skyvane/platform/dispatch.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/http_upload.h"
#include "skyvane/platform/shell.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

int64_t Util::currentTime() {
  static const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return now;
}

std::string Util::userDiagnosticReportsFolder() {
  static const std::string folder = Settings::userReportsFolder();
  return folder;
}

bool Util::isExecValid(const std::string& exec) {
  // Markers, and names that could lead the report folder elsewhere.
  return !contains(exec, "(NO") && isPlainName(exec);
}

bool Util::isExecValid() { return isExecValid(INIManager().get("exec")); }

std::string Util::getTempFolder() {
  if (!isExecValid()) return "";
  const std::string exec = INIManager().get("exec");
  std::string error;
  const auto support = platform::userApplicationSupportFolder(&error);
  if (!support) {
    platform::printLine("[Util][getTempFolder] " + error);
    return appendPathComponent(userDiagnosticReportsFolder(), exec);
  }
  return appendPathComponent(appendPathComponent(*support, kBundleIdentifier),
                             exec);
}

bool Util::createFolder(const std::string& path, bool intermediate) {
  return platform::createFolder(path, intermediate, nullptr);
}

std::string Util::getUserType() {
  std::string error;
  if (platform::listFolder(Settings::systemReportsFolder(), &error)) {
    return "Admin";
  }
  platform::printLine("[Util][getUserType] " + error);
  return "Standard";
}

std::string Util::runShell(const std::string& command) {
  return platform::runShell(command);
}

std::string Util::getOSType() {
  const std::string version = trim(runShell(
      "sed -n 's/^VERSION_ID=//p' /etc/os-release | tr -d '\"'"));
  const std::string machine = trim(runShell("uname -m"));
  return version + "(" + machine + ")";
}

std::string Util::ramSizeText(const std::string& bytes) {
  int64_t value = 0;
  if (!parseDecimal(bytes, &value) || value < 0) return "";
  return std::to_string(value / 1048576) + "MB";
}

std::string Util::getRAMSize() {
  return ramSizeText(trim(runShell(
      "awk '/^MemTotal:/ { printf \"%.0f\", $2 * 1024 }' /proc/meminfo")));
}

std::string Util::getStringBetween(const std::string& begin,
                                   const std::string& end,
                                   const std::string& text) {
  const size_t first = text.find(begin);
  if (first == std::string::npos) return "";
  const size_t from = first + begin.size();
  const size_t to = text.find(end, from);
  if (to == std::string::npos) return "";
  return text.substr(from, to - from);
}

void Util::copyItem(const std::string& from, const std::string& to) {
  std::string error;
  if (!platform::copyItem(from, to, &error)) {
    platform::printLine("[Util][copyItem] " + error);
  }
}

std::string Util::getFileContent(const std::string& path) {
  std::string error;
  const auto content = platform::readFile(path, kMaxCrashFileBytes, &error);
  if (!content) {
    platform::printLine("[Util][getFileContent] " + error);
    return "";
  }
  return *content;
}

void Util::runInBackground(std::function<void()> work,
                           std::function<void()> completion,
                           double delaySeconds) {
  platform::BackgroundQueue::shared().post(
      [work = std::move(work), completion = std::move(completion),
       delaySeconds]() mutable {
        if (work) work();
        if (completion) platform::runOnMain(std::move(completion), delaySeconds);
      });
}

std::string Util::getLanguageCode(const std::string& lang) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"DEU", "de"}, {"ESP", "es"}, {"FRA", "fr"},      {"ITA", "it"},
      {"NLD", "nl"}, {"CHS", "zh-Hans"}, {"CHT", "zh-Hant"}, {"JPN", "ja"},
      {"KOR", "ko"}};
  for (const auto& [code, name] : kTable) {
    if (lang == code) return name;
  }
  return "en";
}

std::string WerManager::uploadURL() {
  return "https://" + Settings::serverHost() + "/prog/util/skyvane/sendlog.jsp";
}

void WerManager::upload(const std::map<std::string, std::string>& record,
                        std::function<void(bool)> completion) {
  platform::UploadForm form;
  form.url = uploadURL();
  form.caFile = Settings::caFile();
  form.totalSeconds = Settings::uploadTimeoutSeconds();
  const std::string zipPath = Util::getTempFolder() + ".zip";
  form.fileName = zipPath;
  form.filePath = zipPath;
  for (const auto& [key, value] : record) form.fields.emplace_back(key, value);

  const platform::UploadResult result = platform::postForm(form);
  bool accepted = false;
  if (result.answered) {
    platform::printLine(std::to_string(result.bodySize) + " bytes");
    accepted = result.status >= 200 && result.status < 300;
    if (!accepted) {
      platform::printLine("[WerManager][upload] the server answered " +
                          std::to_string(result.status));
    }
  } else {
    platform::printLine(result.error);
  }
  platform::runOnMain([completion = std::move(completion), accepted] {
    if (completion) completion(accepted);
  }, 0);
}

}  // namespace skyvane

#include "skyvane/MacDumper.h"

#include <chrono>
#include <thread>
#include <utility>

#include "skyvane/MiscUtility.h"
#include "skyvane/Settings.h"
#include "skyvane/Text.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/system_log.h"

namespace skyvane {

MacDumper::MacDumper() : MacDumper(INIManager()) {}

MacDumper::MacDumper(INIManager ini)
    : iniMgr(std::move(ini)),
      pause([] { std::this_thread::sleep_for(std::chrono::seconds(1)); }) {}

void MacDumper::dump(int retry) {
  std::string path;
  for (int attempt = 0;; ++attempt) {
    path = findCrashFile(Settings::systemReportsFolder());
    if (path.empty()) path = findCrashFile(Util::userDiagnosticReportsFolder());
    if (attempt > retry || !path.empty()) break;
    pause();
  }
  if (!path.empty()) {
    Util::copyItem(path, appendPathComponent(Util::getTempFolder(),
                                             lastPathComponent(path)));
    const CrashFrameInfo frame = parseFileContent(path);
    strModName = frame.moduleName;
    strOffset = frame.offset;
    strFuncName = frame.functionText;
  } else if (Util::getUserType() != "Admin") {
    strModName = strOffset = strFuncName = "(StdUser)";
  }
}

std::string MacDumper::findCrashFile(const std::string& folder) const {
  std::string error;
  const auto names = platform::listFolder(folder, &error);
  if (!names) {
    platform::printLine("[MacDumper][findCrashFile] " + error);
    return "";
  }
  const std::string exec = iniMgr.get("exec");
  const std::string pid = iniMgr.get("pid");
  std::string result;
  for (const std::string& name : *names) {
    const std::string extension = pathExtension(name);
    if (extension != "crash" && extension != "ips") continue;
    if (getExecName(name) != exec) continue;
    const std::string path = appendPathComponent(folder, name);
    if (getPid(path) == pid) {
      result = path;
    } else if (platform::exists(path)) {
      platform::removeItem(path);
    }
  }
  return result;
}

std::string MacDumper::getExecName(const std::string& entryName) {
  const char* separator = contains(entryName, "crash") ? "_"
                          : contains(entryName, "ips") ? "-"
                                                       : nullptr;
  if (!separator) return "";
  const auto pieces = split(entryName, separator, true);
  return pieces.empty() ? "" : pieces.front();
}

std::string MacDumper::getPid(const std::string& path) {
  static const std::string kIpsMarker = "\"pid\" : ";
  const bool textReport = contains(path, "crash");
  const bool jsonReport = !textReport && contains(path, "ips");
  for (const std::string& line :
       split(Util::getFileContent(path), "\n", true)) {
    if (textReport && contains(line, "Process:")) {
      return trim(Util::getStringBetween("[", "]", line));
    }
    if (jsonReport && contains(line, kIpsMarker)) {
      return trim(Util::getStringBetween(kIpsMarker, ",", line));
    }
  }
  return "0";
}

}  // namespace skyvane

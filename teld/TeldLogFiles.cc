// Registration fields, the cache folder and the current log.
#include <unistd.h>

#include "teld/LogFile.h"
#include "teld/Teld.h"
#include "teld/Utility.h"

namespace teld {

bool Teld::parseAPREG(const std::string& APRegContent) {
  return parseItems(parseAPREGInto, APRegContent, apregDict,
                    "[Teld] parseAPREG() : apregDict is ");
}

bool Teld::parseInitTags(const std::string& initTags) {
  return parseItems(parseInitTagsInto, initTags, initTagsDict,
                    "[Teld] parseInitTags() : initTagsDict is ");
}

bool Teld::parseItems(void (*parse)(const std::string&, StringMap&),
                      const std::string& text, StringMap& dict,
                      const char* message) {
  std::lock_guard<std::mutex> guard(logMutex_);
  parse(text, dict);
  dumpMsg(message + describe(dict));
  for (const auto& [name, value] : dict) logDict[name] = value;
  return true;
}

bool Teld::getLogCachePath(std::string& pathName, const std::string& vendorID,
                           const std::string& exeName) {
  std::optional<std::string> downloads = downloadsPath();
  if (!downloads) {
    dumpMsg("[Teld] getLogCachePath() : get Downloads Path failed.");
    return false;
  }
  pathName = *downloads + kHiddenRoot + "/" + vendorID + "/" + exeName;
  return createDirectory(pathName, true);
}

bool Teld::getLogSavedFileName(std::string& fileName) {
  std::string temp;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    temp = logCachePath + "/Temp";
  }
  if (!createDirectory(temp, true)) {
    dumpMsg("[Teld] getLogSavedFileName() : create temp log cache path failed.");
    return false;
  }
  fileName = temp + "/" + newUuidText() + ".json";
  return true;
}

bool Teld::generateLogHeader() {
  std::lock_guard<std::mutex> lock(lock_GenerateLogHeader);
  if (!moveLogToCacheFolder()) return false;
  std::string fileName;
  if (!getLogSavedFileName(fileName)) return false;
  std::lock_guard<std::mutex> guard(logMutex_);
  logCacheFile = fileName;
  dumpMsg("[Teld] generateLogHeader() : logCacheFile is " + logCacheFile);
  logDict["exe_name"] = executeName;
  logDict["sci"] = memberID;
  logDict["dll_name"] = moduleName;
  logDict["scf"] = ratePlan;
  logDict["scc"] = "";
  logDict["uuid"] = getUUID();
  logDict["Process_ID"] = static_cast<Json::Int>(getpid());
  logDict["teld_ver"] = kTeldVersion;
  for (const auto& [name, value] : initTagsDict) logDict[name] = value;
  for (const auto& [name, value] : apregDict) logDict[name] = value;
  return writeCurrentLogLocked();
}

bool Teld::moveLogToCacheFolder() {
  std::lock_guard<std::mutex> guard(logMutex_);
  if (pathExists(logCacheFile)) {
    const std::string name = lastPathComponent(logCacheFile);
    dumpMsg("[Teld] moveLogToCacheFolder() : " + name + " has been moved.");
    std::string error;
    if (!moveFile(logCacheFile, logCachePath + "/" + name, &error)) {
      dumpMsg("[Teld] moveLogToCacheFolder() : Move Log To Cache Folder failed, " +
              error);
      return false;
    }
  }
  logDict = Json::Value(Json::objectValue);
  events = Json::Value(Json::arrayValue);
  return true;
}

void Teld::moveJsonLogsFromTempToCacheFolder() {
  std::string cachePath;
  {
    std::lock_guard<std::mutex> guard(logMutex_);
    cachePath = logCachePath;
  }
  const std::string temp = cachePath + "/Temp";
  const char kFailed[] =
      "[Teld] moveJsonLogsFromTempToCacheFolder() : failed to get contents from Temp path.";
  std::optional<std::vector<std::string>> names = listDirectory(temp);
  if (!names) {
    dumpMsg(kFailed);
    return;
  }
  for (const std::string& name : *names) {
    dumpMsg("[Teld] moveJsonLogsFromTempToCacheFolder() : Found " + name);
    const std::string path = temp + "/" + name;
    if (!isLogFileCandidate(path)) continue;
    if (checkLogFileValid(path)) {
      std::string error;
      if (!moveFile(path, cachePath + "/" + name, &error)) {
        dumpMsg(kFailed);
        return;
      }
    } else {
      removeFile(path);
      dumpMsg("[Teld] moveJsonLogsFromTempToCacheFolder() : " + path +
              " is removed since it is invalid.");
    }
  }
}

bool Teld::saveTeldLog(const std::string& path, const std::string& content) const {
  if (path.empty() || !writeFileReplacing(path, content)) {
    dumpMsg("[Teld] saveTeldLog() : Save Teld Log failed!");
    return false;
  }
  return true;
}

bool Teld::writeCurrentLogLocked() {
  std::optional<std::string> text = jsonString(logDict);
  return text && saveTeldLog(logCacheFile, *text);
}

bool Teld::writeCurrentLog() {
  std::lock_guard<std::mutex> guard(logMutex_);
  return writeCurrentLogLocked();
}

}  // namespace teld

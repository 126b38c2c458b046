#include "teld/LogFile.h"

#include <iostream>
#include <optional>

#include "teld/Utility.h"

namespace teld {

std::optional<std::string> loadTeldLog(const std::string& path) {
  std::string error;
  std::optional<std::string> bytes = readFile(path, kMaxLogFileBytes, &error);
  if (!bytes) {
    std::cout << "[Teld] loadTeldLog() : refused " << error << std::endl;
    return std::nullopt;
  }
  return validUtf8(*bytes);
}

bool checkLogFileValid(const std::string& path) {
  if (!pathExists(path)) return false;
  std::string error;
  std::optional<Json::Value> root = parseJson(loadTeldLog(path).value_or(""), &error);
  if (!root) {
    std::cout << error << std::endl;
    return false;
  }
  if (!root->isObject() || root->empty()) return false;
  for (const char* member : {"uuid", "PRODUCT", "VERSION", "VERSIONTYPE", "SR",
                             "CHANNEL", "CUSTOMERNO", "event"}) {
    if (!root->isMember(member)) return false;
  }
  const Json::Value& uuid = (*root)["uuid"];
  if (!uuid.isString() || uuid.asString().empty()) return false;
  const Json::Value& events = (*root)["event"];
  if (!events.isArray() || events.empty()) return false;
  for (const Json::Value& event : events) {
    if (!event.isObject()) return false;
  }
  const Json::Value& first = events[0];
  return first.isMember("time") && first["time"].isString();
}

}  // namespace teld

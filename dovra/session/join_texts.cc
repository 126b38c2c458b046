#include "dovra/session/join_texts.h"

#include <cstring>
#include <utility>

#include <json/json.h>

#include "vx_utility/json/json_utils.h"

namespace dovra {
namespace {

std::pair<std::string, std::string> SplitAtColon(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {text, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

std::string OneLine(const Json::Value& value) { return vx_utility::JsonValueToString(value) + "\n"; }

// A fixed text field of a caller's record, never read past its size.
std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

std::string DeviceInfoBuilder::Build(const DeviceTexts& texts) {
  Json::Value root(Json::objectValue);
  root["version"] = 1;
  root["device_id"] = texts.device_id;
  const struct {
    const std::string& text;
    const char* name_key;
    const char* detail_key;
  } pairs[] = {{texts.os, "os_name", "os_version"},
               {texts.cpu, "cpu_name", "cpu_core"},
               {texts.gpu, "gpu_name", "gpu_driver"}};
  for (const auto& pair : pairs) {
    const auto parts = SplitAtColon(pair.text);
    root[pair.name_key] = parts.first;
    root[pair.detail_key] = parts.second;
  }
  root["phone_model"] = texts.phone_model;
  root["retry_times"] = built_++;
  return OneLine(root);
}

void AppendJoinInfoJson(std::string* text, const std::string& join_token, const std::string& event_id, int user_id,
                        const std::string& query_ip, const std::string& send_log) {
  if (!text) return;
  Json::Value root(Json::objectValue);
  root["join_token"] = join_token;
  root["event_id"] = event_id;
  root["user_id"] = user_id;
  root["query_ip"] = query_ip;
  root["send_log"] = send_log;
  *text += OneLine(root);
}

void BuildCorpInfoJson(const Dovra_WebinarViewerInfo& info, std::string* text) {
  if (!text) return;
  Json::Value root(Json::objectValue);
  root["corp"] = Field(info.corporate, sizeof(info.corporate));
  root["dept"] = Field(info.department, sizeof(info.department));
  root["title"] = Field(info.title, sizeof(info.title));
  *text = OneLine(root);
}

}  // namespace dovra

// Settings file and configuration download.
#include <algorithm>
#include <iostream>

#include "teld/Teld.h"
#include "teld/Utility.h"

namespace teld {

namespace {

// The configuration download ends after this long, answered or not.
constexpr long kGetConfigTimeoutMs = 5000;
// Three integer members; a longer answer (inflated, when compressed) ends
// the download as a failure.
constexpr size_t kMaxConfigAnswerBytes = 64u << 10;

std::string orAbsent(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "nil";
}

}  // namespace

int64_t Teld::settingOr(std::optional<int64_t> J_Teld::*field, int64_t fallback,
                        int64_t lowerBound) const {
  std::lock_guard<std::mutex> guard(settingsMutex_);
  const int64_t value = j_Teld && (*j_Teld).*field ? *((*j_Teld).*field) : fallback;
  return std::max(value, lowerBound);
}

bool Teld::loadTeldJSON() {
  std::lock_guard<std::mutex> guard(settingsMutex_);
  if (!path_TeldJSON) return false;
  if (!pathExists(*path_TeldJSON)) {
    j_Teld = J_Teld{};
    return true;
  }
  std::string error;
  std::optional<std::string> bytes =
      readFile(*path_TeldJSON, kMaxSettingsFileBytes, &error);
  if (!bytes) {
    dumpMsg("[Teld] loadTeldJSON() : refused " + error);
    dumpMsg("[Teld] loadTeldJSON() : failed to load teld.json");
    return false;
  }
  j_Teld = J_Teld::Decode(*bytes).value_or(J_Teld{});
  return true;
}

bool Teld::saveTeldJSON() {
  std::lock_guard<std::mutex> guard(settingsMutex_);
  if (!j_Teld || !path_TeldJSON) return false;
  if (!writeFileReplacing(*path_TeldJSON, j_Teld->Encode())) {
    dumpMsg("[Teld] saveTeldJSON() : failed to save teld.json");
    return false;
  }
  return true;
}

bool Teld::getConfig() {
  platform::HttpRequest request;
  request.url = serviceUrl(kGetConfigPath);
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.acceptEncoding = "gzip, deflate";
  request.totalTimeoutMs = kGetConfigTimeoutMs;
  request.maxBodyBytes = kMaxConfigAnswerBytes;
  const platform::HttpResponse response = http_.Post(request, &stopping_);

  bool result = false;
  if (!response.transportOk) {
    std::cout << "Failure" << std::endl << response.error << std::endl;
  } else {
    result = applyConfigAnswer(response.body);
  }
  if (response.status != 0) {
    std::cout << "SendHttpPostRequsetString() Status Code = " << response.status
              << std::endl;
  }
  if (!result) dumpMsg("[Teld] getConfig() : get Config failed!");
  return result;
}

bool Teld::applyConfigAnswer(const std::string& text) {
  std::string error;
  std::optional<Json::Value> root = parseJson(text, &error);
  if (!root) {
    std::cout << error << std::endl;
    return false;
  }
  if (!root->isObject()) return false;
  for (const std::string& name : root->getMemberNames()) {
    if (!jsonInteger((*root)[name])) return false;
  }
  auto member = [&](const char* name) -> std::optional<int64_t> {
    if (!root->isMember(name)) return std::nullopt;
    return jsonInteger((*root)[name]);
  };

  std::lock_guard<std::mutex> guard(settingsMutex_);
  if (j_Teld) {
    j_Teld->init_interval = member("First_Interval");
    j_Teld->interval = member("Interval");
    if (std::optional<int64_t> size = member("Size_Limit")) {
      j_Teld->size = std::min(*size, kMaxSizeLimit);
    }
  }
  const J_Teld shown = j_Teld.value_or(J_Teld{});
  dumpMsg("[Teld] getConfig() : First_Interval=" + orAbsent(shown.init_interval) +
          ", Interval=" + orAbsent(shown.interval) +
          ", Size_Limit=" + orAbsent(shown.size));
  return true;
}

std::string Teld::serviceUrl(const char* path) const {
  return "https://" + environment_.serviceHost + path;
}

}  // namespace teld

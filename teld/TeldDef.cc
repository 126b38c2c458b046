#include "teld/TeldDef.h"

#include "teld/Utility.h"

namespace teld {

namespace {

constexpr const char* kKeys[] = {"init_Flsuh", "interval", "init_interval",
                                 "size"};

}  // namespace

std::string J_Teld::Encode() const {
  Json::Value object(Json::objectValue);
  const std::optional<int64_t>* fields[] = {&init_Flsuh, &interval,
                                            &init_interval, &size};
  for (size_t i = 0; i < 4; ++i) {
    if (*fields[i]) object[kKeys[i]] = Json::Int64(**fields[i]);
  }
  return jsonString(object).value_or("{}");
}

std::optional<J_Teld> J_Teld::Decode(const std::string& text) {
  std::optional<Json::Value> root = parseJson(text);
  if (!root || !root->isObject()) return std::nullopt;
  J_Teld record;
  std::optional<int64_t>* fields[] = {&record.init_Flsuh, &record.interval,
                                      &record.init_interval, &record.size};
  for (size_t i = 0; i < 4; ++i) {
    if (!root->isMember(kKeys[i])) continue;
    std::optional<int64_t> value = jsonInteger((*root)[kKeys[i]]);
    if (!value) return std::nullopt;
    *fields[i] = value;
  }
  return record;
}

bool operator==(const J_Teld& a, const J_Teld& b) {
  return a.init_Flsuh == b.init_Flsuh && a.interval == b.interval &&
         a.init_interval == b.init_interval && a.size == b.size;
}

}  // namespace teld

// The library's exported interface, forwarding to the one Teld object.
#include <cstddef>
#include <cstring>

#include "teld/Teld.h"
#include "teld/api/teld.h"

// Callers built against the header pass this record by pointer.
static_assert(sizeof(TeldValue) == 32 && offsetof(TeldValue, kind) == 0 &&
                  offsetof(TeldValue, string) == 8 &&
                  offsetof(TeldValue, number) == 16 &&
                  offsetof(TeldValue, integer) == 24,
              "TeldValue layout");

namespace {

std::string text(const char* value) { return value ? value : ""; }

teld::ConfigValue toConfigValue(const TeldValue* value) {
  if (!value) return std::nullopt;
  switch (value->kind) {
    case TeldValueKind::kString:
      if (!value->string) return std::nullopt;
      return std::string(value->string);
    case TeldValueKind::kDouble:
      return value->number;
    case TeldValueKind::kInteger:
      return value->integer;
  }
  return std::nullopt;
}

}  // namespace

extern "C" {

const double TeldVersionNumber = 1.0;
const unsigned char TeldVersionString[] =
    "@(#)PROGRAM:Teld  PROJECT:Teld-1\n";

TELD_EXPORT int64_t Teld_Init(const char* vendorID, const char* initTags) {
  return teld::Teld::shared().Teld_Init(text(vendorID), text(initTags));
}

TELD_EXPORT int64_t Teld_Uninit(bool bFlush) {
  return teld::Teld::shared().Teld_Uninit(bFlush);
}

TELD_EXPORT int64_t Teld_Log(const char* name, const char* value) {
  return teld::Teld::shared().Teld_Log(text(name), text(value));
}

TELD_EXPORT int64_t Teld_GetUUID(char* UUID, size_t capacity) {
  std::string identifier;
  teld::Teld::shared().Teld_GetUUID(identifier);
  if (!UUID || capacity <= identifier.size()) return TELD_STATUS_FAIL;
  std::memcpy(UUID, identifier.c_str(), identifier.size() + 1);
  return TELD_STATUS_SUCCESS;
}

TELD_EXPORT int64_t Teld_Config(int64_t ConfigID, const TeldValue* param1,
                                const TeldValue* param2) {
  return teld::Teld::shared().Teld_Config(ConfigID, toConfigValue(param1),
                                          toConfigValue(param2));
}

}  // extern "C"

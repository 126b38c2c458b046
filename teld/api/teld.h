#ifndef TELD_API_TELD_H_
#define TELD_API_TELD_H_

// Programming interface of the usage-log framework. Every operation returns
// TELD_STATUS_SUCCESS or TELD_STATUS_FAIL and never throws.

#include <cstddef>
#include <cstdint>

inline constexpr int64_t TELD_STATUS_SUCCESS = 0;
inline constexpr int64_t TELD_STATUS_FAIL = 1;

// Configuration ids of Teld_Config; 2 and 5 to 9 have no meaning.
inline constexpr int64_t CFG_APREG = 1;
inline constexpr int64_t CFG_UPLOAD = 3;
inline constexpr int64_t CFG_TIMEOUT = 4;
inline constexpr int64_t CFG_MEMBERID_RATEPLAN = 10;

// Room Teld_GetUUID needs: "S-1-", 64 hex digits and the terminator.
inline constexpr size_t TELD_UUID_CAPACITY = 69;

// A Teld_Config parameter: a string, a double and an integer are told apart.
enum class TeldValueKind : int32_t { kString = 1, kDouble = 2, kInteger = 3 };

struct TeldValue {
  TeldValueKind kind;
  const char* string;
  double number;
  int64_t integer;
};

inline TeldValue TeldString(const char* text) {
  return {TeldValueKind::kString, text, 0.0, 0};
}
inline TeldValue TeldDouble(double number) {
  return {TeldValueKind::kDouble, nullptr, number, 0};
}
inline TeldValue TeldInteger(int64_t integer) {
  return {TeldValueKind::kInteger, nullptr, 0.0, integer};
}

#define TELD_EXPORT __attribute__((visibility("default")))

extern "C" {

// Null texts count as empty.
TELD_EXPORT int64_t Teld_Init(const char* vendorID, const char* initTags);
TELD_EXPORT int64_t Teld_Uninit(bool bFlush = false);
TELD_EXPORT int64_t Teld_Log(const char* name = "", const char* value = "");
// Writes the device identifier (possibly empty) and its terminator into UUID;
// fails only when UUID is null or capacity is below what the text needs.
TELD_EXPORT int64_t Teld_GetUUID(char* UUID, size_t capacity);
// param1 and param2 are optional: null means no value.
TELD_EXPORT int64_t Teld_Config(int64_t ConfigID,
                                const TeldValue* param1 = nullptr,
                                const TeldValue* param2 = nullptr);

TELD_EXPORT extern const double TeldVersionNumber;
TELD_EXPORT extern const unsigned char TeldVersionString[];

}  // extern "C"

#endif  // TELD_API_TELD_H_

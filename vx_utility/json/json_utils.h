#ifndef VX_UTILITY_JSON_JSON_UTILS_H_
#define VX_UTILITY_JSON_JSON_UTILS_H_

#include <json/json.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vx_utility {

// Typed reads out of a JSON value. Each returns false, leaving *out as it
// was, when the value does not convert; none of them throws.
bool GetStringFromJson(const Json::Value& value, std::string* out);
// Strings must hold a complete base-10 number in range.
bool GetIntFromJson(const Json::Value& value, int* out);
bool GetUIntFromJson(const Json::Value& value, unsigned int* out);
// Strings must be exactly "true" or "false".
bool GetBoolFromJson(const Json::Value& value, bool* out);
bool GetDoubleFromJson(const Json::Value& value, double* out);

// Clear *out, then append the converted elements in order; false when the
// value is not an array or at the first element that does not convert (the
// elements before it stay in *out).
bool JsonArrayToValueVector(const Json::Value& array,
                            std::vector<Json::Value>* out);
bool JsonArrayToIntVector(const Json::Value& array, std::vector<int>* out);
bool JsonArrayToUIntVector(const Json::Value& array,
                           std::vector<unsigned int>* out);
bool JsonArrayToStringVector(const Json::Value& array,
                             std::vector<std::string>* out);
bool JsonArrayToBoolVector(const Json::Value& array, std::vector<bool>* out);
bool JsonArrayToDoubleVector(const Json::Value& array,
                             std::vector<double>* out);

// Always an array value, empty for an empty vector.
Json::Value ValueVectorToJsonArray(const std::vector<Json::Value>& in);
Json::Value IntVectorToJsonArray(const std::vector<int>& in);
Json::Value UIntVectorToJsonArray(const std::vector<unsigned int>& in);
Json::Value StringVectorToJsonArray(const std::vector<std::string>& in);
Json::Value BoolVectorToJsonArray(const std::vector<bool>& in);
Json::Value DoubleVectorToJsonArray(const std::vector<double>& in);

bool GetValueFromJsonArray(const Json::Value& array, size_t index,
                           Json::Value* out);
bool GetIntFromJsonArray(const Json::Value& array, size_t index, int* out);
bool GetUIntFromJsonArray(const Json::Value& array, size_t index,
                          unsigned int* out);
bool GetStringFromJsonArray(const Json::Value& array, size_t index,
                            std::string* out);
bool GetBoolFromJsonArray(const Json::Value& array, size_t index, bool* out);
bool GetDoubleFromJsonArray(const Json::Value& array, size_t index,
                            double* out);

bool GetValueFromJsonObject(const Json::Value& object, const std::string& key,
                            Json::Value* out);
bool GetIntFromJsonObject(const Json::Value& object, const std::string& key,
                          int* out);
bool GetUIntFromJsonObject(const Json::Value& object, const std::string& key,
                           unsigned int* out);
bool GetStringFromJsonObject(const Json::Value& object, const std::string& key,
                             std::string* out);
bool GetBoolFromJsonObject(const Json::Value& object, const std::string& key,
                           bool* out);
bool GetDoubleFromJsonObject(const Json::Value& object, const std::string& key,
                             double* out);

// Reads the first JSON value of [begin, end) into *root (comments allowed,
// what follows the value ignored). The reader throws instead of failing on
// some input, nesting beyond its depth limit among them: that is a failure
// here too, logged as "reader.parse threw: " and the reader's message. On
// failure *error (when given) holds the reader's description.
bool ParseJson(const char* begin, const char* end, Json::Value* root,
               std::string* error = nullptr);

// Compact one-line form, without a trailing line feed.
std::string JsonValueToString(const Json::Value& value);

}  // namespace vx_utility

#endif  // VX_UTILITY_JSON_JSON_UTILS_H_

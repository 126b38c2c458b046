/*
 * Converts between JSON values and plain C++ types, and between JSON text and values. The scalar
 * Get...FromJson functions hold the conversion rules; the array, object and vector readers find an
 * element and hand it to one of them as a function pointer, so a rule changed there changes in all
 * the readers of that type. Failures come back as false, and ParseJson turns the reader's
 * exceptions into the same result. No state is kept between calls.
 */
#include "vx_utility/json/json_utils.h"

#include <errno.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sstream>

#include "vx_utility/logging.h"

namespace vx_utility {

namespace {

// The untyped counterpart of the Get…FromJson converters, so the value
// variants share their helpers.
bool CopyValue(const Json::Value& value, Json::Value* out) {
  if (out == nullptr)
    return false;
  *out = value;
  return true;
}

// The converter fixes both T and the rules for an element. As ints, [1, "2", true] gives {1, 2,
// 1}, while [1, "x", 3] returns false with {1} left in *out.
template <typename T>
bool ArrayToVector(const Json::Value& array, std::vector<T>* out,
                   bool (*convert)(const Json::Value&, T*)) {
  if (out == nullptr)
    return false;
  // Cleared before the type check, so a value that is not an array still empties the vector.
  out->clear();
  if (!array.isArray())
    return false;
  for (const Json::Value& element : array) {
    // A local is needed because std::vector<bool> has no real bool elements whose address could go
    // to the converter.
    T item{};
    if (!convert(element, &item))
      return false;
    out->push_back(item);
  }
  return true;
}

template <typename T>
Json::Value VectorToArray(const std::vector<T>& in) {
  // The explicit type makes an empty vector come out as [] rather than null.
  Json::Value array(Json::arrayValue);
  // T(item) turns the proxy that std::vector<bool> may hand out into a real bool, so that the
  // boolean constructor of Json::Value is chosen.
  for (const auto& item : in)
    array.append(Json::Value(T(item)));
  return array;
}

// Returns a pointer into the array, valid only while the array is unchanged, or null when there is
// no such element.
const Json::Value* ArrayElement(const Json::Value& array, size_t index) {
  // The type is tested first because size() also counts the members of an object. The bound is
  // compared as size_t, before the cast: an index of 2^32 would otherwise shrink to 0 where
  // ArrayIndex has 32 bits.
  if (!array.isArray() || index >= array.size())
    return nullptr;
  return &array[static_cast<Json::ArrayIndex>(index)];
}

// Null means that the key is absent; a member that holds a JSON null gives a valid pointer, and
// the converter then decides what to make of it.
const Json::Value* ObjectMember(const Json::Value& object,
                                const std::string& key) {
  if (!object.isObject())
    return nullptr;
  // Passing both ends of the key keeps embedded zero bytes significant.
  return object.find(key.data(), key.data() + key.size());
}

// A missing element and one that does not convert both give false, and *out keeps its value in
// either case.
template <typename T>
bool FromArray(const Json::Value& array, size_t index, T* out,
               bool (*convert)(const Json::Value&, T*)) {
  const Json::Value* element = ArrayElement(array, index);
  return element != nullptr && convert(*element, out);
}

template <typename T>
bool FromObject(const Json::Value& object, const std::string& key, T* out,
                bool (*convert)(const Json::Value&, T*)) {
  const Json::Value* member = ObjectMember(object, key);
  return member != nullptr && convert(*member, out);
}

}  // namespace

// Scalars become text, while null, arrays and objects are refused. The integer tests come before
// the general numeric one, so 5.0, which jsoncpp counts as an int, gives "5", and 3000000000 takes
// the unsigned branch.
bool GetStringFromJson(const Json::Value& value, std::string* out) {
  if (out == nullptr)
    return false;
  if (value.isString()) {
    *out = value.asString();
  } else if (value.isBool()) {
    *out = value.asBool() ? "true" : "false";
  } else if (value.isInt()) {
    *out = std::to_string(value.asInt());
  } else if (value.isUInt()) {
    *out = std::to_string(value.asUInt());
  } else if (value.isNumeric()) {
    std::ostringstream stream;
    stream << value.asDouble();
    *out = stream.str();
  } else {
    return false;
  }
  return true;
}

// Strings go through strtol; the rest follows jsoncpp's conversions, so true gives 1, null gives 0
// and 3.7 gives 3.
bool GetIntFromJson(const Json::Value& value, int* out) {
  if (out == nullptr)
    return false;
  if (value.isString()) {
    const std::string text = value.asString();
    // For an empty string strtol stops at the start, which is also the end, so the completeness
    // test below would accept it as 0.
    if (text.empty())
      return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would look
    // like a new one.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The parse must stop exactly at the end: "42" passes, "42x" and "42 " do not, though strtol
    // skips leading blanks. The limits matter where long is wider than int: "2147483648" fits a
    // 64-bit long but is refused here.
    if (end != text.c_str() + text.size() || errno == ERANGE ||
        parsed < std::numeric_limits<int>::min() ||
        parsed > std::numeric_limits<int>::max())
      return false;
    *out = static_cast<int>(parsed);
    return true;
  }
  // asInt throws on a value it cannot convert, such as an object or 3000000000; asking first turns
  // that into false.
  if (!value.isConvertibleTo(Json::intValue))
    return false;
  *out = value.asInt();
  return true;
}

// Works like GetIntFromJson with the unsigned range: "4294967295" is accepted for a 32-bit
// unsigned int, while "4294967296", "-1" and the number -1 are refused.
bool GetUIntFromJson(const Json::Value& value, unsigned int* out) {
  if (out == nullptr)
    return false;
  if (value.isString()) {
    const std::string text = value.asString();
    // strtoul negates a minus-signed number in unsigned arithmetic, which
    // would turn "-18446744073709551615" into 1.
    if (text.empty() || text.find('-') != std::string::npos)
      return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE ||
        parsed > std::numeric_limits<unsigned int>::max())
      return false;
    *out = static_cast<unsigned int>(parsed);
    return true;
  }
  if (!value.isConvertibleTo(Json::uintValue))
    return false;
  *out = value.asUInt();
  return true;
}

// The string rule is exact, so "1" and "True" fail, while the number 1 gives true, and 0 and null
// give false.
bool GetBoolFromJson(const Json::Value& value, bool* out) {
  if (out == nullptr)
    return false;
  if (value.isString()) {
    const std::string text = value.asString();
    if (text == "true") {
      *out = true;
    } else if (text == "false") {
      *out = false;
    } else {
      return false;
    }
    return true;
  }
  // Arrays and objects stop here, before asBool could throw.
  if (!value.isConvertibleTo(Json::booleanValue))
    return false;
  *out = value.asBool();
  return true;
}

bool GetDoubleFromJson(const Json::Value& value, double* out) {
  if (out == nullptr)
    return false;
  if (value.isString()) {
    const std::string text = value.asString();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // The first test catches empty text and text without a number, the second trailing characters.
    // ERANGE refuses values too large for a double, such as "1e400".
    if (end == text.c_str() || end != text.c_str() + text.size() ||
        errno == ERANGE)
      return false;
    *out = parsed;
    return true;
  }
  if (!value.isConvertibleTo(Json::realValue))
    return false;
  *out = value.asDouble();
  return true;
}

// CopyValue accepts whatever an element holds, null included, so with a valid out pointer only a
// value that is not an array fails.
bool JsonArrayToValueVector(const Json::Value& array,
                            std::vector<Json::Value>* out) {
  return ArrayToVector(array, out, &CopyValue);
}

bool JsonArrayToIntVector(const Json::Value& array, std::vector<int>* out) {
  return ArrayToVector(array, out, &GetIntFromJson);
}

bool JsonArrayToUIntVector(const Json::Value& array,
                           std::vector<unsigned int>* out) {
  return ArrayToVector(array, out, &GetUIntFromJson);
}

// Unlike the number and bool readers, this one stops at a null element: [1, true, null] returns
// false with {"1", "true"} in *out.
bool JsonArrayToStringVector(const Json::Value& array,
                             std::vector<std::string>* out) {
  return ArrayToVector(array, out, &GetStringFromJson);
}

bool JsonArrayToBoolVector(const Json::Value& array, std::vector<bool>* out) {
  return ArrayToVector(array, out, &GetBoolFromJson);
}

bool JsonArrayToDoubleVector(const Json::Value& array,
                             std::vector<double>* out) {
  return ArrayToVector(array, out, &GetDoubleFromJson);
}

Json::Value ValueVectorToJsonArray(const std::vector<Json::Value>& in) {
  return VectorToArray(in);
}

Json::Value IntVectorToJsonArray(const std::vector<int>& in) {
  return VectorToArray(in);
}

Json::Value UIntVectorToJsonArray(const std::vector<unsigned int>& in) {
  return VectorToArray(in);
}

Json::Value StringVectorToJsonArray(const std::vector<std::string>& in) {
  return VectorToArray(in);
}

Json::Value BoolVectorToJsonArray(const std::vector<bool>& in) {
  return VectorToArray(in);
}

Json::Value DoubleVectorToJsonArray(const std::vector<double>& in) {
  return VectorToArray(in);
}

bool GetValueFromJsonArray(const Json::Value& array, size_t index,
                           Json::Value* out) {
  return FromArray(array, index, out, &CopyValue);
}

bool GetIntFromJsonArray(const Json::Value& array, size_t index, int* out) {
  return FromArray(array, index, out, &GetIntFromJson);
}

bool GetUIntFromJsonArray(const Json::Value& array, size_t index,
                          unsigned int* out) {
  return FromArray(array, index, out, &GetUIntFromJson);
}

bool GetStringFromJsonArray(const Json::Value& array, size_t index,
                            std::string* out) {
  return FromArray(array, index, out, &GetStringFromJson);
}

bool GetBoolFromJsonArray(const Json::Value& array, size_t index, bool* out) {
  return FromArray(array, index, out, &GetBoolFromJson);
}

bool GetDoubleFromJsonArray(const Json::Value& array, size_t index,
                            double* out) {
  return FromArray(array, index, out, &GetDoubleFromJson);
}

bool GetValueFromJsonObject(const Json::Value& object, const std::string& key,
                            Json::Value* out) {
  return FromObject(object, key, out, &CopyValue);
}

bool GetIntFromJsonObject(const Json::Value& object, const std::string& key,
                          int* out) {
  return FromObject(object, key, out, &GetIntFromJson);
}

bool GetUIntFromJsonObject(const Json::Value& object, const std::string& key,
                           unsigned int* out) {
  return FromObject(object, key, out, &GetUIntFromJson);
}

bool GetStringFromJsonObject(const Json::Value& object, const std::string& key,
                             std::string* out) {
  return FromObject(object, key, out, &GetStringFromJson);
}

bool GetBoolFromJsonObject(const Json::Value& object, const std::string& key,
                           bool* out) {
  return FromObject(object, key, out, &GetBoolFromJson);
}

bool GetDoubleFromJsonObject(const Json::Value& object, const std::string& key,
                             double* out) {
  return FromObject(object, key, out, &GetDoubleFromJson);
}

// root must not be null, as it is dereferenced unchecked, whereas error may be. *error is not
// touched on success.
bool ParseJson(const char* begin, const char* end, Json::Value* root,
               std::string* error) {
  Json::Reader reader;
  try {
    // The last argument makes the reader keep comments with the values it builds. Both a plain
    // false and a caught exception fall through to the final return.
    if (reader.parse(begin, end, *root, true)) return true;
    if (error) *error = reader.getFormattedErrorMessages();
  } catch (const std::exception& e) {
    VX_LOG(LS_ERROR) << "reader.parse threw: " << e.what();
    if (error) *error = e.what();
  }
  return false;
}

// Object members come out in key order, not in the order they were added: b = 1 and then a = 2
// gives {"a":2,"b":1}.
std::string JsonValueToString(const Json::Value& value) {
  // The fast writer is the compact form the rest of the system expects; it
  // is marked deprecated in favour of the builder API, whose output differs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::FastWriter writer;
  // Without this call the writer ends the text with a line feed.
  writer.omitEndingLineFeed();
  std::string text = writer.write(value);
#pragma GCC diagnostic pop
  return text;
}

}  // namespace vx_utility

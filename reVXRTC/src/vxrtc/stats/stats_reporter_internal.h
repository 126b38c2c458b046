#ifndef VXRTC_STATS_STATS_REPORTER_INTERNAL_H_
#define VXRTC_STATS_STATS_REPORTER_INTERNAL_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace stats_internal {

// Starting minimum, and the average of a record without samples.
constexpr uint32_t kNoSample32 = 4294967295u;
constexpr uint64_t kNoSample64 = 18446744073709551615ull;

template <typename T>
T AverageOrNone(T sum, T samples, T none) {
  return samples == 0 ? none : sum / samples;
}

// JSON integers keep the width and signedness of the record's field.
inline void Put(Json::Value& v, const char* key, uint32_t value) { v[key] = Json::UInt(value); }
inline void Put(Json::Value& v, const char* key, int32_t value) { v[key] = Json::Int(value); }
inline void Put(Json::Value& v, const char* key, uint64_t value) { v[key] = Json::UInt64(value); }
inline void Put(Json::Value& v, const char* key, int64_t value) { v[key] = Json::Int64(value); }
inline void Put(Json::Value& v, const char* key, const std::string& value) { v[key] = value; }

}  // namespace stats_internal
}  // namespace vxrtc

// Writes record.field under the key spelled like the field.
#define VX_STATS_PUT(field) ::vxrtc::stats_internal::Put(v, #field, r.field)
// One " label = value" pair of a "stats: " log line.
#define VX_STATS_LABEL(field) << " " #field " = " << r.field
// A log line under the reporter function's own name.
#define VX_STATS_LINE(severity) \
  ::vx_utility::LogMessage(__FILE__, __func__, __LINE__, severity).stream() << "stats: "

#endif  // VXRTC_STATS_STATS_REPORTER_INTERNAL_H_

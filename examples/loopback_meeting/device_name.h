// Device names handed to the engine the way the device interfaces ask:
// copied into the caller's buffer, with the length written back.
#ifndef EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_
#define EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace loopback_meeting {

// False when the buffer is missing or too small for the name and its zero.
inline bool CopyDeviceName(const char* name, char* out, uint32_t* length) {
  if (out == nullptr || length == nullptr || *length <= std::strlen(name)) return false;
  std::snprintf(out, *length, "%s", name);
  *length = static_cast<uint32_t>(std::strlen(name));
  return true;
}

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_

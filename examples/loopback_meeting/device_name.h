// What the demo's device factories share: device names handed to the engine
// the way the device interfaces ask (copied into the caller's buffer, the
// length written back), and objects made for and released by the engine.
#ifndef EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_
#define EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace loopback_meeting {

// False when the buffer is missing or too small for the name and its zero.
inline bool CopyDeviceName(const char* name, char* out, uint32_t* length) {
  if (out == nullptr || length == nullptr || *length <= std::strlen(name)) return false;
  std::snprintf(out, *length, "%s", name);
  *length = static_cast<uint32_t>(std::strlen(name));
  return true;
}

// A new `Made` for the engine; false without a place to put it.
template <typename Made, typename Interface, typename... Args>
bool MakeDevice(Interface** out, Args&&... args) {
  if (out == nullptr) return false;
  *out = new Made(std::forward<Args>(args)...);
  return true;
}

// The engine hands back what MakeDevice made.
template <typename Interface>
bool ReleaseDevice(Interface* device) {
  delete device;
  return true;
}

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_DEVICE_NAME_H_

#ifndef VXRTC_CLIENT_BASE_NAME_BUFFER_H_
#define VXRTC_CLIENT_BASE_NAME_BUFFER_H_

#include <cstdint>
#include <cstring>
#include <string>

namespace vxrtc_client {

// A name handed to the caller: the length (without terminator) and the
// text with its terminator, each only where the caller gave a pointer.
inline void DeliverName(const std::string& name, char* buffer, uint32_t* length) {
  if (length) *length = static_cast<uint32_t>(name.size());
  if (buffer) memcpy(buffer, name.c_str(), name.size() + 1);
}

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_BASE_NAME_BUFFER_H_

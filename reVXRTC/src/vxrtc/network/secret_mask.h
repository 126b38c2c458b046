#ifndef VXRTC_NETWORK_SECRET_MASK_H_
#define VXRTC_NETWORK_SECRET_MASK_H_

#include <string>

namespace vxrtc {

// A user name or credential for a log line: a short prefix, then "***".
std::string MaskSecret(const std::string& secret);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SECRET_MASK_H_

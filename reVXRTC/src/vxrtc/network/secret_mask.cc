#include "vxrtc/network/secret_mask.h"

namespace vxrtc {

std::string MaskSecret(const std::string& secret) {
    const size_t keep = secret.size() > 6 ? 2 : secret.size() > 3 ? 1 : 0;
    return secret.substr(0, keep) + "***";
}

}  // namespace vxrtc

#include "vxrtc/crypto/random.h"

#include <openssl/rand.h>

#include <climits>
#include <vector>

#include "vx_utility/logging.h"

namespace vxrtc {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool GenerateRandomNumber(void* out, unsigned int len) {
    if (len == 0) return true;
    if (!out || len > INT_MAX || RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(len)) != 1) {
        VX_LOG(LS_ERROR) << "failed in RAND_bytes";
        return false;
    }
    return true;
}

bool GenerateRandomBase64String(std::string& out, unsigned int len) {
    std::vector<unsigned char> draws(len);
    if (!GenerateRandomNumber(draws.data(), len)) return false;
    out.clear();
    out.reserve(len);
    // 64 divides 256, so the low six bits of a uniform byte are uniform.
    for (unsigned char d : draws) out.push_back(kBase64[d & 63]);
    return true;
}

}  // namespace vxrtc

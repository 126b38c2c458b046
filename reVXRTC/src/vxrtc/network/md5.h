#ifndef VXRTC_NETWORK_MD5_H_
#define VXRTC_NETWORK_MD5_H_

#include <cstdint>

namespace vxrtc {

// Running state of one MD5 computation (RFC 1321).
struct MD5Context {
    uint32_t buf[4];   // chaining words A, B, C, D
    uint32_t bits[2];  // message length in bits, low word first
    uint8_t in[64];    // block being filled
};

// The RFC 1321 routines. A null context or data pointer makes them do
// nothing; MD5Final wipes the context once the digest is written.
void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const uint8_t* data, uint32_t len);
void MD5Final(uint8_t digest[16], MD5Context* context);
void MD5Transform(uint32_t state[4], const uint32_t block[16]);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_MD5_H_

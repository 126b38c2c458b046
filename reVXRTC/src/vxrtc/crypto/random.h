#ifndef VXRTC_CRYPTO_RANDOM_H_
#define VXRTC_CRYPTO_RANDOM_H_

#include <string>

namespace vxrtc {

extern const char kBase64[];

// Both draw from OpenSSL's CSPRNG: the values become ICE credentials,
// transaction ids and tie-breakers, which a peer must not predict.
bool GenerateRandomNumber(void* out, unsigned int len);
// `out` becomes exactly `len` characters of kBase64.
bool GenerateRandomBase64String(std::string& out, unsigned int len);

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_RANDOM_H_

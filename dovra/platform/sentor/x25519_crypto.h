// The cryptography of the key holder, over OpenSSL 3's EVP interfaces.
#ifndef DOVRA_PLATFORM_SENTOR_X25519_CRYPTO_H_
#define DOVRA_PLATFORM_SENTOR_X25519_CRYPTO_H_

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sentor {

constexpr size_t kPublicKeyDerSize = 44;
constexpr size_t kPrivateKeyDerSize = 48;
constexpr size_t kRawKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kFingerprintSize = 65;  // 64 hex digits and a NUL

struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

PKey GenerateX25519();
// Null unless the bytes are exactly one X25519 key in the DER form above.
PKey ReadPublicDer(const uint8_t* der, size_t size);
PKey ReadPrivateDer(const uint8_t* der, size_t size);
bool WritePublicDer(EVP_PKEY* key, uint8_t out[kPublicKeyDerSize]);
bool WritePrivateDer(EVP_PKEY* key, uint8_t out[kPrivateKeyDerSize]);
bool SamePublicKey(EVP_PKEY* a, EVP_PKEY* b);

bool Agree(EVP_PKEY* mine, EVP_PKEY* theirs, uint8_t out[kRawKeySize]);
bool HkdfSha256(const uint8_t* secret, size_t secret_size, const char* info, uint8_t out[kRawKeySize]);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag.
bool SealGcm(const uint8_t key[kRawKeySize], const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aad_size,
             const uint8_t* in, size_t size, uint8_t* out, uint8_t tag[kTagSize]);
bool OpenGcm(const uint8_t key[kRawKeySize], const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aad_size,
             const uint8_t* in, size_t size, const uint8_t tag[kTagSize], uint8_t* out);

bool RandomBytes(uint8_t* out, size_t size);
// Lower-case hex SHA-256 of the key's raw public bytes, NUL-terminated.
bool Fingerprint(EVP_PKEY* key, char out[kFingerprintSize]);

}  // namespace sentor

#endif  // DOVRA_PLATFORM_SENTOR_X25519_CRYPTO_H_

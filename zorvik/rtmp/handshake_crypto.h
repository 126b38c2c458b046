// Pieces of the digest-verified and encrypted handshakes: the fixed keys,
// the offset schemes, HMAC-SHA256 digests and the Diffie-Hellman exchange.
#ifndef ZORVIK_RTMP_HANDSHAKE_CRYPTO_H_
#define ZORVIK_RTMP_HANDSHAKE_CRYPTO_H_

#include <cstddef>
#include <cstdint>

typedef struct bignum_st BIGNUM;

namespace zorvik::rtmp {

constexpr int kSigSize = 1536;
constexpr int kDigestLen = 32;
constexpr int kDhKeyLen = 128;

extern const uint8_t kClientKey[62];
extern const uint8_t kServerKey[68];
constexpr size_t kClientKeyTextLen = 30;
constexpr size_t kServerKeyTextLen = 36;

unsigned int GetDigestOffset1(const uint8_t* sig);
unsigned int GetDigestOffset2(const uint8_t* sig);
unsigned int GetDHOffset1(const uint8_t* sig);
unsigned int GetDHOffset2(const uint8_t* sig);

// Scheme 0 or 1: digest and key positions in a 1536-byte packet.
unsigned int DigestOffset(int scheme, const uint8_t* sig);
unsigned int DHOffset(int scheme, const uint8_t* sig);

void HmacSha256(const uint8_t* data, size_t len, const uint8_t* key, size_t key_len,
                uint8_t out[kDigestLen]);
// HMAC of the packet without its 32 bytes at `pos` (pos <= 1504).
void CalculateDigest(unsigned int pos, const uint8_t* sig, const uint8_t* key, size_t key_len,
                     uint8_t out[kDigestLen]);
bool VerifyDigest(unsigned int pos, const uint8_t* sig, const uint8_t* key, size_t key_len);

// Diffie-Hellman over the second Oakley group, generator 2.
struct DhState {
  BIGNUM* p = nullptr;
  BIGNUM* g = nullptr;
  BIGNUM* q = nullptr;
  BIGNUM* priv = nullptr;
  BIGNUM* pub = nullptr;
};

DhState* DhNew();
void DhFree(DhState* dh);
int isValidPublicKey(const BIGNUM* y, const BIGNUM* p, const BIGNUM* q);
int DHGenerateKey(DhState* dh);
// The public key right-aligned in 128 bytes; false when it has no bits or
// more than 1024.
bool DhPublicKey(const DhState* dh, uint8_t out[kDhKeyLen]);
int DHComputeSharedSecretKey(DhState* dh, const uint8_t* pubkey, size_t len,
                             uint8_t secret[kDhKeyLen]);

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_HANDSHAKE_CRYPTO_H_

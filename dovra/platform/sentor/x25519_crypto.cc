/*
 * Wraps OpenSSL's EVP calls for X25519 key handling, key agreement, HKDF, AES-256-GCM, random
 * bytes and key fingerprints. Keys arrive by generation or from DER, and each reader checks the
 * type, so a PKey that comes back non-null is an X25519 key. Agree yields a raw shared secret,
 * HkdfSha256 derives 32 bytes from a secret, and SealGcm and OpenGcm take a key of that size.
 * Failures come back as a null PKey or false, and the contexts are freed on each return path by
 * unique_ptr. The functions share no state of their own.
 */
#include "dovra/platform/sentor/x25519_crypto.h"

#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

namespace sentor {

namespace {

// One deleter with two overloads, so the same type serves the unique_ptr of both kinds of context.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Accepts null and answers false, so callers can pass the result of a failed parse straight in.
bool IsX25519(EVP_PKEY* key) { return key && EVP_PKEY_is_a(key, "X25519"); }

}  // namespace

PKey GenerateX25519() {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "X25519", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0) return nullptr;
  return PKey(key);
}

// The exact size is checked before parsing, and the type after it, because the same DER wrapper
// can carry keys of other algorithms.
PKey ReadPublicDer(const uint8_t* der, size_t size) {
  if (!der || size != kPublicKeyDerSize) return nullptr;
  const unsigned char* p = der;
  PKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(size)));
  // d2i_PUBKEY moves p past what it consumed, so p must end exactly at der + size; bytes left over
  // after a valid key are refused.
  if (!IsX25519(key.get()) || p != der + size) return nullptr;
  return key;
}

PKey ReadPrivateDer(const uint8_t* der, size_t size) {
  if (!der || size != kPrivateKeyDerSize) return nullptr;
  const unsigned char* p = der;
  // The key type is detected from the bytes here, which is why the X25519 check has to follow.
  PKey key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(size)));
  if (!IsX25519(key.get()) || p != der + size) return nullptr;
  return key;
}

bool WritePublicDer(EVP_PKEY* key, uint8_t out[kPublicKeyDerSize]) {
  // With a null output i2d_PUBKEY just returns the length. Comparing it first keeps the real write
  // within the 44 bytes of out.
  if (!IsX25519(key) || i2d_PUBKEY(key, nullptr) != static_cast<int>(kPublicKeyDerSize)) return false;
  // i2d_PUBKEY advances the pointer it is given, so it gets a copy.
  unsigned char* p = out;
  return i2d_PUBKEY(key, &p) == static_cast<int>(kPublicKeyDerSize);
}

// Same two-step write as WritePublicDer. The output holds the private key in clear.
bool WritePrivateDer(EVP_PKEY* key, uint8_t out[kPrivateKeyDerSize]) {
  if (!IsX25519(key) || i2d_PrivateKey(key, nullptr) != static_cast<int>(kPrivateKeyDerSize)) return false;
  unsigned char* p = out;
  return i2d_PrivateKey(key, &p) == static_cast<int>(kPrivateKeyDerSize);
}

// EVP_PKEY_eq returns 0 for a mismatch and negative values for keys it cannot compare, so 1 is the
// one answer that means equal.
bool SamePublicKey(EVP_PKEY* a, EVP_PKEY* b) { return a && b && EVP_PKEY_eq(a, b) == 1; }

// Writes the raw X25519 shared secret. Both sides get the same 32 bytes, each from its own private
// key and the other's public key.
bool Agree(EVP_PKEY* mine, EVP_PKEY* theirs, uint8_t out[kRawKeySize]) {
  if (!IsX25519(mine) || !IsX25519(theirs)) return false;
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(mine, nullptr));
  // Goes in as the capacity of out and comes back as the bytes written, so it is compared again
  // after the derive.
  size_t size = kRawKeySize;
  return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 && EVP_PKEY_derive_set_peer(ctx.get(), theirs) > 0 &&
         EVP_PKEY_derive(ctx.get(), out, &size) > 0 && size == kRawKeySize;
}

// Runs HKDF with no salt set. info must be a NUL-terminated string; it is taken without its NUL,
// and a different info gives an unrelated key from the same secret.
bool HkdfSha256(const uint8_t* secret, size_t secret_size, const char* info, uint8_t out[kRawKeySize]) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  size_t size = kRawKeySize;
  return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
         EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), secret, static_cast<int>(secret_size)) > 0 &&
         EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info),
                                     static_cast<int>(std::strlen(info))) > 0 &&
         EVP_PKEY_derive(ctx.get(), out, &size) > 0 && size == kRawKeySize;
}

// out must have room for size bytes, as GCM ciphertext is as long as its plaintext. A nonce must
// not be used twice with the same key, or GCM loses both secrecy and authenticity.
bool SealGcm(const uint8_t key[kRawKeySize], const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aad_size,
             const uint8_t* in, size_t size, uint8_t* out, uint8_t tag[kTagSize]) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1) return false;
  // A null output pointer marks the input as additional data: it is authenticated but not
  // encrypted, and has to go in before the text.
  if (aad_size && EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad, static_cast<int>(aad_size)) != 1) return false;
  if (size && EVP_EncryptUpdate(ctx.get(), out, &length, in, static_cast<int>(size)) != 1) return false;
  // length still holds the additional data's count when size is 0. With 4 bytes of additional data
  // and no text it is 4, so the offset is taken as 0. The tag can be read only after the final
  // call.
  return EVP_EncryptFinal_ex(ctx.get(), out + (size ? length : 0), &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

// The plaintext is written to out before the tag is checked, so on false the caller must discard
// whatever out holds.
bool OpenGcm(const uint8_t key[kRawKeySize], const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aad_size,
             const uint8_t* in, size_t size, const uint8_t tag[kTagSize], uint8_t* out) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) != 1) return false;
  if (aad_size && EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad, static_cast<int>(aad_size)) != 1) return false;
  if (size && EVP_DecryptUpdate(ctx.get(), out, &length, in, static_cast<int>(size)) != 1) return false;
  // The expected tag must be set before the final call, which does the comparison. The cast is
  // needed because the control call takes a non-const pointer.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), const_cast<uint8_t*>(tag)) != 1)
    return false;
  return EVP_DecryptFinal_ex(ctx.get(), out + (size ? length : 0), &length) == 1;
}

// On false the buffer must not be used as a key or nonce.
bool RandomBytes(uint8_t* out, size_t size) { return RAND_bytes(out, static_cast<int>(size)) == 1; }

bool Fingerprint(EVP_PKEY* key, char out[kFingerprintSize]) {
  uint8_t raw[kRawKeySize];
  size_t raw_size = sizeof(raw);
  // Hashing the raw key rather than its DER form keeps the fingerprint independent of the
  // encoding.
  if (!IsX25519(key) || EVP_PKEY_get_raw_public_key(key, raw, &raw_size) != 1 || raw_size != kRawKeySize) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(raw, raw_size, digest, &digest_size, EVP_sha256(), nullptr) != 1 || digest_size != 32) return false;
  // Each step writes two digits and a NUL that the next step overwrites. The last, i = 31, fills
  // out[62] and out[63] and leaves the NUL in out[64].
  for (unsigned i = 0; i < digest_size; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return true;
}

}  // namespace sentor

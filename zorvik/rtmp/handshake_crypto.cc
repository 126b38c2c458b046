// Fixed handshake keys, offset schemes, digests and the key exchange.
#include "zorvik/rtmp/handshake_crypto.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace zorvik::rtmp {

// The protocol's well-known keys: a text of 30 (client) or 36 (server)
// bytes followed by the same 32 binary bytes.
const uint8_t kClientKey[62] = {
    0x47, 0x65, 0x6e, 0x75, 0x69, 0x6e, 0x65, 0x20, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x20, 0x46, 0x6c,
    0x61, 0x73, 0x68, 0x20, 0x50, 0x6c, 0x61, 0x79, 0x65, 0x72, 0x20, 0x30, 0x30, 0x31, 0xf0, 0xee,
    0xc2, 0x4a, 0x80, 0x68, 0xbe, 0xe8, 0x2e, 0x00, 0xd0, 0xd1, 0x02, 0x9e, 0x7e, 0x57, 0x6e, 0xec,
    0x5d, 0x2d, 0x29, 0x80, 0x6f, 0xab, 0x93, 0xb8, 0xe6, 0x36, 0xcf, 0xeb, 0x31, 0xae};
const uint8_t kServerKey[68] = {
    0x47, 0x65, 0x6e, 0x75, 0x69, 0x6e, 0x65, 0x20, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x20, 0x46, 0x6c,
    0x61, 0x73, 0x68, 0x20, 0x4d, 0x65, 0x64, 0x69, 0x61, 0x20, 0x53, 0x65, 0x72, 0x76, 0x65, 0x72,
    0x20, 0x30, 0x30, 0x31, 0xf0, 0xee, 0xc2, 0x4a, 0x80, 0x68, 0xbe, 0xe8, 0x2e, 0x00, 0xd0, 0xd1,
    0x02, 0x9e, 0x7e, 0x57, 0x6e, 0xec, 0x5d, 0x2d, 0x29, 0x80, 0x6f, 0xab, 0x93, 0xb8, 0xe6, 0x36,
    0xcf, 0xeb, 0x31, 0xae};

namespace {

unsigned int SumOf4(const uint8_t* p) { return p[0] + p[1] + p[2] + p[3]; }

}  // namespace

unsigned int GetDigestOffset1(const uint8_t* sig) { return SumOf4(sig + 8) % 728 + 12; }
unsigned int GetDigestOffset2(const uint8_t* sig) { return SumOf4(sig + 772) % 728 + 776; }
unsigned int GetDHOffset1(const uint8_t* sig) { return SumOf4(sig + 1532) % 632 + 772; }
unsigned int GetDHOffset2(const uint8_t* sig) { return SumOf4(sig + 768) % 632 + 8; }

unsigned int DigestOffset(int scheme, const uint8_t* sig) {
  return scheme ? GetDigestOffset2(sig) : GetDigestOffset1(sig);
}

unsigned int DHOffset(int scheme, const uint8_t* sig) {
  return scheme ? GetDHOffset2(sig) : GetDHOffset1(sig);
}

void HmacSha256(const uint8_t* data, size_t len, const uint8_t* key, size_t key_len,
                uint8_t out[kDigestLen]) {
  unsigned int out_len = kDigestLen;
  HMAC(EVP_sha256(), key, static_cast<int>(key_len), data, len, out, &out_len);
}

void CalculateDigest(unsigned int pos, const uint8_t* sig, const uint8_t* key, size_t key_len,
                     uint8_t out[kDigestLen]) {
  uint8_t msg[kSigSize - kDigestLen];
  memcpy(msg, sig, pos);
  memcpy(msg + pos, sig + pos + kDigestLen, kSigSize - pos - kDigestLen);
  HmacSha256(msg, sizeof msg, key, key_len, out);
}

bool VerifyDigest(unsigned int pos, const uint8_t* sig, const uint8_t* key, size_t key_len) {
  uint8_t digest[kDigestLen];
  CalculateDigest(pos, sig, key, key_len, digest);
  return memcmp(digest, sig + pos, kDigestLen) == 0;
}

DhState* DhNew() {
  auto* dh = new DhState;
  dh->p = BN_get_rfc2409_prime_1024(nullptr);
  dh->g = BN_new();
  dh->q = BN_new();
  if (!dh->p || !dh->g || !dh->q || !BN_set_word(dh->g, 2) || !BN_rshift1(dh->q, dh->p)) {
    DhFree(dh);
    return nullptr;
  }
  return dh;
}

void DhFree(DhState* dh) {
  if (!dh) return;
  BN_free(dh->p);
  BN_free(dh->g);
  BN_free(dh->q);
  BN_clear_free(dh->priv);
  BN_free(dh->pub);
  delete dh;
}

int isValidPublicKey(const BIGNUM* y, const BIGNUM* p, const BIGNUM* /*q*/) {
  // 1 < y < p - 1.
  if (BN_cmp(y, BN_value_one()) <= 0) return 0;
  BIGNUM* limit = BN_dup(p);
  if (!limit) return 0;
  BN_sub_word(limit, 1);
  const int ok = BN_cmp(y, limit) < 0;
  BN_free(limit);
  return ok;
}

int DHGenerateKey(DhState* dh) {
  BN_CTX* ctx = BN_CTX_new();
  if (!ctx) return 0;
  int ok = 0;
  for (int tries = 0; tries < 16 && !ok; ++tries) {
    BN_clear_free(dh->priv);
    BN_free(dh->pub);
    dh->priv = BN_new();
    dh->pub = BN_new();
    if (!dh->priv || !dh->pub || !BN_priv_rand(dh->priv, 1024, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_mod_exp(dh->pub, dh->g, dh->priv, dh->p, ctx))
      break;
    ok = isValidPublicKey(dh->pub, dh->p, dh->q);
  }
  BN_CTX_free(ctx);
  return ok;
}

bool DhPublicKey(const DhState* dh, uint8_t out[kDhKeyLen]) {
  const int bits = BN_num_bits(dh->pub);
  if (bits < 1 || bits > 1024) return false;
  return BN_bn2binpad(dh->pub, out, kDhKeyLen) == kDhKeyLen;
}

int DHComputeSharedSecretKey(DhState* dh, const uint8_t* pubkey, size_t len,
                             uint8_t secret[kDhKeyLen]) {
  if (!dh || !dh->priv || len == 0 || len > kDhKeyLen) return -1;
  BIGNUM* peer = BN_bin2bn(pubkey, static_cast<int>(len), nullptr);
  BIGNUM* shared = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  int result = -1;
  if (peer && shared && ctx && isValidPublicKey(peer, dh->p, dh->q) &&
      BN_mod_exp(shared, peer, dh->priv, dh->p, ctx)) {
    // A shorter secret sits at the start of the buffer, as the peer expects.
    result = BN_bn2bin(shared, secret);
  }
  BN_CTX_free(ctx);
  BN_clear_free(shared);
  BN_free(peer);
  return result;
}

}  // namespace zorvik::rtmp

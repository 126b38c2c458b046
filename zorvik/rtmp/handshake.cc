// The RTMP handshake: plain, digest-verified, and encrypted with a
// Diffie-Hellman exchange and RC4.
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/handshake_crypto.h"
#include "zorvik/rtmp/rc4.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

void FillRandom(uint8_t* p, int len) {
  for (int i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(rand());
}

Rc4State* NewRc4(const uint8_t* key) {
  auto* state = static_cast<Rc4State*>(malloc(sizeof(Rc4State)));
  if (state) Rc4Setup(state, key, 16);
  return state;
}

void DiscardKeyStream(Rc4State* state) {
  uint8_t scratch[kSigSize] = {0};
  Rc4Crypt(state, sizeof scratch, scratch, scratch);
}

}  // namespace

void InitRC4Encryption(const uint8_t* secret, const uint8_t* server_pub, const uint8_t* client_pub,
                       Rc4State** rc4_in, Rc4State** rc4_out) {
  uint8_t digest[kDigestLen];
  HmacSha256(server_pub, kDhKeyLen, secret, kDhKeyLen, digest);
  *rc4_out = NewRc4(digest);
  HmacSha256(client_pub, kDhKeyLen, secret, kDhKeyLen, digest);
  *rc4_in = NewRc4(digest);
}

int HandShake(RTMP* r) {
  const bool encrypted = r->Link.protocol & RTMP_FEATURE_ENC;
  bool digested = encrypted || r->Link.SWFSize;
  free(r->Link.rc4keyIn);
  free(r->Link.rc4keyOut);
  r->Link.rc4keyIn = nullptr;
  r->Link.rc4keyOut = nullptr;

  uint8_t c0c1[kSigSize + 1];
  c0c1[0] = encrypted ? 6 : 3;
  uint8_t* c1 = c0c1 + 1;
  const uint32_t uptime = RTMP_GetTime();
  for (int i = 0; i < 4; ++i) c1[i] = static_cast<uint8_t>(uptime >> (24 - 8 * i));
  static const uint8_t kPlainVersion[4] = {0, 0, 0, 0};
  static const uint8_t kDigestVersion[4] = {10, 0, 45, 2};
  static const uint8_t kEncryptedVersion[4] = {128, 0, 3, 2};
  memcpy(c1 + 4, encrypted ? kEncryptedVersion : digested ? kDigestVersion : kPlainVersion, 4);
  for (int i = 8; i < kSigSize; i += 4) {
    const uint32_t word = static_cast<uint32_t>(rand());
    memcpy(c1 + i, &word, 4);
  }

  int scheme = encrypted ? 1 : 0;
  uint8_t client_pub[kDhKeyLen] = {0};
  if (encrypted) {
    DhFree(r->Link.dh);
    r->Link.dh = DhNew();
    if (!r->Link.dh || !DHGenerateKey(r->Link.dh) || !DhPublicKey(r->Link.dh, client_pub)) {
      dprintf("[RTMP] handshake: key generation failed\n");
      return 0;
    }
    memcpy(c1 + DHOffset(scheme, c1), client_pub, kDhKeyLen);
  }
  unsigned int client_digest_pos = 0;
  if (digested) {
    client_digest_pos = DigestOffset(scheme, c1);
    CalculateDigest(client_digest_pos, c1, kClientKey, kClientKeyTextLen, c1 + client_digest_pos);
  }

  if (!WriteN(r, reinterpret_cast<char*>(c0c1), sizeof c0c1)) return 0;
  uint8_t s0 = 0;
  uint8_t s1[kSigSize];
  if (ReadN(r, reinterpret_cast<char*>(&s0), 1) != 1) return 0;
  if (ReadN(r, reinterpret_cast<char*>(s1), kSigSize) != kSigSize) return 0;
  if (s0 == 8 || s0 == 9) {
    dprintf("[RTMP] handshake: server type %d is not supported\n", s0);
    return 0;
  }
  if (digested && s0 == 3 && s1[4] == 0) digested = false;

  uint8_t c2[kSigSize];
  Rc4State* rc4_in = nullptr;
  Rc4State* rc4_out = nullptr;
  if (digested) {
    unsigned int server_digest_pos = DigestOffset(scheme, s1);
    if (!VerifyDigest(server_digest_pos, s1, kServerKey, kServerKeyTextLen)) {
      scheme ^= 1;
      server_digest_pos = DigestOffset(scheme, s1);
      if (!VerifyDigest(server_digest_pos, s1, kServerKey, kServerKeyTextLen)) {
        dprintf("[RTMP] handshake: server digest not found\n");
        return 0;
      }
    }
    if (r->Link.SWFSize) {
      uint8_t* resp = reinterpret_cast<uint8_t*>(r->Link.SWFVerificationResponse);
      resp[0] = 1;
      resp[1] = 1;
      for (int i = 0; i < 4; ++i) {
        resp[2 + i] = resp[6 + i] = static_cast<uint8_t>(r->Link.SWFSize >> (24 - 8 * i));
      }
      HmacSha256(r->Link.SWFHash, 32, s1 + kSigSize - kDigestLen, kDigestLen, resp + 10);
    }
    if (encrypted) {
      const uint8_t* server_pub = s1 + DHOffset(scheme, s1);
      uint8_t secret[kDhKeyLen] = {0};
      if (DHComputeSharedSecretKey(r->Link.dh, server_pub, kDhKeyLen, secret) < 0) {
        dprintf("[RTMP] handshake: server public key refused\n");
        return 0;
      }
      InitRC4Encryption(secret, server_pub, client_pub, &rc4_in, &rc4_out);
      OPENSSL_cleanse(secret, sizeof secret);
      if (!rc4_in || !rc4_out) {
        free(rc4_in);
        free(rc4_out);
        return 0;
      }
    }
    FillRandom(c2, kSigSize);
    uint8_t sig_key[kDigestLen];
    HmacSha256(s1 + server_digest_pos, kDigestLen, kClientKey, sizeof kClientKey, sig_key);
    HmacSha256(c2, kSigSize - kDigestLen, sig_key, kDigestLen, c2 + kSigSize - kDigestLen);
  } else {
    memcpy(c2, s1, kSigSize);
  }

  uint8_t s2[kSigSize];
  if (!WriteN(r, reinterpret_cast<char*>(c2), kSigSize) ||
      ReadN(r, reinterpret_cast<char*>(s2), kSigSize) != kSigSize) {
    free(rc4_in);
    free(rc4_out);
    return 0;
  }
  if (digested) {
    uint8_t key[kDigestLen];
    uint8_t expected[kDigestLen];
    HmacSha256(c1 + client_digest_pos, kDigestLen, kServerKey, sizeof kServerKey, key);
    HmacSha256(s2, kSigSize - kDigestLen, key, kDigestLen, expected);
    if (memcmp(expected, s2 + kSigSize - kDigestLen, kDigestLen)) {
      dprintf("[RTMP] handshake: server signature mismatch\n");
      free(rc4_in);
      free(rc4_out);
      return 0;
    }
    if (rc4_in) {
      DiscardKeyStream(rc4_in);
      DiscardKeyStream(rc4_out);
      r->Link.rc4keyIn = rc4_in;
      r->Link.rc4keyOut = rc4_out;
    }
  }
  return 1;
}

}  // namespace zorvik::rtmp

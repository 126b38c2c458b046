// Publisher authentication answers (both challenge schemes) and the
// secure-token decryption.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

std::string Text(const AmfString& s) { return s.av_val ? std::string(s.av_val, s.av_len) : std::string(); }

std::string Md5Raw(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string B64(const std::string& bytes) {
  return Base64(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// name=value pairs after "?reason=needauth", split at "&".
std::map<std::string, std::string> ChallengeParams(const std::string& description) {
  std::map<std::string, std::string> params;
  size_t pos = description.find("?reason=needauth");
  if (pos == std::string::npos) return params;
  ++pos;
  while (pos < description.size()) {
    size_t amp = description.find('&', pos);
    if (amp == std::string::npos) amp = description.size();
    const std::string pair = description.substr(pos, amp - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) params[pair.substr(0, eq)] = pair.substr(eq + 1);
    pos = amp + 1;
  }
  return params;
}

uint32_t RandomWord() {
  uint32_t v = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
  return v;
}

std::string AdobeResponse(const RTMP* r, std::map<std::string, std::string>& p) {
  const std::string hash1 = B64(Md5Raw(p["user"] + p["salt"] + Text(r->Link.pubPasswd)));
  const uint32_t word = RandomWord();
  const std::string challenge2 =
      B64(std::string(reinterpret_cast<const char*>(&word), sizeof word));
  const std::string& extra = p.count("opaque") ? p["opaque"] : p["challenge"];
  const std::string response = B64(Md5Raw(hash1 + extra + challenge2));
  return "&challenge=" + challenge2 + "&response=" + response + "&opaque=" + p["opaque"];
}

std::string LlnwResponse(const RTMP* r, std::map<std::string, std::string>& p) {
  char cnonce[16];
  snprintf(cnonce, sizeof cnonce, "%08x", RandomWord());
  const std::string nc = "00000001";
  const std::string hash1 = Md5Hex(p["user"] + ":live:" + Text(r->Link.pubPasswd));
  std::string app = Text(r->Link.app);
  app = app.substr(0, app.find('?'));
  if (app.find('/') == std::string::npos) app += "/_definst_";
  const std::string hash2 = Md5Hex("publish:/" + app);
  const std::string response =
      Md5Hex(hash1 + ":" + p["nonce"] + ":" + nc + ":" + cnonce + ":auth:" + hash2);
  return "&nonce=" + p["nonce"] + "&cnonce=" + cnonce + "&nc=" + nc + "&response=" + response;
}

char* Owned(const std::string& text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

int PublisherAuth(RTMP* r, const AmfString* description) {
  const std::string desc = Text(*description);
  const std::string app = Text(r->Link.app);
  const char* scheme = nullptr;
  if (desc.find("authmod=adobe") != std::string::npos) scheme = "authmod=adobe";
  else if (desc.find("authmod=llnw") != std::string::npos) scheme = "authmod=llnw";
  if (!scheme) return 0;
  std::string token;
  if (desc.find("code=403 need auth") != std::string::npos) {
    if (app.find(scheme) != std::string::npos || !r->Link.pubUser.av_len || !r->Link.pubPasswd.av_len) {
      dprintf("[RTMP] publisher authentication: giving up\n");
      return 0;
    }
    token = std::string("?") + scheme + "&user=" + Text(r->Link.pubUser);
  } else if (desc.find("?reason=needauth") != std::string::npos) {
    // One challenge answer per connection: a second challenge means the
    // answer was refused.
    if (app.find("&response=") != std::string::npos) {
      dprintf("[RTMP] publisher authentication refused, giving up\n");
      return 0;
    }
    auto params = ChallengeParams(desc);
    token = !strcmp(scheme, "authmod=adobe") ? AdobeResponse(r, params) : LlnwResponse(r, params);
  } else {
    return 0;
  }
  char* new_app = Owned(app + token);
  char* new_tc = Owned(Text(r->Link.tcUrl) + token);
  if (!new_app || !new_tc) {
    free(new_app);
    free(new_tc);
    return 0;
  }
  if (r->Link.lFlags & RTMP_LF_FAPU) free(r->Link.app.av_val);
  if (r->Link.lFlags & RTMP_LF_FTCU) free(r->Link.tcUrl.av_val);
  r->Link.app = {new_app, static_cast<int>(strlen(new_app))};
  r->Link.tcUrl = {new_tc, static_cast<int>(strlen(new_tc))};
  r->Link.lFlags |= RTMP_LF_FAPU | RTMP_LF_FTCU;
  return 1;
}

void DecodeSecureToken(AmfString* value, const AmfString* key_text) {
  uint32_t key[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16 && i < key_text->av_len; ++i)
    key[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(key_text->av_val[i])) << (8 * (i % 4));
  const int len = value->av_len;
  const int n = (len + 7) / 8;
  if (n < 1) return;
  uint32_t* v = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
  if (!v) return;
  auto hex = [](char c) -> uint32_t {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  for (int i = 0; i + 1 < len; i += 2) {
    const uint32_t byte = hex(value->av_val[i]) << 4 | hex(value->av_val[i + 1]);
    v[i / 8] |= byte << (8 * ((i / 2) % 4));
  }
  if (n > 1) {
    constexpr uint32_t kDelta = 0x9e3779b9;
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    uint32_t z;
    do {
      const uint32_t e = (sum >> 2) & 3;
      int p;
      for (p = n - 1; p > 0; --p) {
        z = v[p - 1];
        y = v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
      }
      z = v[n - 1];
      y = v[0] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
      sum -= kDelta;
    } while (--rounds);
  }
  for (int i = 0; i < len / 2; ++i) value->av_val[i] = static_cast<char>(v[i / 4] >> (8 * (i % 4)));
  value->av_len = len / 2;
  free(v);
}

}  // namespace zorvik::rtmp

#include "testing/vxsm/standin_crypto.h"

#include <openssl/rand.h>

#include <cstring>

namespace vxsm {

std::string Base64Encode(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return false;
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < text.size(); ++i) {
    if (!text[i] || !strchr(kAlphabet, text[i])) return false;
  }
  bytes->assign(text.size() / 4 * 3, '\0');
  if (text.empty()) return true;
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&(*bytes)[0]),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  bytes->resize(static_cast<size_t>(n) - pad);
  return true;
}

std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<int>(count));
  return bytes;
}

namespace {

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool SealMessage(const std::string& key, const std::string& aad, const std::string& plaintext, std::string* out) {
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string nonce = RandomBytes(kNonce);
  std::string body(plaintext.size() + 1, '\0');
  std::string tag(kTag, '\0');
  int n = 0, m = 0;
  if (!ctx || key.size() != 32 ||
      !EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) ||
      !EVP_EncryptUpdate(ctx.get(), nullptr, &n, U(aad), static_cast<int>(aad.size())) ||
      !EVP_EncryptUpdate(ctx.get(), U(body), &n, U(plaintext), static_cast<int>(plaintext.size())) ||
      !EVP_EncryptFinal_ex(ctx.get(), U(body) + n, &m) ||
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, U(tag))) {
    return false;
  }
  body.resize(static_cast<size_t>(n + m));
  *out = nonce + body + tag;
  return true;
}

bool OpenMessage(const std::string& key, const std::string& aad, const std::string& sealed, std::string* out) {
  if (sealed.size() < kNonce + kTag || key.size() != 32) return false;
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string nonce = sealed.substr(0, kNonce);
  std::string body = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
  std::string tag = sealed.substr(sealed.size() - kTag);
  std::string plain(body.size() + 1, '\0');
  int n = 0, m = 0;
  if (!ctx || !EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) ||
      !EVP_DecryptUpdate(ctx.get(), nullptr, &n, U(aad), static_cast<int>(aad.size())) ||
      !EVP_DecryptUpdate(ctx.get(), U(plain), &n, U(body), static_cast<int>(body.size())) ||
      !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, U(tag)) ||
      EVP_DecryptFinal_ex(ctx.get(), U(plain) + n, &m) <= 0) {
    return false;
  }
  plain.resize(static_cast<size_t>(n + m));
  *out = plain;
  return true;
}

CtrStream::CtrStream(const std::string& key, const std::string& iv) : m_ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
  m_ok = m_ctx && key.size() == 32 && iv.size() == 16 &&
         EVP_EncryptInit_ex(m_ctx.get(), EVP_aes_256_ctr(), nullptr, U(key), U(iv));
}

bool CtrStream::Apply(const uint8_t* in, int32_t length, uint8_t* out) {
  if (!m_ok || length < 0) return false;
  if (length == 0) return true;
  int n = 0;
  return EVP_EncryptUpdate(m_ctx.get(), out, &n, in, length) && n == length;
}

}  // namespace vxsm

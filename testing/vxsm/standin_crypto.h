// The stand-in's cryptography over OpenSSL: RFC 4648 Base64, AES-256-GCM
// messages (nonce, ciphertext, tag; the identifier as associated data) and
// AES-256-CTR streams.
#ifndef TESTING_VXSM_STANDIN_CRYPTO_H_
#define TESTING_VXSM_STANDIN_CRYPTO_H_

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vxsm {

std::string Base64Encode(const std::string& bytes);
// False for anything but canonical padded Base64.
bool Base64Decode(const std::string& text, std::string* bytes);

std::string RandomBytes(size_t count);

bool SealMessage(const std::string& key, const std::string& aad, const std::string& plaintext, std::string* out);
bool OpenMessage(const std::string& key, const std::string& aad, const std::string& sealed, std::string* out);

// One AES-256-CTR keystream; encrypting and decrypting are the same.
class CtrStream {
 public:
  CtrStream(const std::string& key, const std::string& iv);
  bool ok() const { return m_ok; }
  bool Apply(const uint8_t* in, int32_t length, uint8_t* out);

 private:
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_ctx;
  bool m_ok = false;
};

}  // namespace vxsm

#endif  // TESTING_VXSM_STANDIN_CRYPTO_H_

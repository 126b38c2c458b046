#ifndef VXRTC_CRYPTO_AES_CRYPTO_H_
#define VXRTC_CRYPTO_AES_CRYPTO_H_

#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace vxrtc {

enum CipherMode : int { kCipherModeAes128Ecb = 0 };

// One OpenSSL cipher context set up for a single direction.
class CipherContext {
public:
    enum State { kStateNone = 0, kStateEncrypt = 1, kStateDecrypt = 2 };

    CipherContext() = default;
    ~CipherContext();
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    // The names keep their historical spelling; callers across the engine use them.
    bool InitailzeEncryption(CipherMode mode, const uint8_t* key, const uint8_t* iv);
    bool InitailizeDecryption(CipherMode mode, const uint8_t* key, const uint8_t* iv);

    int state() const { return m_state; }
    EVP_CIPHER_CTX* context() const { return m_ctx; }

private:
    bool Reset();

    int m_state = kStateNone;
    EVP_CIPHER_CTX* m_ctx = nullptr;
};

// AES-128-ECB on exactly one 16-byte block with a 16-byte key. No padding
// block is produced. Returns false (with a log line) on any failure.
bool AES_ECB_Encrypt(const uint8_t* in, uint8_t* out, const uint8_t* key);
bool AES_ECB_Decrypt(const uint8_t* in, uint8_t* out, const uint8_t* key);

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_AES_CRYPTO_H_

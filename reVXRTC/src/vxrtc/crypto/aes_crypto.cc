#include "vxrtc/crypto/aes_crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

constexpr int kBlockSize = 16;

std::string OpenSslErrorText() {
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return text;
}

// Setting a context up (the cipher's look-up among the providers, the key
// schedule) costs many times the block itself, and every RTP packet brings a
// block with the same key: each thread keeps one context per direction for
// as long as its key stays the same.
class KeyedContext {
public:
    explicit KeyedContext(bool encrypt) : m_encrypt(encrypt) {}

    // Null when the context could not be set up (logged).
    EVP_CIPHER_CTX* For(const uint8_t* key) {
        if (m_ready && std::memcmp(m_key, key, kBlockSize) == 0) return m_ctx.context();
        m_ready = m_encrypt ? m_ctx.InitailzeEncryption(kCipherModeAes128Ecb, key, nullptr)
                            : m_ctx.InitailizeDecryption(kCipherModeAes128Ecb, key, nullptr);
        if (!m_ready) return nullptr;
        std::memcpy(m_key, key, kBlockSize);
        return m_ctx.context();
    }
    // After a failure or a final call the context is set up again next time.
    void Forget() { m_ready = false; }

private:
    const bool m_encrypt;
    bool m_ready = false;
    uint8_t m_key[kBlockSize] = {0};
    CipherContext m_ctx;
};

KeyedContext& ThreadEncryption() {
    thread_local KeyedContext context(true);
    return context;
}

KeyedContext& ThreadDecryption() {
    thread_local KeyedContext context(false);
    return context;
}

}  // namespace

CipherContext::~CipherContext() {
    if (m_ctx) EVP_CIPHER_CTX_free(m_ctx);
}

bool CipherContext::Reset() {
    if (m_ctx) EVP_CIPHER_CTX_free(m_ctx);
    m_state = kStateNone;
    m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx) {
        VX_LOG(LS_ERROR) << "failed in EVP_CIPHER_CTX_new";
        return false;
    }
    return true;
}

bool CipherContext::InitailzeEncryption(CipherMode mode, const uint8_t* key, const uint8_t* /*iv*/) {
    if (!Reset()) return false;
    if (mode != kCipherModeAes128Ecb) {
        VX_LOG(LS_ERROR) << "unknown mode = " << static_cast<int>(mode);
        return false;
    }
    if (EVP_EncryptInit_ex(m_ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) {
        VX_LOGF(LS_ERROR, "failed in EVP_EncryptInit_ex, error = %s", OpenSslErrorText().c_str());
        return false;
    }
    m_state = kStateEncrypt;
    return true;
}

bool CipherContext::InitailizeDecryption(CipherMode mode, const uint8_t* key, const uint8_t* /*iv*/) {
    if (!Reset()) return false;
    if (mode != kCipherModeAes128Ecb) {
        VX_LOG(LS_ERROR) << "unknown mode = " << static_cast<int>(mode);
        return false;
    }
    if (EVP_DecryptInit_ex(m_ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) {
        VX_LOG(LS_ERROR) << "failed in EVP_DecryptInit_ex";
        return false;
    }
    if (EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1) {
        VX_LOG(LS_ERROR) << "failed in EVP_CIPHER_CTX_set_padding";
        return false;
    }
    m_state = kStateDecrypt;
    return true;
}

bool AES_ECB_Encrypt(const uint8_t* in, uint8_t* out, const uint8_t* key) {
    if (!in || !out || !key) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    KeyedContext& cached = ThreadEncryption();
    EVP_CIPHER_CTX* ctx = cached.For(key);
    if (!ctx) {
        VX_LOG(LS_ERROR) << "failed in ctx.InitailzeEncryption";
        return false;
    }
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx, out, &out_len, in, kBlockSize) != 1) {
        cached.Forget();
        VX_LOG(LS_ERROR) << "failed in EVP_EncryptUpdate";
        return false;
    }
    if (out_len == kBlockSize) return true;
    // With padding on, a full block may be held back until the final call;
    // only the one data block is wanted, never a padding block.
    cached.Forget();
    uint8_t tail[2 * kBlockSize];
    int tail_len = 0;
    if (EVP_EncryptFinal_ex(ctx, tail, &tail_len) != 1) {
        VX_LOG(LS_ERROR) << "failed in EVP_EncryptFinal";
        return false;
    }
    if (out_len + tail_len < kBlockSize) {
        VX_LOGF(LS_ERROR, "unexpected size = %d", out_len + tail_len);
        return false;
    }
    for (int i = out_len; i < kBlockSize; ++i) out[i] = tail[i - out_len];
    return true;
}

bool AES_ECB_Decrypt(const uint8_t* in, uint8_t* out, const uint8_t* key) {
    if (!in || !out || !key) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    KeyedContext& cached = ThreadDecryption();
    EVP_CIPHER_CTX* ctx = cached.For(key);
    if (!ctx) {
        VX_LOG(LS_ERROR) << "failed in ctx.InitailizeDecryption";
        return false;
    }
    int out_len = 0;
    if (EVP_DecryptUpdate(ctx, out, &out_len, in, kBlockSize) != 1) {
        cached.Forget();
        VX_LOG(LS_ERROR) << "failed in EVP_DecryptUpdate";
        return false;
    }
    // Padding is off: a whole block comes out of the update and the final
    // call would add nothing.
    if (out_len == kBlockSize) return true;
    cached.Forget();
    int tail_len = 0;
    uint8_t tail[kBlockSize];
    if (EVP_DecryptFinal_ex(ctx, tail, &tail_len) != 1) {
        VX_LOGF(LS_ERROR, "failed in EVP_DecryptFinal, error string = %s", OpenSslErrorText().c_str());
        return false;
    }
    if (out_len + tail_len != kBlockSize) {
        VX_LOGF(LS_ERROR, "unexpected size = %d", out_len + tail_len);
        return false;
    }
    return true;
}

}  // namespace vxrtc

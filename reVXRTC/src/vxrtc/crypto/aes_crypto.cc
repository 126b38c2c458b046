#include "vxrtc/crypto/aes_crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

constexpr int kBlockSize = 16;

std::string OpenSslErrorText() {
    char text[256] = {0};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return text;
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
    CipherContext ctx;
    if (!ctx.InitailzeEncryption(kCipherModeAes128Ecb, key, nullptr)) {
        VX_LOG(LS_ERROR) << "failed in ctx.InitailzeEncryption";
        return false;
    }
    int out_len = 0;
    if (EVP_EncryptUpdate(ctx.context(), out, &out_len, in, kBlockSize) != 1) {
        VX_LOG(LS_ERROR) << "failed in EVP_EncryptUpdate";
        return false;
    }
    if (out_len == kBlockSize) return true;
    // With padding on, a full block may be held back until the final call;
    // only the one data block is wanted, never a padding block.
    uint8_t tail[2 * kBlockSize];
    int tail_len = 0;
    if (EVP_EncryptFinal_ex(ctx.context(), tail, &tail_len) != 1) {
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
    CipherContext ctx;
    if (!ctx.InitailizeDecryption(kCipherModeAes128Ecb, key, nullptr)) {
        VX_LOG(LS_ERROR) << "failed in ctx.InitailizeDecryption";
        return false;
    }
    int out_len = 0;
    if (EVP_DecryptUpdate(ctx.context(), out, &out_len, in, kBlockSize) != 1) {
        VX_LOG(LS_ERROR) << "failed in EVP_DecryptUpdate";
        return false;
    }
    int tail_len = 0;
    uint8_t tail[kBlockSize];
    if (EVP_DecryptFinal_ex(ctx.context(), tail, &tail_len) != 1) {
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

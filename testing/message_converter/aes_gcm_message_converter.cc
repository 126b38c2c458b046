#include "testing/message_converter/aes_gcm_message_converter.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace vx_testing {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

AesGcmMessageConverter::AesGcmMessageConverter(const std::vector<uint8_t>& key) : key_(key) {}

uint32_t AesGcmMessageConverter::GetEncryptBufferSize(uint32_t in_len) { return in_len + kNonceSize + kTagSize; }

bool AesGcmMessageConverter::EncryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out,
                                            uint32_t* out_len) {
    ++encrypt_calls_;
    if (key_.size() != 32 || in_len == nullptr || out_len == nullptr || *out_len < GetEncryptBufferSize(*in_len)) {
        return false;
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || RAND_bytes(out, kNonceSize) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out) != 1) {
        return false;
    }
    int written = 0;
    if (*in_len > 0 &&
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &written, in, static_cast<int>(*in_len)) != 1) {
        return false;
    }
    int final_written = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + written, &final_written) != 1) {
        return false;
    }
    const uint32_t body = static_cast<uint32_t>(written + final_written);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + body) != 1) {
        return false;
    }
    *out_len = kNonceSize + body + kTagSize;
    return true;
}

bool AesGcmMessageConverter::DecryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out,
                                            uint32_t* out_len) {
    if (key_.size() != 32 || in_len == nullptr || out_len == nullptr || *in_len < kNonceSize + kTagSize) {
        return false;
    }
    const uint32_t body = *in_len - kNonceSize - kTagSize;
    if (*out_len < body) {
        return false;
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), in) != 1) {
        return false;
    }
    int written = 0;
    if (body > 0 && EVP_DecryptUpdate(ctx.get(), out, &written, in + kNonceSize, static_cast<int>(body)) != 1) {
        return false;
    }
    uint8_t tag[kTagSize];
    std::copy(in + kNonceSize + body, in + *in_len, tag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) {
        return false;
    }
    int final_written = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &final_written) != 1) {
        return false;
    }
    *out_len = static_cast<uint32_t>(written + final_written);
    return true;
}

}  // namespace vx_testing

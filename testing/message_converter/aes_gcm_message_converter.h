#ifndef TESTING_MESSAGE_CONVERTER_AES_GCM_MESSAGE_CONVERTER_H_
#define TESTING_MESSAGE_CONVERTER_AES_GCM_MESSAGE_CONVERTER_H_

#include <atomic>
#include <cstdint>
#include <vector>

#include "vxrtc/api/message_converter.h"

namespace vx_testing {

// A message converter for tests that really encrypts: AES-256-GCM with a
// fresh 12-byte nonce per message, laid out as nonce | ciphertext | 16-byte
// tag, so a recording can be decrypted by an independent tool.
class AesGcmMessageConverter : public sentor::CMessageConverter {
public:
    static constexpr uint32_t kNonceSize = 12;
    static constexpr uint32_t kTagSize = 16;

    // `key` must hold 32 bytes.
    explicit AesGcmMessageConverter(const std::vector<uint8_t>& key);
    ~AesGcmMessageConverter() override = default;

    bool EncryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) override;
    bool DecryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) override;
    uint32_t GetEncryptBufferSize(uint32_t in_len) override;

    int encrypt_calls() const { return encrypt_calls_.load(); }

private:
    std::vector<uint8_t> key_;
    std::atomic<int> encrypt_calls_{0};
};

}  // namespace vx_testing

#endif  // TESTING_MESSAGE_CONVERTER_AES_GCM_MESSAGE_CONVERTER_H_

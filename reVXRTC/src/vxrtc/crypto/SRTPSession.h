#ifndef VXRTC_CRYPTO_SRTPSESSION_H_
#define VXRTC_CRYPTO_SRTPSESSION_H_

#include <cstdint>

typedef struct srtp_ctx_t_ srtp_ctx_t;

namespace vxrtc {

enum CRYPT_SUITE : int {
    CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80 = 1,
    CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32 = 2,
    CRYPT_SUITE_AEAD_AES_128_GCM = 7,
    CRYPT_SUITE_AEAD_AES_256_GCM = 8,
};

// One-time libsrtp set-up for the life of the loaded library.
class SrtpSetup {
public:
    SrtpSetup();
    ~SrtpSetup();
    bool initialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

class SrtpSession {
public:
    SrtpSession() = default;
    ~SrtpSession();
    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    static bool GetSrtpKeyAndSaltLengths(CRYPT_SUITE suite, int* key_len, int* salt_len);

    bool SetSend(CRYPT_SUITE suite, const uint8_t* key, unsigned int len);
    bool SetRecv(CRYPT_SUITE suite, const uint8_t* key, unsigned int len);
    bool SetKey(int ssrc_type, CRYPT_SUITE suite, const uint8_t* key, unsigned int len);

    // In place; `max_len` is the room at `data`, which must hold the tag.
    bool ProtectRtp(void* data, int in_len, int max_len, int* out_len);
    bool ProtectRtcp(void* data, int in_len, int max_len, int* out_len);
    bool UnprotectRtp(void* data, int in_len, int* out_len);
    bool UnprotectRtcp(void* data, int in_len, int* out_len);

    int rtp_auth_tag_len() const { return m_rtp_auth_tag_len; }
    int rtcp_auth_tag_len() const { return m_rtcp_auth_tag_len; }

private:
    srtp_ctx_t* m_session = nullptr;
    int m_rtp_auth_tag_len = 0;
    int m_rtcp_auth_tag_len = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_SRTPSESSION_H_

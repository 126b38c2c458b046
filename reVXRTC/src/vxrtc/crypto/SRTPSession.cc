#include "vxrtc/crypto/SRTPSession.h"

#include <srtp2/srtp.h>

#include <cstring>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

constexpr int kSrtcpIndexLen = 4;
constexpr unsigned long kReplayWindow = 1024;

SrtpSetup s_srtp_setup;

bool HasSession(srtp_t session) {
    if (!session) {
        VX_LOG(LS_ERROR) << "session is nullptr";
        return false;
    }
    return true;
}

// The four in-place libsrtp calls share one shape and one failure log.
bool Transform(srtp_err_status_t (*transform)(srtp_t, void*, int*), const char* name, srtp_t session, void* data,
               int in_len, int* out_len) {
    *out_len = in_len;
    const srtp_err_status_t err = transform(session, data, out_len);
    if (err != srtp_err_status_ok) {
        VX_LOG(LS_ERROR) << "failed in " << name << ", err = " << static_cast<int>(err);
        return false;
    }
    return true;
}

}  // namespace

SrtpSetup::SrtpSetup() {
    const srtp_err_status_t err = srtp_init();
    if (err != srtp_err_status_ok) {
        VX_LOG(LS_ERROR) << "failed in srtp_init, err = " << static_cast<int>(err);
        return;
    }
    m_initialized = true;
}

SrtpSetup::~SrtpSetup() {
    if (!m_initialized) return;
    const srtp_err_status_t err = srtp_shutdown();
    if (err != srtp_err_status_ok) {
        VX_LOG(LS_ERROR) << "failed in srtp_shutdown, err = " << static_cast<int>(err);
        return;
    }
    m_initialized = false;
}

SrtpSession::~SrtpSession() {
    if (m_session) {
        srtp_set_user_data(m_session, nullptr);
        srtp_dealloc(m_session);
    }
}

bool SrtpSession::GetSrtpKeyAndSaltLengths(CRYPT_SUITE suite, int* key_len, int* salt_len) {
    if (!key_len || !salt_len) return false;
    switch (suite) {
        case CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80:
        case CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32:
            *key_len = 16;
            *salt_len = 14;
            return true;
        case CRYPT_SUITE_AEAD_AES_128_GCM:
            *key_len = 16;
            *salt_len = 12;
            return true;
        case CRYPT_SUITE_AEAD_AES_256_GCM:
            *key_len = 32;
            *salt_len = 12;
            return true;
    }
    VX_LOG(LS_ERROR) << "unknown crypto_suite = " << static_cast<int>(suite);
    return false;
}

bool SrtpSession::SetSend(CRYPT_SUITE suite, const uint8_t* key, unsigned int len) {
    return SetKey(ssrc_any_outbound, suite, key, len);
}

bool SrtpSession::SetRecv(CRYPT_SUITE suite, const uint8_t* key, unsigned int len) {
    return SetKey(ssrc_any_inbound, suite, key, len);
}

bool SrtpSession::SetKey(int ssrc_type, CRYPT_SUITE suite, const uint8_t* key, unsigned int len) {
    if (m_session) {
        VX_LOG(LS_ERROR) << "session is already inited";
        return false;
    }
    if (!key) {
        VX_LOG(LS_ERROR) << "parameters are nullptr";
        return false;
    }
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    if (suite == CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else if (suite == CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80) {
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
    } else {
        VX_LOGF(LS_ERROR, "unsupport suite = %d", static_cast<int>(suite));
        return false;
    }
    srtp_crypto_policy_set_rtp_default(&policy.rtcp);

    int key_len = 0;
    int salt_len = 0;
    if (!GetSrtpKeyAndSaltLengths(suite, &key_len, &salt_len)) {
        VX_LOG(LS_ERROR) << "failed in GetSrtpKeyAndSaltLengths";
        return false;
    }
    const unsigned int expected = static_cast<unsigned int>(key_len + salt_len);
    if (len != expected) {
        VX_LOGF(LS_ERROR, "len = %u is not expected = %u", len, expected);
        return false;
    }

    policy.ssrc.type = static_cast<srtp_ssrc_type_t>(ssrc_type);
    policy.ssrc.value = 0;
    policy.key = const_cast<uint8_t*>(key);
    policy.window_size = kReplayWindow;
    policy.allow_repeat_tx = 1;
    policy.next = nullptr;

    const srtp_err_status_t err = srtp_create(&m_session, &policy);
    if (err != srtp_err_status_ok) {
        m_session = nullptr;
        VX_LOGF(LS_ERROR, "failed in srtp_create, err = %d", static_cast<int>(err));
        return false;
    }
    srtp_set_user_data(m_session, this);
    m_rtp_auth_tag_len = policy.rtp.auth_tag_len;
    m_rtcp_auth_tag_len = policy.rtcp.auth_tag_len;
    return true;
}

bool SrtpSession::ProtectRtp(void* data, int in_len, int max_len, int* out_len) {
    if (!HasSession(m_session)) return false;
    if (!data || !out_len || max_len < in_len + m_rtp_auth_tag_len) {
        VX_LOG(LS_ERROR) << "no room for the authentication tag";
        return false;
    }
    return Transform(srtp_protect, "srtp_protect", m_session, data, in_len, out_len);
}

bool SrtpSession::ProtectRtcp(void* data, int in_len, int max_len, int* out_len) {
    if (!HasSession(m_session)) return false;
    if (!data || !out_len || max_len < in_len + m_rtcp_auth_tag_len + kSrtcpIndexLen) {
        VX_LOG(LS_ERROR) << "no room for the authentication tag";
        return false;
    }
    return Transform(srtp_protect_rtcp, "srtp_protect_rtcp", m_session, data, in_len, out_len);
}

bool SrtpSession::UnprotectRtp(void* data, int in_len, int* out_len) {
    if (!HasSession(m_session)) return false;
    if (!data || !out_len) return false;
    return Transform(srtp_unprotect, "srtp_unprotect", m_session, data, in_len, out_len);
}

bool SrtpSession::UnprotectRtcp(void* data, int in_len, int* out_len) {
    if (!HasSession(m_session)) return false;
    if (!data || !out_len) return false;
    return Transform(srtp_unprotect_rtcp, "srtp_unprotect_rtcp", m_session, data, in_len, out_len);
}

}  // namespace vxrtc

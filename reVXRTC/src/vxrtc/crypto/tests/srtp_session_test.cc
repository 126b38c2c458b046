#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "vxrtc/crypto/SRTPSession.h"

namespace vxrtc {
namespace {

std::vector<uint8_t> RtpPacket(uint16_t seq) {
    std::vector<uint8_t> p = {0x80, 100, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0x10, 0,
                              0x01, 0x31, 0x2d, 0x00};
    for (int i = 0; i < 100; ++i) p.push_back(static_cast<uint8_t>(i));
    return p;
}

class SrtpSessionPolicyTest : public ::testing::TestWithParam<CRYPT_SUITE> {};

TEST_P(SrtpSessionPolicyTest, ProtectedPacketIsAcceptedByLibsrtp) {
    std::vector<uint8_t> key(30);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 11 + 1);
    SrtpSession session;
    ASSERT_TRUE(session.SetSend(GetParam(), key.data(), key.size()));
    EXPECT_EQ(session.rtp_auth_tag_len(), GetParam() == CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80 ? 10 : 4);
    EXPECT_FALSE(session.SetSend(GetParam(), key.data(), key.size()));

    // An independent receiver made straight with libsrtp.
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    if (GetParam() == CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    } else {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    }
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = ssrc_any_inbound;
    policy.key = key.data();
    policy.window_size = 128;
    srtp_t receiver = nullptr;
    ASSERT_EQ(srtp_create(&receiver, &policy), srtp_err_status_ok);

    const std::vector<uint8_t> plain = RtpPacket(7);
    std::vector<uint8_t> buf = plain;
    buf.resize(plain.size() + 16);
    int len = 0;
    ASSERT_TRUE(session.ProtectRtp(buf.data(), static_cast<int>(plain.size()), static_cast<int>(buf.size()), &len));
    EXPECT_EQ(len, static_cast<int>(plain.size()) + session.rtp_auth_tag_len());
    EXPECT_NE(0, std::memcmp(buf.data() + 12, plain.data() + 12, plain.size() - 12));
    ASSERT_EQ(srtp_unprotect(receiver, buf.data(), &len), srtp_err_status_ok);
    ASSERT_EQ(len, static_cast<int>(plain.size()));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), plain);
    srtp_dealloc(receiver);

    // No room for the tag: refused rather than overrunning the buffer.
    std::vector<uint8_t> tight = plain;
    EXPECT_FALSE(session.ProtectRtp(tight.data(), static_cast<int>(tight.size()), static_cast<int>(tight.size()), &len));
}

INSTANTIATE_TEST_SUITE_P(BothPolicies, SrtpSessionPolicyTest,
                         ::testing::Values(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80, CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32));

TEST(SrtpSessionTest, RefusesBadKeysAndSuites) {
    std::vector<uint8_t> key(30, 1);
    SrtpSession a;
    EXPECT_FALSE(a.SetSend(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_80, key.data(), 29));
    SrtpSession b;
    EXPECT_FALSE(b.SetSend(CRYPT_SUITE_AEAD_AES_128_GCM, key.data(), 28));
    SrtpSession c;
    EXPECT_TRUE(c.SetRecv(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32, key.data(), 30));
    EXPECT_FALSE(c.SetRecv(CRYPT_SUITE_AES_CM_128_HMAC_SHA1_32, key.data(), 30));
    int k = 0;
    int s = 0;
    EXPECT_TRUE(SrtpSession::GetSrtpKeyAndSaltLengths(CRYPT_SUITE_AEAD_AES_256_GCM, &k, &s));
    EXPECT_EQ(k, 32);
    EXPECT_EQ(s, 12);
    EXPECT_FALSE(SrtpSession::GetSrtpKeyAndSaltLengths(static_cast<CRYPT_SUITE>(3), &k, &s));
    SrtpSession empty;
    uint8_t pkt[64] = {0x80};
    int len = 0;
    EXPECT_FALSE(empty.ProtectRtp(pkt, 20, 64, &len));
}

}  // namespace
}  // namespace vxrtc

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "vxrtc/crypto/tests/command_output.h"
#include "vxrtc/crypto/KeyPair.h"
#include "vxrtc/crypto/SSLCertificate.h"

namespace vxrtc {
namespace {

// The command's output without its final line breaks.
std::string Shell(const std::string& cmd) {
    std::string out = test::RunCommand(cmd);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class IdentityTest : public ::testing::TestWithParam<KeyType> {};

TEST_P(IdentityTest, SelfSignedCertificateChecksOutWithOpensslCli) {
    const KeyParams params = GetParam() == KT_RSA ? KeyParams::RSA() : KeyParams::ECDSA();
    ASSERT_TRUE(params.IsValid());
    auto identity = SSLIdentity::Generate(&params);
    ASSERT_NE(identity, nullptr);

    char path[] = "/tmp/vxcertXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << identity->certificate().ToPEMString();
    const std::string file = path;

    std::string fingerprint;
    ASSERT_TRUE(identity->GetFingerprintf("sha-256", fingerprint));
    const std::string cli = Shell("openssl x509 -noout -fingerprint -sha256 -in " + file);
    EXPECT_EQ(cli.substr(cli.find('=') + 1), fingerprint);
    EXPECT_EQ(Shell("openssl x509 -noout -subject -in " + file), "subject=CN = VXRTC");
    EXPECT_EQ(Shell("openssl verify -CAfile " + file + " " + file), file + ": OK");
    EXPECT_EQ(Shell("openssl x509 -noout -text -in " + file + " | grep -ciE 'sha256withrsa|ecdsa-with-sha256'"), "2");

    const int64_t lifetime = identity->certificate().CertificateExpirationTime() - std::time(nullptr);
    EXPECT_GT(lifetime, SSLCertificate::kLifetimeSeconds - 3600);
    EXPECT_LE(lifetime, SSLCertificate::kLifetimeSeconds);

    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    EXPECT_TRUE(identity->ConfigureIdentity(ctx));
    SSL_CTX_free(ctx);

    auto copy = SSLCertificate::Generate(identity->certificate().x509());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(*copy == identity->certificate());
    std::remove(path);
}

INSTANTIATE_TEST_SUITE_P(BothKeyTypes, IdentityTest, ::testing::Values(KT_RSA, KT_ECDSA));

TEST(KeyParamsTest, ValidityAndTimes) {
    EXPECT_TRUE(KeyParams::RSA(1024, 65537).IsValid());
    EXPECT_FALSE(KeyParams::RSA(512, 65537).IsValid());
    EXPECT_FALSE(KeyParams::RSA(16384, 65537).IsValid());
    EXPECT_FALSE(KeyParams::RSA(2048, 3).IsValid());
    EXPECT_TRUE(KeyParams::ECDSA().IsValid());
    EXPECT_EQ(SSLKeyPair::Generate(KeyParams::ECDSA(static_cast<ECCurve>(5))), nullptr);
    EXPECT_EQ(SSLCertificate::Generate(static_cast<X509*>(nullptr)), nullptr);

    const std::pair<const char*, int64_t> kTimes[] = {
        {"491231235959Z", 2524607999},  // UTCTime below 50: 20xx
        {"500101000000Z", -631152000},  // 50 and above: 19xx
        {"20500101000000Z", 2524608000},
    };
    for (const auto& [text, want] : kTimes) {
        ASN1_TIME* t = ASN1_TIME_new();
        ASSERT_EQ(ASN1_TIME_set_string(t, text), 1) << text;
        EXPECT_EQ(ASN1TimeToSec(t), want) << text;
        ASN1_TIME_free(t);
    }
    ASN1_TIME* bad = ASN1_TIME_new();
    ASN1_STRING_set(bad, "99999", 5);
    EXPECT_EQ(ASN1TimeToSec(bad), -1);
    ASN1_TIME_free(bad);
    EXPECT_EQ(ASN1TimeToSec(nullptr), -1);
}

}  // namespace
}  // namespace vxrtc

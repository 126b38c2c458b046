#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vxrtc/crypto/tests/rfc1321_suite.h"
#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/network/md5.h"
#include "vxrtc/network/proxy_auth.h"
#include "vxrtc/network/secret_mask.h"

namespace vxrtc {
namespace {

TEST(ProxyAuthTest, Base64MatchesRfc4648Vectors) {
    const std::pair<std::string, std::string> kVectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, want] : kVectors) {
        char out[16];
        const int n = ATLBase64Encode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out,
                                      sizeof(out));
        EXPECT_EQ(n, static_cast<int>(want.size())) << in;
        EXPECT_EQ(std::string(out), want) << in;
    }
    char tight[9];
    EXPECT_EQ(ATLBase64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, tight, 8), 0);
    EXPECT_EQ(ATLBase64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, tight, 9), 8);
    EXPECT_EQ(ATLBase64Encode(nullptr, 6, tight, 9), 0);
}

TEST(ProxyAuthTest, Md5MatchesRfc1321SuiteWholeAndInPieces) {
    for (const auto& [text, want] : test::kRfc1321Suite) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        uint8_t digest[16];
        Hash_MD5(bytes, static_cast<uint32_t>(text.size()), digest);
        EXPECT_EQ(test::ToHex(digest, 16), want) << text;

        // Pieces of 1, 2, 3 … bytes cross every block-boundary case.
        MD5Context context;
        MD5Init(&context);
        size_t step = 1;
        for (size_t at = 0; at < text.size(); at += step, ++step) {
            MD5Update(&context, bytes + at, static_cast<uint32_t>(std::min(step, text.size() - at)));
        }
        MD5Final(digest, &context);
        EXPECT_EQ(test::ToHex(digest, 16), want) << text;
        EXPECT_EQ(context.buf[0], 0u) << "context wiped";
    }
}

TEST(ProxyAuthTest, Md5AgreesWithOpensslAcrossBlockBoundaries) {
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
    for (uint32_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        uint8_t ours[16];
        uint8_t theirs[16];
        unsigned int theirs_len = 0;
        Hash_MD5(data.data(), len, ours);
        ASSERT_EQ(EVP_Digest(data.data(), len, theirs, &theirs_len, EVP_md5(), nullptr), 1);
        EXPECT_EQ(test::ToHex(ours, 16), test::ToHex(theirs, 16)) << len;
    }
}

TEST(ProxyAuthTest, Md5IgnoresNullArguments) {
    MD5Init(nullptr);
    MD5Update(nullptr, reinterpret_cast<const uint8_t*>("a"), 1);
    MD5Final(nullptr, nullptr);
    MD5Transform(nullptr, nullptr);
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, nullptr, 5);
    uint8_t digest[16];
    MD5Final(digest, &context);
    EXPECT_EQ(test::ToHex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ProxyAuthTest, Md5AndRfc2617DigestExample) {
    uint8_t digest[16];
    Hash_MD5(reinterpret_cast<const uint8_t*>(""), 0, digest);
    EXPECT_EQ(test::ToHex(digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    Hash_MD5(reinterpret_cast<const uint8_t*>("message digest"), 14, digest);
    EXPECT_EQ(test::ToHex(digest, 16), "f96b697d7cb7938d525a2f31aaf161d0");
    Hash_MD5(reinterpret_cast<const uint8_t*>("abc"), 3, nullptr);  // nothing to write to

    // RFC 2617, section 3.5.
    EXPECT_EQ(ComputeHttpDigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                        "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
              "6629fae49393a05397450978507c4ef1");
}

TEST(ProxyAuthTest, ExtractsHeaderParameters) {
    const std::string nonce38(38, 'n');
    const std::string nonce39(39, 'n');
    const std::string value39(39, 'v');
    const std::string value40(40, 'v');
    struct Case {
        std::string text;
        const char* param;
        bool ok;
        const char* want;
    };
    const Case kCases[] = {
        {"HTTP/1.1 407 x\r\nProxy-Authenticate: Digest realm=\"squid\", nonce=\"abc\", qop=\"auth\"\r\n\r\n", "realm",
         true, "squid"},
        {"Proxy-Authenticate: Digest realm='x y', nonce=abc\r\n", "realm", true, "x y"},
        {"Proxy-Authenticate: Digest realm='x y', nonce=abc\r\n", "nonce", true, "abc"},
        {"Proxy-Authenticate: Digest realm=\"r\", cnonce=\"c\"\r\n", "nonce", false, ""},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"" + nonce38 + "\"\r\n", "nonce", true, nonce38.c_str()},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"" + nonce39 + "\"\r\n", "nonce", false, ""},
        {"Proxy-Authenticate: Digest realm=\"r\"\r\nX-Other: nonce=\"late\"\r\n", "nonce", false, ""},
        {"Proxy-Authenticate\r\n: Digest realm=\"r\"", "realm", false, ""},
        {"Proxy-Authenticate: Basic realm=\"whole\"\r\n", nullptr, true, "Basic realm=\"whole\""},
        {"Proxy-Authenticate: " + value39 + "\r\n", nullptr, true, value39.c_str()},
        {"Proxy-Authenticate: " + value40 + "\r\n", nullptr, false, ""},
        {"No header here", "realm", false, ""},
        {"HTTP/1.1 407 x\r\nproxy-authenticate: Digest realm=\"low\", nonce=\"n\"\r\n", "realm", true, "low"},
        {"PROXY-AUTHENTICATE: Digest realm=\"up\"\r\n", "realm", true, "up"},
        {"Proxy-Authenticate: Digest realm=\"r\"", "a_parameter_name_longer_than_26", false, ""},
    };
    for (const auto& c : kCases) {
        char out[40] = {0};
        EXPECT_EQ(ExtractHTTPHeaderValue(c.text.c_str(), "Proxy-Authenticate", c.param, out, sizeof(out)), c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_STREQ(out, c.want) << c.text;
        }
    }
}

TEST(ProxyAuthTest, ChallengeValuesThatCannotGoBackIntoAQuotedStringAreUnsafe) {
    const std::pair<const char*, bool> kCases[] = {
        {"squid", true},      {"x y", true},    {"", true},      {"a\"b", false},  {"a\\b", false},
        {"a\tb", false},     {"a\rb", false}, {"a\x7f", false}, {"a\x01", false}, {"caf\xc3\xa9", true},
    };
    for (const auto& [value, safe] : kCases) EXPECT_EQ(IsSafeChallengeValue(value), safe) << value;
    EXPECT_FALSE(IsSafeChallengeValue(nullptr));
}

TEST(ProxyAuthTest, PrefersDigestWhenBothAreOffered) {
    const char kBoth[] =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"r\"\r\n"
        "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n\r\n";
    EXPECT_EQ(ChooseProxyAuthScheme(kBoth), ProxyAuthScheme::kDigest);
    EXPECT_EQ(ChooseProxyAuthScheme("HTTP/1.1 407 x\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n"),
              ProxyAuthScheme::kBasic);
    EXPECT_EQ(ChooseProxyAuthScheme("HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM\r\n\r\n"), ProxyAuthScheme::kNone);
    const char* line = FindProxyAuthenticateLine(kBoth, "Digest");
    ASSERT_NE(line, nullptr);
    char realm[40];
    EXPECT_TRUE(ExtractHTTPHeaderValue(line, "Proxy-Authenticate", "nonce", realm, sizeof(realm)));
    EXPECT_STREQ(realm, "n");

    EXPECT_EQ(MaskSecret("relayuser"), "re***");
    EXPECT_EQ(MaskSecret("abcd"), "a***");
    EXPECT_EQ(MaskSecret("ab"), "***");
}

}  // namespace
}  // namespace vxrtc

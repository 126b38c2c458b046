#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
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
        {"No header here", "realm", false, ""},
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

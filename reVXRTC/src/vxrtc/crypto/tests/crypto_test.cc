#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vxrtc/crypto/tests/command_output.h"
#include "vxrtc/crypto/tests/rfc1321_suite.h"
#include "vx_utility/stringencode.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/crypto/aes_crypto.h"
#include "vxrtc/crypto/crc32.h"
#include "vxrtc/crypto/random.h"

namespace vxrtc {
namespace {

std::string Hex(const std::vector<uint8_t>& v) {
    return vx_utility::hex_encode(reinterpret_cast<const char*>(v.data()), static_cast<uint32_t>(v.size()));
}

std::string Unhex(const std::string& hex) {
    std::string out(hex.size() / 2, '\0');
    out.resize(vx_utility::hex_decode(&out[0], static_cast<uint32_t>(out.size()), hex));
    return out;
}

using test::RunCommand;

std::string WriteTemp(const std::string& data) {
    char path[] = "/tmp/vxcryptoXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// The first hexadecimal word that the openssl CLI prints after "= ".
std::string OpensslHexResult(const std::string& cmd) {
    const std::string out = RunCommand(cmd);
    const size_t eq = out.rfind("= ");
    std::string hex = eq == std::string::npos ? out : out.substr(eq + 2);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
    return hex;
}

TEST(MessageDigestTest, Rfc1321Md5Suite) {
    for (const auto& [in, want] : test::kRfc1321Suite) EXPECT_EQ(ComputeDigest(DIGEST_MD5, in), want) << in;
}

TEST(MessageDigestTest, ShaVectorsAndNames) {
    EXPECT_EQ(ComputeDigest(DIGEST_SHA_1, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ComputeDigest(DIGEST_SHA_256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ComputeDigest("MD5", "abc"), "");
    EXPECT_EQ(ComputeDigest("SHA-1", "abc"), "");
    EXPECT_EQ(ComputeDigest("sha1", "abc"), "");
    EXPECT_TRUE(IsFips180DigestAlgorithm(DIGEST_SHA_224));
    EXPECT_FALSE(IsFips180DigestAlgorithm(DIGEST_MD5));
    EXPECT_EQ(DigestSize(DIGEST_SHA_384), 48u);
    EXPECT_EQ(DigestSize(DIGEST_MD5), 0u);

    uint8_t small[19];
    EXPECT_EQ(ComputeDigest(DIGEST_SHA_1, "abc", 3, small, sizeof(small)), 0u);

    // One object computes digests in turn.
    MessageDigest md(DIGEST_SHA_1);
    uint8_t out[20];
    for (int i = 0; i < 2; ++i) {
        md.Update("abc", 3);
        ASSERT_EQ(md.Finish(out, sizeof(out)), 20u);
        EXPECT_EQ(Hex({out, out + 20}), "a9993e364706816aba3e25717850c26c9cd0d89d");
    }
    std::string name;
    const EVP_MD* evp = nullptr;
    ASSERT_TRUE(MessageDigest::GetDigestEVP(DIGEST_SHA_512, &evp));
    EXPECT_TRUE(MessageDigest::GetDigestName(evp, &name));
    EXPECT_EQ(name, DIGEST_SHA_512);
    EXPECT_FALSE(MessageDigest::GetDigestName(nullptr, &name));
}

TEST(MessageDigestTest, AllDigestsMatchOpensslCli) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    const std::string file = WriteTemp(data);
    ASSERT_FALSE(file.empty());
    const std::pair<const char*, const char*> kAlgs[] = {{DIGEST_MD5, "md5"},       {DIGEST_SHA_1, "sha1"},
                                                         {DIGEST_SHA_224, "sha224"}, {DIGEST_SHA_256, "sha256"},
                                                         {DIGEST_SHA_384, "sha384"}, {DIGEST_SHA_512, "sha512"}};
    for (const auto& [ours, cli] : kAlgs) {
        EXPECT_EQ(ComputeDigest(ours, data), OpensslHexResult(std::string("openssl dgst -") + cli + " " + file)) << ours;
    }
    // HMAC over the CLI too, with a key longer than the block.
    const std::string key(100, 'k');
    for (const char* cli : {"md5", "sha1", "sha256"}) {
        std::string ours = cli == std::string("md5") ? DIGEST_MD5 : cli == std::string("sha1") ? DIGEST_SHA_1 : DIGEST_SHA_256;
        EXPECT_EQ(ComputeHmac(ours, key, data),
                  OpensslHexResult(std::string("openssl dgst -") + cli + " -mac HMAC -macopt key:" + key + " " + file))
            << cli;
    }
    std::remove(file.c_str());
}

struct HmacCase {
    const char* name;
    std::string key;
    std::string data;
    const char* want;
};

TEST(HmacTest, Rfc2202AndRfc4231Vectors) {
    const std::string key20(20, '\x0b');
    const std::string keyaa20(20, '\xaa');
    const std::string data50(50, '\xdd');
    const std::string key25 = Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const std::string data50cd(50, '\xcd');
    const std::string key80(80, '\xaa');
    const std::string key131(131, '\xaa');
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string big2 =
        "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
        "hashed before being used by the HMAC algorithm.";
    const HmacCase kCases[] = {
        // RFC 2202
        {DIGEST_MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {DIGEST_MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {DIGEST_MD5, std::string(16, '\xaa'), data50, "56be34521d144c88dbb8c733f0e8b3f6"},
        {DIGEST_MD5, key25, data50cd, "697eaf0aca3a3aea3a75164746ffaa79"},
        {DIGEST_MD5, key80, big, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {DIGEST_SHA_1, key20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {DIGEST_SHA_1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {DIGEST_SHA_1, keyaa20, data50, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {DIGEST_SHA_1, key80, big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {DIGEST_SHA_1, key80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // RFC 4231
        {DIGEST_SHA_224, key20, "Hi There", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {DIGEST_SHA_256, key20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {DIGEST_SHA_256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {DIGEST_SHA_256, keyaa20, data50, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {DIGEST_SHA_256, key25, data50cd, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {DIGEST_SHA_256, key131, big, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {DIGEST_SHA_224, key131, big2, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
        {DIGEST_SHA_256, key131, big2, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ComputeHmac(c.name, c.key, c.data), c.want) << c.name << " " << c.want;
        // Keyed once: the same value for every message after, whole or in pieces.
        Hmac hmac(c.name);
        ASSERT_TRUE(hmac.SetKey(c.key.data(), static_cast<unsigned int>(c.key.size()))) << c.name;
        for (int round = 0; round < 2; ++round) {
            unsigned char mac[32];
            const unsigned int n = hmac.Compute(c.data.data(), static_cast<unsigned int>(c.data.size()), mac,
                                                sizeof(mac));
            EXPECT_EQ(Hex({mac, mac + n}), c.want) << c.name << " round " << round;
            const unsigned int half = static_cast<unsigned int>(c.data.size() / 2);
            hmac.Begin();
            hmac.Update(c.data.data(), half);
            hmac.Update(c.data.data() + half, static_cast<unsigned int>(c.data.size()) - half);
            EXPECT_EQ(Hex({mac, mac + hmac.Finish(mac, sizeof(mac))}), c.want) << c.name << " in pieces";
        }
    }
    Hmac refused(DIGEST_SHA_384);
    EXPECT_FALSE(refused.SetKey("k", 1));
    unsigned char small[19];
    Hmac sha1(DIGEST_SHA_1);
    ASSERT_TRUE(sha1.SetKey("k", 1));
    EXPECT_EQ(sha1.Compute("d", 1, small, sizeof(small)), 0u);

    uint8_t out[64];
    EXPECT_EQ(ComputeHmac(DIGEST_SHA_384, "k", 1, "d", 1, out, sizeof(out)), 0u);
    EXPECT_EQ(ComputeHmac(DIGEST_SHA_512, "k", 1, "d", 1, out, sizeof(out)), 0u);
    EXPECT_EQ(ComputeHmac("sha-3", "k", "d"), "");
}

TEST(Crc32Test, CheckValueAndContinuation) {
    EXPECT_EQ(UpdateCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(UpdateCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(0, "", 0), 0u);
}

TEST(RandomTest, FillsBytesAndDrawsFromAlphabet) {
    uint8_t buf[8] = {0};
    // A draw that leaves a byte at zero happens with probability 8/256 per
    // try; ten tries put a spurious failure near 1e-15.
    bool all_changed = false;
    for (int attempt = 0; attempt < 10 && !all_changed; ++attempt) {
        std::fill(buf, buf + 8, 0);
        ASSERT_TRUE(GenerateRandomNumber(buf, 8));
        all_changed = std::all_of(buf, buf + 8, [](uint8_t b) { return b != 0; });
    }
    EXPECT_TRUE(all_changed);
    uint8_t untouched = 0x5a;
    EXPECT_TRUE(GenerateRandomNumber(&untouched, 0));
    EXPECT_EQ(untouched, 0x5a);

    std::string s = "old";
    ASSERT_TRUE(GenerateRandomBase64String(s, 12));
    EXPECT_EQ(s.size(), 12u);
    const std::string alphabet = kBase64;
    EXPECT_EQ(alphabet.size(), 64u);
    std::set<char> seen;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(GenerateRandomBase64String(s, 64));
        for (char c : s) {
            ASSERT_NE(alphabet.find(c), std::string::npos);
            seen.insert(c);
        }
    }
    EXPECT_GT(seen.size(), 60u);
    ASSERT_TRUE(GenerateRandomBase64String(s, 0));
    EXPECT_TRUE(s.empty());
}

TEST(AesTest, Fips197VectorOpensslCliAndRoundTrip) {
    const std::string key = Unhex("000102030405060708090a0b0c0d0e0f");
    const std::string pt = Unhex("00112233445566778899aabbccddeeff");
    uint8_t ct[16];
    uint8_t back[16];
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    ASSERT_TRUE(AES_ECB_Encrypt(reinterpret_cast<const uint8_t*>(pt.data()), ct, k));
    EXPECT_EQ(Hex({ct, ct + 16}), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_TRUE(AES_ECB_Decrypt(ct, back, k));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), pt);

    // A second key and block, checked against the openssl CLI.
    const std::string key2 = "0123456789abcdef";
    const std::string block = "sixteen byte blk";
    const std::string file = WriteTemp(block);
    ASSERT_TRUE(AES_ECB_Encrypt(reinterpret_cast<const uint8_t*>(block.data()), ct,
                                reinterpret_cast<const uint8_t*>(key2.data())));
    const std::string cli =
        RunCommand("openssl enc -aes-128-ecb -nopad -K 30313233343536373839616263646566 -in " + file + " | xxd -p");
    EXPECT_EQ(Hex({ct, ct + 16}) + "\n", cli);
    std::remove(file.c_str());

    EXPECT_FALSE(AES_ECB_Encrypt(nullptr, ct, k));
    CipherContext ctx;
    EXPECT_FALSE(ctx.InitailzeEncryption(static_cast<CipherMode>(1), k, nullptr));
    EXPECT_TRUE(ctx.InitailizeDecryption(kCipherModeAes128Ecb, k, nullptr));
    EXPECT_EQ(ctx.state(), CipherContext::kStateDecrypt);
}

// Contexts are kept per thread while the key stays the same: a key change,
// a turn of direction and another thread must each still give the key's own
// block (FIPS-197 C.1 and the openssl CLI's figure from the test above).
TEST(AesTest, KeyChangesAndThreadsKeepEachKeysResult) {
    const std::string key1 = Unhex("000102030405060708090a0b0c0d0e0f");
    const std::string pt1 = Unhex("00112233445566778899aabbccddeeff");
    const std::string ct1 = "69c4e0d86a7b0430d8cdb78070b4c55a";
    const std::string key2 = "0123456789abcdef";
    const std::string pt2 = "sixteen byte blk";
    const std::string ct2 = Hex([&] {
        std::vector<uint8_t> ct(16);
        EXPECT_TRUE(AES_ECB_Encrypt(reinterpret_cast<const uint8_t*>(pt2.data()), ct.data(),
                                    reinterpret_cast<const uint8_t*>(key2.data())));
        return ct;
    }());
    auto check = [](const std::string& key, const std::string& pt, const std::string& ct_hex) {
        const auto* k = reinterpret_cast<const uint8_t*>(key.data());
        uint8_t ct[16];
        uint8_t back[16];
        ASSERT_TRUE(AES_ECB_Encrypt(reinterpret_cast<const uint8_t*>(pt.data()), ct, k));
        EXPECT_EQ(Hex({ct, ct + 16}), ct_hex);
        ASSERT_TRUE(AES_ECB_Decrypt(ct, back, k));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), pt);
    };
    for (int round = 0; round < 3; ++round) {
        check(key1, pt1, ct1);
        check(key1, pt1, ct1);
        check(key2, pt2, ct2);
    }
    std::thread other([&] {
        for (int round = 0; round < 3; ++round) {
            check(key2, pt2, ct2);
            check(key1, pt1, ct1);
        }
    });
    check(key1, pt1, ct1);
    other.join();
    // The openssl CLI agrees on the second key.
    const std::string file = WriteTemp(pt2);
    EXPECT_EQ(ct2 + "\n",
              RunCommand("openssl enc -aes-128-ecb -nopad -K 30313233343536373839616263646566 -in " + file + " | xxd -p"));
    std::remove(file.c_str());
}

}  // namespace
}  // namespace vxrtc

// Published vectors of every digest, checksum and Base64 encoder, each run
// at all eight alignments of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zorvik/net/base64.h"
#include "zorvik/net/crc.h"
#include "zorvik/net/md5.h"
#include "zorvik/net/sha1.h"
#include "zorvik/net/tests/hex.h"

namespace net = ZORVIK_NET_NAMESPACE;
using zorvik_net_test::Hex;
using zorvik_net_test::Hex32;

namespace {

enum class Algorithm { kSha1, kHmacSha1, kMd5, kCrc32, kCrc32c, kBase64, kAtlBase64 };

struct Vector {
  const char* source;
  Algorithm algorithm;
  std::string data;
  std::string key;
  std::string expected;
};

std::string Bytes(size_t count, unsigned char value) { return std::string(count, static_cast<char>(value)); }

std::string Range(int first, int last) {
  std::string bytes;
  const int step = first <= last ? 1 : -1;
  for (int b = first;; b += step) {
    bytes += static_cast<char>(b);
    if (b == last) break;
  }
  return bytes;
}

std::string HexToBytes(const char* hex) {
  std::string bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

const std::vector<Vector>& Vectors() {
  static const std::vector<Vector> vectors = {
      {"FIPS 180-1", Algorithm::kSha1, "abc", "", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"FIPS 180-1", Algorithm::kSha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"FIPS 180-1", Algorithm::kSha1, std::string(1000000, 'a'), "", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"empty", Algorithm::kSha1, "", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"RFC 2202 1", Algorithm::kHmacSha1, "Hi There", Bytes(20, 0x0b), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"RFC 2202 2", Algorithm::kHmacSha1, "what do ya want for nothing?", "Jefe",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"RFC 2202 3", Algorithm::kHmacSha1, Bytes(50, 0xdd), Bytes(20, 0xaa), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"RFC 2202 4", Algorithm::kHmacSha1, Bytes(50, 0xcd), Range(1, 25), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"RFC 2202 5", Algorithm::kHmacSha1, "Test With Truncation", Bytes(20, 0x0c),
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"RFC 2202 6", Algorithm::kHmacSha1, "Test Using Larger Than Block-Size Key - Hash Key First", Bytes(80, 0xaa),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"RFC 2202 7", Algorithm::kHmacSha1, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       Bytes(80, 0xaa), "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {"RFC 1321", Algorithm::kMd5, "", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"RFC 1321", Algorithm::kMd5, "a", "", "0cc175b9c0f1b6a831c399e269772661"},
      {"RFC 1321", Algorithm::kMd5, "abc", "", "900150983cd24fb0d6963f7d28e17f72"},
      {"RFC 1321", Algorithm::kMd5, "message digest", "", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"RFC 1321", Algorithm::kMd5, "abcdefghijklmnopqrstuvwxyz", "", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"RFC 1321", Algorithm::kMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"RFC 1321", Algorithm::kMd5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"check value", Algorithm::kCrc32, "123456789", "", "cbf43926"},
      {"no data", Algorithm::kCrc32, "", "", "00000000"},
      {"check value", Algorithm::kCrc32c, "123456789", "", "e3069283"},
      {"RFC 3720 B.4 zeros", Algorithm::kCrc32c, Bytes(32, 0x00), "", "8a9136aa"},
      {"RFC 3720 B.4 ones", Algorithm::kCrc32c, Bytes(32, 0xff), "", "62a8ab43"},
      {"RFC 3720 B.4 incrementing", Algorithm::kCrc32c, Range(0, 31), "", "46dd794e"},
      {"RFC 3720 B.4 decrementing", Algorithm::kCrc32c, Range(31, 0), "", "113fdb5c"},
      {"RFC 3720 B.4 SCSI read", Algorithm::kCrc32c,
       HexToBytes("01c00000000000000000000000000000140000000000040000000014000000182800000000000000"
                  "0200000000000000"),
       "", "d9963a56"},
      {"RFC 4648 10", Algorithm::kBase64, "", "", ""},
      {"RFC 4648 10", Algorithm::kBase64, "f", "", "Zg=="},
      {"RFC 4648 10", Algorithm::kBase64, "fo", "", "Zm8="},
      {"RFC 4648 10", Algorithm::kBase64, "foo", "", "Zm9v"},
      {"RFC 4648 10", Algorithm::kBase64, "foob", "", "Zm9vYg=="},
      {"RFC 4648 10", Algorithm::kBase64, "fooba", "", "Zm9vYmE="},
      {"RFC 4648 10", Algorithm::kBase64, "foobar", "", "Zm9vYmFy"},
      {"RFC 4648 10", Algorithm::kAtlBase64, "foobar", "", "Zm9vYmFy"},
      {"RFC 4648 10", Algorithm::kAtlBase64, "fooba", "", "Zm9vYmE="},
  };
  return vectors;
}

// The algorithm's result for `size` bytes at `data` (and the key at `key`).
std::string Compute(Algorithm algorithm, const unsigned char* data, size_t size, const unsigned char* key,
                size_t key_size) {
  unsigned char digest[20];
  switch (algorithm) {
    case Algorithm::kSha1:
      net::SHA1(reinterpret_cast<char*>(digest), reinterpret_cast<const char*>(data), static_cast<int>(size));
      return Hex(digest, 20);
    case Algorithm::kHmacSha1:
      net::HMAC_SHA1(data, static_cast<int>(size), key, static_cast<int>(key_size), digest);
      return Hex(digest, 20);
    case Algorithm::kMd5:
      net::Hash_MD5(data, static_cast<uint32_t>(size), digest);
      return Hex(digest, 16);
    case Algorithm::kCrc32:
      return Hex32(net::GenCRC32(data, static_cast<unsigned>(size)));
    case Algorithm::kCrc32c:
      return Hex32(net::GenCRC32C(data, static_cast<unsigned>(size)));
    case Algorithm::kBase64:
    case Algorithm::kAtlBase64: {
      std::string text(net::Base64EncodedSize(size), '?');
      const int written = algorithm == Algorithm::kBase64
                              ? net::Base64Encode(const_cast<unsigned char*>(data), static_cast<unsigned>(size),
                                                  &text[0], static_cast<unsigned>(text.size()))
                              : net::ATLBase64Encode(data, static_cast<int>(size), &text[0],
                                                     static_cast<unsigned>(text.size()));
      if (written < 0 || text[written] != '\0') return "missing NUL";
      return text.substr(0, static_cast<size_t>(written));
    }
  }
  return "";
}

TEST(DigestVectorsTest, PublishedVectorsAtEveryAlignment) {
  for (const Vector& vector : Vectors()) {
    for (size_t offset = 0; offset < 8; ++offset) {
      // Both the data and the key start `offset` bytes into a fresh buffer.
      std::vector<unsigned char> data(vector.data.size() + 8), key(vector.key.size() + 8);
      memcpy(data.data() + offset, vector.data.data(), vector.data.size());
      memcpy(key.data() + offset, vector.key.data(), vector.key.size());
      EXPECT_EQ(vector.expected, Compute(vector.algorithm, data.data() + offset, vector.data.size(),
                                     key.data() + offset, vector.key.size()))
          << vector.source << " (" << vector.data.size() << " bytes) at offset " << offset;
    }
  }
}

TEST(DigestVectorsTest, StreamedInPiecesEqualsWhole) {
  const std::string message = std::string(1000, 'x') + "tail";
  for (uint32_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    net::SHA1_CTX sha;
    net::MD5_CTX md5;
    net::SHA1Init(&sha);
    net::MD5Init(&md5);
    for (size_t i = 0; i < message.size(); i += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, message.size() - i));
      net::SHA1Update(&sha, reinterpret_cast<const unsigned char*>(message.data()) + i, n);
      net::MD5Update(&md5, reinterpret_cast<const unsigned char*>(message.data()) + i, n);
    }
    unsigned char sha_digest[20], whole_sha[20], md5_digest[16], whole_md5[16];
    net::SHA1Final(sha_digest, &sha);
    net::MD5Final(md5_digest, &md5);
    net::SHA1(reinterpret_cast<char*>(whole_sha), message.data(), static_cast<int>(message.size()));
    net::Hash_MD5(reinterpret_cast<const unsigned char*>(message.data()), static_cast<uint32_t>(message.size()),
                  whole_md5);
    EXPECT_EQ(Hex(whole_sha, 20), Hex(sha_digest, 20)) << "pieces of " << piece;
    EXPECT_EQ(Hex(whole_md5, 16), Hex(md5_digest, 16)) << "pieces of " << piece;
    // Final wipes the running state.
    EXPECT_EQ(std::string(sizeof(sha) * 2, '0'), Hex(&sha, sizeof(sha)));
    EXPECT_EQ(std::string(sizeof(md5) * 2, '0'), Hex(&md5, sizeof(md5)));
  }
}

TEST(DigestVectorsTest, NullArgumentsWriteNothing) {
  unsigned char digest[20];
  memset(digest, 0x5a, sizeof(digest));
  net::SHA1(reinterpret_cast<char*>(digest), nullptr, 5);
  net::SHA1(reinterpret_cast<char*>(digest), "abc", -1);
  net::Hash_MD5(nullptr, 5, digest);
  net::HMAC_SHA1(nullptr, 3, reinterpret_cast<const unsigned char*>("k"), 1, digest);
  net::MD5Final(digest, nullptr);
  EXPECT_EQ("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a", Hex(digest, 20));
  net::Hash_MD5(reinterpret_cast<const unsigned char*>("abc"), 3, nullptr);
  net::MD5Init(nullptr);
  net::MD5Update(nullptr, digest, 1);
  net::SHA1Init(nullptr);
  EXPECT_EQ(0u, net::GenCRC32(nullptr, 9));
  EXPECT_EQ(0u, net::GenCRC32C(nullptr, 9));
}

TEST(DigestVectorsTest, EncodersRefuseAShortOutput) {
  const unsigned char data[] = "foob";
  char out[9];
  memset(out, '#', sizeof(out));
  // "Zm9vYg==" needs 9 bytes with its NUL.
  EXPECT_EQ(0, net::ATLBase64Encode(data, 4, out, 8));
  EXPECT_EQ(0, net::Base64Encode(const_cast<unsigned char*>(data), 4, out, 8));
  EXPECT_EQ(0, net::ATLBase64Encode(data, -1, out, 9));
  EXPECT_EQ(0, net::ATLBase64Encode(nullptr, 4, out, 9));
  EXPECT_EQ(std::string(9, '#'), std::string(out, 9));
  EXPECT_EQ(8, net::Base64Encode(const_cast<unsigned char*>(data), 4, out, 9));
  EXPECT_STREQ("Zm9vYg==", out);
}

}  // namespace

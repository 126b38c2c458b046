// Session record defaults, closing an unconnected session, the shared TLS
// context and the RC4 key stream.
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>
#include <thread>
#include <vector>

#include "zorvik/rtmp/rc4.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/session_fixture.h"

using namespace zorvik_rtmp_test;

namespace {

TEST(RtmpSession, InitDefaults) {
  Session s = NewSession();
  RTMP* r = s.get();
  EXPECT_EQ(RTMP_IsConnected(r), 0);
  EXPECT_EQ(RTMP_Socket(r), -1);
  EXPECT_EQ(RTMP_GetDuration(r), 0.0);
  EXPECT_EQ(static_cast<int>(r->m_outputBitrate), -1);
  EXPECT_EQ(r->m_inChunkSize, 128);
  EXPECT_EQ(r->m_outChunkSize, 128);
  EXPECT_EQ(r->m_nBufferMS, 30000);
  EXPECT_EQ(r->m_nServerBW, 2500000);
  EXPECT_EQ(r->m_nClientBW, 2500000);
  EXPECT_EQ(r->m_nClientBW2, 2);
  EXPECT_EQ(r->m_fAudioCodecs, 3191.0);
  EXPECT_EQ(r->m_fVideoCodecs, 252.0);
  EXPECT_EQ(r->Link.timeout, 30);
  EXPECT_EQ(r->Link.swfAge, 30);
  EXPECT_EQ(RTMP_LibVersion(), 0x020300);
  RTMP_SetBufferMS(r, 7000);
  EXPECT_EQ(r->m_nBufferMS, 7000);
  RTMP_EnableWrite(r);
  EXPECT_EQ(r->Link.protocol & RTMP_FEATURE_WRITE, RTMP_FEATURE_WRITE);
  EXPECT_NE(RTMP_TLS_ctx, nullptr);
}

TEST(RtmpSession, CloseNeverConnectedLeavesItReusable) {
  Session s = NewSession();
  char url[] = "rtmp://host/live/abc";
  ASSERT_EQ(RTMP_SetupURL(s.get(), url), 1);
  RTMP_Close(s.get());
  EXPECT_EQ(RTMP_IsConnected(s.get()), 0);
  EXPECT_EQ(s->m_stream_id, -1);
  EXPECT_EQ(s->Link.playpath0.av_val, nullptr);
  char again[] = "rtmp://other/app/x";
  ASSERT_EQ(RTMP_SetupURL(s.get(), again), 1);
  EXPECT_EQ(ToString(s->Link.playpath), "x");
}

TEST(RtmpSession, TlsContextMadeOnceAndVerifies) {
  std::vector<std::thread> threads;
  std::vector<SSL_CTX*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] {
      RTMP r;
      RTMP_Init(&r);
      seen[i] = RTMP_TLS_ctx;
    });
  }
  for (auto& t : threads) t.join();
  for (SSL_CTX* ctx : seen) EXPECT_EQ(ctx, seen[0]);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(SSL_CTX_get_verify_mode(seen[0]) & SSL_VERIFY_PEER, SSL_VERIFY_PEER);
  EXPECT_EQ(SSL_CTX_get_options(seen[0]) & SSL_OP_ALL, static_cast<uint64_t>(SSL_OP_ALL));
  // The raw bundle's extra bits stay off.
  EXPECT_EQ(SSL_CTX_get_options(seen[0]) & SSL_OP_NO_EXTENDED_MASTER_SECRET, 0u);
  EXPECT_EQ(SSL_CTX_get_options(seen[0]) & SSL_OP_IGNORE_UNEXPECTED_EOF, 0u);
}

// RFC 6229 key streams at offsets 0, 16, 4080 and 4096.
TEST(Rc4, Rfc6229KeyStreams) {
  struct Vector {
    const char* key;
    const char* at0;
    const char* at16;
    const char* at4080;
    const char* at4096;
  } vectors[] = {
      {"01 02 03 04 05", "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8",
       "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19",
       "06 83 26 a2 11 84 16 d2 1f 9d 04 b2 cd 1c a0 50",
       "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
      {"01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10",
       "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97",
       "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c",
       "ff 38 26 5c 16 42 c1 ab e8 d3 c2 fe 5e 57 2b f8",
       "a3 6a 4c 30 1a e8 ac 13 61 0c cb c1 22 56 ca cc"},
  };
  for (const auto& v : vectors) {
    const std::string key = Unhex(v.key);
    zorvik::rtmp::Rc4State st;
    zorvik::rtmp::Rc4Setup(&st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::string zeros(4112, '\0'), stream(4112, '\0');
    // In two uneven pieces: the state carries over.
    zorvik::rtmp::Rc4Crypt(&st, 1000, reinterpret_cast<const uint8_t*>(zeros.data()),
                           reinterpret_cast<uint8_t*>(&stream[0]));
    zorvik::rtmp::Rc4Crypt(&st, 3112, reinterpret_cast<const uint8_t*>(zeros.data()),
                           reinterpret_cast<uint8_t*>(&stream[1000]));
    EXPECT_EQ(Hex(&stream[0], &stream[16]), v.at0);
    EXPECT_EQ(Hex(&stream[16], &stream[32]), v.at16);
    EXPECT_EQ(Hex(&stream[4080], &stream[4096]), v.at4080);
    EXPECT_EQ(Hex(&stream[4096], &stream[4112]), v.at4096);
  }
}

}  // namespace

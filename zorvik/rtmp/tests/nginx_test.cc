// The client against a real RTMP server (nginx with its RTMP module):
// publishing with RTMP_Write, playing with RTMP_Read, the digest-verified
// handshake and TLS, checked with flvmeta, ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"
#include "zorvik/rtmp/tests/session_fixture.h"
#include "zorvik/rtmp/tests/tool_runner.h"

namespace zorvik_rtmp_test {
namespace {

class NginxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new NginxRtmp();
    source_ = server_->dir() + "/source.flv";
    int status = -1;
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
            "-i sine=frequency=440:sample_rate=44100 -t 10 -c:v libx264 -g 50 -pix_fmt yuv420p "
            "-c:a aac -b:a 64k -f flv " + source_ + " 2>&1",
            &status);
    source_ok_ = status == 0;
    RTMP_TLS_SetCAFile(server_->ca_file().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ready()) << server_->ErrorLog();
    ASSERT_TRUE(source_ok_) << "ffmpeg could not make the source FLV";
  }

  static std::string Url(const std::string& scheme, const std::string& host, int port,
                         const std::string& path) {
    return scheme + "://" + host + ":" + std::to_string(port) + "/" + path;
  }

  // Connects for publishing and feeds the source in blocks of `block` bytes.
  static bool Publish(const std::string& url, int block, void (*prepare)(RTMP*) = nullptr) {
    Session s = NewSession();
    std::string text = url;
    if (!RTMP_SetupURL(s.get(), &text[0])) return false;
    RTMP_EnableWrite(s.get());
    if (prepare) prepare(s.get());
    if (!RTMP_Connect(s.get(), nullptr) || !RTMP_ConnectStream(s.get(), 0)) return false;
    const std::string bytes = ReadFile(source_);
    for (size_t at = 0; at < bytes.size(); at += block) {
      const int n = static_cast<int>(std::min<size_t>(block, bytes.size() - at));
      if (RTMP_Write(s.get(), bytes.data() + at, n) != n) return false;
    }
    return true;
  }

  static std::string Packets(const std::string& path) {
    // Side data adds fields and lines of its own: keep the three values.
    return RunTool("ffprobe -v error -show_entries packet=stream_index,pts,dts -of csv=p=0 " + path +
                   " | cut -d, -f1-3 | grep .");
  }

  // nginx finishes a recording once the publisher is gone: wait for its
  // packets to match the source's (the bound only stops a broken run).
  static std::string WaitForRecording(const std::string& name) {
    const std::string path = server_->record_dir() + "/" + name + ".flv";
    const std::string expected = Packets(source_);
    std::string got;
    for (int i = 0; i < 600; ++i) {
      got = Packets(path);
      if (got == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
  }

  static NginxRtmp* server_;
  static std::string source_;
  static bool source_ok_;
};

NginxRtmp* NginxTest::server_ = nullptr;
std::string NginxTest::source_;
bool NginxTest::source_ok_ = false;

TEST_F(NginxTest, PublishedFlvIsRecordedPacketForPacket) {
  // Blocks that cut tag headers and bodies anywhere.
  ASSERT_TRUE(Publish(Url("rtmp", "127.0.0.1", server_->port(), "live/pub1"), 1000));
  const std::string expected = Packets(source_);
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(WaitForRecording("pub1"), expected);
  int status = -1;
  const std::string check =
      RunTool("flvmeta --check " + server_->record_dir() + "/pub1.flv 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
}

TEST_F(NginxTest, PlayedStreamReadsAsTheSourceFlv) {
  RunTool("cp " + source_ + " " + server_->play_dir() + "/clip.flv");
  Session s = NewSession();
  std::string url = Url("rtmp", "127.0.0.1", server_->port(), "play/clip.flv");
  ASSERT_TRUE(RTMP_SetupURL(s.get(), &url[0]));
  ASSERT_TRUE(RTMP_Connect(s.get(), nullptr));
  ASSERT_TRUE(RTMP_ConnectStream(s.get(), 0));
  std::string flv;
  char buf[7000];  // smaller than a key frame: tags cross calls
  int n;
  while ((n = RTMP_Read(s.get(), buf, sizeof buf)) > 0) flv.append(buf, n);
  EXPECT_EQ(n, 0);
  const unsigned char kHeader[13] = {0x46, 0x4c, 0x56, 0x01, 0x05, 0, 0, 0, 0x09, 0, 0, 0, 0};
  ASSERT_GE(flv.size(), 13u);
  EXPECT_EQ(0, memcmp(flv.data(), kHeader, 13));
  const std::string played = server_->dir() + "/play.flv";
  WriteFile(played, flv);
  auto md5 = [&](const std::string& path) {
    return RunTool("ffmpeg -v error -i " + path + " -c copy -f framemd5 - | grep -v '^#'");
  };
  const std::string expected = md5(source_);
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(md5(played), expected);
}

TEST_F(NginxTest, DigestHandshakeIsAcceptedAndVerified) {
  // A SWF size turns the digest-verified handshake on; nginx accepts only a
  // correct client digest and signs S2 with the server key.
  ASSERT_TRUE(Publish(Url("rtmp", "127.0.0.1", server_->port(), "live/digest1"), 65536, [](RTMP* r) {
    r->Link.SWFSize = 123456;
    memset(r->Link.SWFHash, 0x5a, sizeof r->Link.SWFHash);
  }));
  EXPECT_EQ(WaitForRecording("digest1"), Packets(source_));
}

TEST_F(NginxTest, TlsPublishesAndRefusesWrongNameOrCa) {
  ASSERT_TRUE(Publish(Url("rtmps", "localhost", server_->tls_port(), "live/tls1"), 65536));
  EXPECT_EQ(WaitForRecording("tls1"), Packets(source_));

  struct Case {
    const char* host;
    uint16_t port;
  } cases[] = {{"127.0.0.1", server_->tls_port()},       // certificate names localhost only
               {"localhost", server_->untrusted_tls_port()}};
  for (const Case& c : cases) {
    Session s = NewSession();
    std::string url = Url("rtmps", c.host, c.port, "live/refused");
    ASSERT_TRUE(RTMP_SetupURL(s.get(), &url[0]));
    RTMP_EnableWrite(s.get());
    EXPECT_FALSE(RTMP_Connect(s.get(), nullptr)) << c.host << ":" << c.port;
    EXPECT_FALSE(RTMP_IsConnected(s.get()));
  }
}

}  // namespace
}  // namespace zorvik_rtmp_test

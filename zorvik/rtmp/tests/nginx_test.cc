// The client against a real RTMP server (nginx with its RTMP module):
// publishing with RTMP_Write, playing with RTMP_Read, the digest-verified
// handshake and TLS, checked with flvmeta, ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "testing/support/squid_proxy.h"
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
    std::string text = url;
    Session s = NewSession();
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
  std::string url = Url("rtmp", "127.0.0.1", server_->port(), "play/clip.flv");
  Session s = NewSession();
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
    std::string url = Url("rtmps", c.host, c.port, "live/refused");
    Session s = NewSession();
    ASSERT_TRUE(RTMP_SetupURL(s.get(), &url[0]));
    RTMP_EnableWrite(s.get());
    EXPECT_FALSE(RTMP_Connect(s.get(), nullptr)) << c.host << ":" << c.port;
    EXPECT_FALSE(RTMP_IsConnected(s.get()));
  }
}

TEST_F(NginxTest, ClientHelloCarriesSniAndExtendedMasterSecret) {
  uint16_t port = 0;
  std::unique_ptr<vx_testing::ChildProcess> s_server;
  std::string line;
  bool accepting = false;
  // A free port may be taken again before s_server binds it: try others.
  for (int attempt = 0; attempt < 3 && !accepting; ++attempt) {
    port = vx_testing::FreeLoopbackPort();
    // -www: s_server answers by itself instead of reading its stdin.
    s_server = std::make_unique<vx_testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
        server_->dir() + "/cert.pem", "-key", server_->dir() + "/key.pem", "-www", "-trace",
        "-naccept", "1"});
    while (!accepting && s_server->ReadLine(&line, 30000)) accepting = line == "ACCEPT";
  }
  ASSERT_TRUE(accepting);
  {
    // No RTMP server behind it: the connect ends with the time-out.
    Session s = NewSession();
    std::string url = Url("rtmps", "localhost", port, "live/x") + " timeout=1";
    ASSERT_TRUE(RTMP_SetupURL(s.get(), &url[0]));
    EXPECT_FALSE(RTMP_Connect(s.get(), nullptr));
  }
  std::string trace;
  bool sni = false, ems = false;
  while (!(sni && ems) && s_server->ReadLine(&line, 30000)) {
    trace += line + "\n";
    sni = sni || line.find("extension_type=server_name") != std::string::npos;
    ems = ems || line.find("extension_type=extended_master_secret") != std::string::npos;
  }
  EXPECT_TRUE(sni) << trace;
  EXPECT_TRUE(ems) << trace;
}

TEST_F(NginxTest, RtmpeAndRtmptPublishThroughRelays) {
  for (const char* scheme : {"rtmpe", "rtmpt"}) {
    vx_testing::ChildProcess relay({vx_testing::PythonPath(),
                                    vx_testing::SourceDir() + "/testing/rtmp_peer/relay.py", scheme,
                                    "--upstream", std::to_string(server_->port())});
    std::string line;
    ASSERT_TRUE(relay.ReadLine(&line, 30000)) << scheme;
    const std::string name = std::string(scheme) + "1";
    EXPECT_TRUE(Publish(Url(scheme, "127.0.0.1", atoi(line.c_str()), "live/" + name), 65536)) << scheme;
    EXPECT_EQ(WaitForRecording(name), Packets(source_)) << scheme;
    if (std::string(scheme) == "rtmpe") {
      EXPECT_TRUE(relay.ReadLine(&line, 30000));
      EXPECT_EQ(line, "C0 6 SCHEME 1");
    }
  }
}

// A private dante serving SOCKS4 on loopback that lets clients reach
// nginx's RTMP port and nothing else.
class Dante {
 public:
  Dante(const std::string& dir, uint16_t allowed_port) : log_(dir + "/danted.log") {
    port_ = vx_testing::FreeLoopbackPort();
    // Dante changes to these users; an ordinary user can change to none
    // but itself.
    const passwd* me = getpwuid(geteuid());
    const std::string privileged = geteuid() == 0 || !me ? "root" : me->pw_name;
    const std::string unprivileged = geteuid() == 0 || !me ? "nobody" : me->pw_name;
    WriteFile(dir + "/danted.conf",
              "logoutput: " + log_ + "\n"
              "internal: 127.0.0.1 port = " + std::to_string(port_) + "\n"
              "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
              "user.privileged: " + privileged + "\nuser.unprivileged: " + unprivileged + "\n"
              "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
              "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 port = " +
                  std::to_string(allowed_port) + " command: connect }\n"
              "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n");
    process_ = std::make_unique<vx_testing::ChildProcess>(std::vector<std::string>{
        "/usr/sbin/danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"});
    for (int i = 0; i < 600 && !process_->Exited(); ++i) {
      if (vx_testing::CanConnect(port_)) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string log_;
  uint16_t port_ = 0;
  bool ready_ = false;
  std::unique_ptr<vx_testing::ChildProcess> process_;
};

// Connects for publishing; playing is set once the server started it. The
// session's link texts point into `url`, which must outlive it.
int ConnectToPublish(RTMP* r, std::string& url) {
  if (!RTMP_SetupURL(r, &url[0])) return 0;
  RTMP_EnableWrite(r);
  return RTMP_Connect(r, nullptr) && RTMP_ConnectStream(r, 0);
}

TEST_F(NginxTest, Socks4ReachesTheServerAndARefusedDestinationCloses) {
  Dante dante(server_->dir(), server_->port());
  ASSERT_TRUE(dante.ready()) << dante.Log();
  const std::string socks = "socks=127.0.0.1:" + std::to_string(dante.port());
  std::string s_url;
  Session s = NewSession();
  EXPECT_TRUE(ConnectToPublish(s.get(), s_url = Url("rtmp", "127.0.0.1", server_->port(), "live/socks1 ") + socks));

  vx_testing::RefusingLoopbackPort elsewhere;
  std::string refused_url;
  Session refused = NewSession();
  EXPECT_FALSE(ConnectToPublish(refused.get(), refused_url = Url("rtmp", "127.0.0.1", elsewhere.port(), "live/x ") + socks));
  EXPECT_FALSE(RTMP_IsConnected(refused.get()));
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(NginxTest, HttpProxyTunnelWithBasicAndDigest) {
  using Auth = vx_testing::SquidProxy::Auth;
  for (Auth auth : {Auth::kBasic, Auth::kDigest}) {
    vx_testing::SquidProxy squid(auth, "relay", "s3cret");
    ASSERT_TRUE(squid.ready());
    std::string s_url;
    Session s = NewSession();
    s->Link.proxyHost = AMF_STR("127.0.0.1");
    s->Link.proxyPort = squid.port();
    s->m_proxyUser = "relay";
    s->m_proxyPassword = "s3cret";
    EXPECT_TRUE(ConnectToPublish(s.get(), s_url = Url("rtmp", "127.0.0.1", server_->port(), "live/proxy1")))
        << (auth == Auth::kBasic ? "Basic" : "Digest");

    // Wrong credentials: the challenge, then exactly one authenticated try.
    std::string wrong_url;
    Session wrong = NewSession();
    wrong->Link.proxyHost = AMF_STR("127.0.0.1");
    wrong->Link.proxyPort = squid.port();
    wrong->m_proxyUser = "relay";
    wrong->m_proxyPassword = "wrong";
    const std::string target = "127.0.0.1:" + std::to_string(server_->port());
    const int before = CountOf(squid.AccessLog(), "TCP_DENIED/407");
    EXPECT_FALSE(ConnectToPublish(wrong.get(), wrong_url = Url("rtmp", "127.0.0.1", server_->port(), "live/proxy2")));
    EXPECT_FALSE(RTMP_IsConnected(wrong.get()));
    std::string log;
    for (int i = 0; i < 300 && CountOf(log, "TCP_DENIED/407") < before + 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      log = squid.AccessLog();
    }
    EXPECT_EQ(CountOf(log, "TCP_DENIED/407"), before + 2) << log;
    EXPECT_EQ(CountOf(log, "CONNECT " + target), 3) << log;
  }
}

}  // namespace
}  // namespace zorvik_rtmp_test

// The network player over TLS on port 443 (an entry without a port), and
// through tinyproxy with Basic authentication. The scenario runs inside
// `unshare -rn`, on a private loopback where nginx may bind port 443.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "zorvik/net/base_net.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/tests/fake_wishow.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"

namespace zorvik {
namespace {

using zorvik_nplayer_test::FakeWiShow;

// Tells the two runs of the test binary apart: unset in the outer process, which starts itself
// again, and set to 1 in the child that already has its own network namespace.
constexpr char kInside[] = "ZORVIK_NPLAYER_TLS_INSIDE";

bool RunCommand(const std::string& command) { return system(command.c_str()) == 0; }

// A file that cannot be opened yields an empty string, so the log searches in the test then find
// nothing instead of failing on their own.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on file before a
// server is started with it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Needed because a server started as a child process begins to listen some time after its start.
// 400 tries with 50 ms between them give it about 20 seconds.
bool WaitForPort(uint16_t port) {
  for (int i = 0; i < 400; ++i) {
    if (vx_testing::CanConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct Outcome {
  size_t video = 0;
  bool ended = false;
};

// Shared between the player, which sets the flag through Callback, and Play, which polls it; hence
// the atomic. A load that failed counts as an end too, so a refused connection stops the polling
// early.
struct EndFlag {
  std::atomic<bool> ended{false};
  static int Callback(void* context, EvPlayer_Notify_ID id, unsigned, unsigned, void*) {
    if (id == vPlayer_Notify_End || id == vPlayer_Notify_NotLoaded) static_cast<EndFlag*>(context)->ended = true;
    return 0;
  }
};

// Plays https://localhost/a.flv (port 443 from the missing ":") until 24
// pictures came or the player ended.
Outcome Play(const char* proxyUser = nullptr, uint16_t proxyPort = 0) {
  // Filled in by the factory lambda, which captures it by reference. The polling below uses it as
  // soon as PlayVideo has returned true, so the player must have called the factory by then.
  FakeWiShow* decoder = nullptr;
  bool ok = false;
  CnPlayer* player = new CnPlayer(&ok, [&decoder](WiShowFrameCallback, PlayerEventCallback, void*) -> IWiShow* {
    decoder = new FakeWiShow();
    return decoder;
  });
  EndFlag end;
  player->SetCallback(&EndFlag::Callback, &end);
  // The name and password must equal those of the BasicAuth line in the test's tinyproxy.conf.
  if (proxyUser) {
    char host[] = "127.0.0.1";
    char user[] = "viewer";
    char password[] = "s3cret";
    player->SetProxy(host, proxyPort, user, password);
  }
  // Address, host and path each end with a zero, and two more zeros end the list. The zeros are
  // appended as characters because a wide literal converted to a string would stop at its first
  // zero.
  std::wstring list = std::wstring(L"localhost") + L'\0' + L"localhost" + L'\0' + L"/a.flv" + L'\0' + L'\0' + L'\0';
  std::wstring none(1, 0);
  Outcome outcome;
  if (player->PlayVideo(&list[0], vPlayer_Type_FLV_H, &none[0], 0)) {
    // Polled: the end comes through the player's callback, which wakes no
    // wait on the decoder, and a refused load feeds the decoder nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The decoder's mutex is held just for the count and not during the nap, so pictures can
    // arrive between two polls.
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(decoder->mutex());
        outcome.video = decoder->video().size();
      }
      if (outcome.video >= 24 || end.ended || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counted again because pictures may have come between the last count and the end flag. The
    // lock ends with this block, so Stop is not called while the decoder's mutex is held.
    std::lock_guard<std::mutex> lock(decoder->mutex());
    outcome.video = decoder->video().size();
  }
  // Read before Stop, so that an end notice raised by stopping does not count as the stream's own
  // end.
  outcome.ended = end.ended;
  player->Stop();
  player->ReleaseVPlayer();
  return outcome;
}

TEST(NPlayerTls, VerifiesTheServerAndSendsItsNameDirectAndThroughAProxy) {
  if (!getenv(kInside)) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // With -r the child is root in a new user namespace, and with -n it gets an empty network. Its
    // failures come back to the outer run through the exit status.
    std::string command = std::string(kInside) + "=1 unshare -rn " + self + " --gtest_filter=NPlayerTls.*";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    return;
  }
  ASSERT_TRUE(RunCommand("ip link set lo up || /usr/sbin/ip link set lo up || /sbin/ip link set lo up"));
  char dirTemplate[] = "/tmp/nplayer_tls_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dirTemplate));
  const std::string dir = dirTemplate;
  ASSERT_TRUE(zorvik_rtmp_test::MakeTestCertificates(dir, ""));
  ASSERT_TRUE(RunCommand("mkdir -p " + dir + "/www && ffmpeg -nostdin -loglevel error -f lavfi -i "
                  "testsrc=size=160x120:rate=24 -t 3 -c:v libx264 -preset ultrafast -g 24 -f flv " +
                  dir + "/www/a.flv"));
  // The sni log format writes the name the client sent in the TLS handshake before the request
  // line. nginx stays one foreground process, so stopping the child stops the whole server.
  WriteFile(dir + "/nginx.conf",
            "user root;\ndaemon off;\nmaster_process off;\nworker_processes 1;\n"
            "pid " + dir + "/nginx.pid;\nerror_log " + dir + "/error.log info;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  client_body_temp_path " + dir + "/t1; proxy_temp_path " + dir + "/t2; fastcgi_temp_path " + dir +
            "/t3; uwsgi_temp_path " + dir + "/t4; scgi_temp_path " + dir + "/t5;\n"
            "  log_format sni '$ssl_server_name $request';\n"
            "  access_log " + dir + "/access.log sni;\n"
            "  server { listen 127.0.0.1:443 ssl; root " + dir + "/www;\n"
            "    ssl_certificate " + dir + "/cert.pem; ssl_certificate_key " + dir + "/key.pem; } }\n");
  vx_testing::ChildProcess nginx({"/usr/sbin/nginx", "-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"});
  ASSERT_TRUE(WaitForPort(443)) << ReadFile(dir + "/error.log");

  // Without the test CA the certificate is refused: nothing plays.
  net::SetDefaultTLSCAFile(nullptr);
  Outcome refused = Play();
  EXPECT_EQ(0u, refused.video);
  EXPECT_TRUE(refused.ended);
  // The handshake fails before a request is sent. The log being empty of this GET also means that
  // a match after the direct play belongs to that play.
  EXPECT_EQ(std::string::npos, ReadFile(dir + "/access.log").find("GET /a.flv"));

  net::SetDefaultTLSCAFile((dir + "/ca.pem").c_str());
  Outcome direct = Play();
  EXPECT_GE(direct.video, 24u);
  EXPECT_NE(std::string::npos, ReadFile(dir + "/access.log").find("localhost GET /a.flv HTTP/1.0"));

  // Through tinyproxy, which asks for Basic credentials and logs the CONNECT.
  uint16_t proxyPort = vx_testing::FreeLoopbackPort();
  WriteFile(dir + "/tinyproxy.conf", "Port " + std::to_string(proxyPort) +
                                         "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" + dir +
                                         "/tinyproxy.log\"\nLogLevel Connect\nMaxClients 10\nAllow 127.0.0.1\n"
                                         "BasicAuth viewer s3cret\nConnectPort 443\nPidFile \"" +
                                         dir + "/tinyproxy.pid\"\n");
  vx_testing::ChildProcess proxy({"/usr/bin/tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"});
  ASSERT_TRUE(WaitForPort(proxyPort)) << ReadFile(dir + "/tinyproxy.log");
  Outcome proxied = Play("viewer", proxyPort);
  EXPECT_GE(proxied.video, 24u);
  // The picture count would be the same without the proxy; this log line shows that the connection
  // went through it.
  EXPECT_NE(std::string::npos, ReadFile(dir + "/tinyproxy.log").find("CONNECT localhost:443"))
      << ReadFile(dir + "/tinyproxy.log");
  net::SetDefaultTLSCAFile(nullptr);
  proxy.Stop();
  nginx.Stop();
  // Removed after both servers have stopped, since they keep their logs and pid files here.
  RunCommand("rm -rf " + dir);
}

}  // namespace
}  // namespace zorvik

// Whole joins through libDovra.so with the real engine: the fake M server
// answers with the relay test peer's address, nginx serves the relay's
// health page, the engine binds to the relay peer. Runs only inside the
// private network namespace relay_namespace_test.py makes (127.0.0.2 and
// port 80 are there).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dovra/session/tests/mserver_peer.h"
#include "dovra/session/tests/relay_meeting.h"
#include "dovra/session/tests/session_library.h"
#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/support/child_process.h"
#include "testing/support/test_paths.h"
#include "zorvik/net/tests/tls_peers.h"

namespace {

using session_test::Clock;
using session_test::Library;
using session_test::MServer;
using session_test::MsBetween;
using session_test::Notification;
using session_test::Session;

constexpr const char* kRelayAddress = "127.0.0.2";  // nginx serves its health page
constexpr int kWaitMs = 90000;

std::unique_ptr<vxrtc::test::RelayPeer> StartRelay() { return session_test::StartRelay(kRelayAddress); }

std::string RelayPart(uint16_t port) { return session_test::RelayPart(kRelayAddress, port); }

std::string MeetingAnswers(uint16_t relay_port, bool answer_echo = true) {
  return session_test::MeetingAnswers(kRelayAddress, relay_port, answer_echo);
}

bool WaitForJoinedCount(Library& library, int count) {
  return session_test::WaitForJoinedCount(library, count, kWaitMs);
}

std::string Events(const vxrtc::test::RelayPeer& relay) {
  std::string text;
  for (const Json::Value& event : relay.events()) text += event.toStyledString();
  return text;
}

std::string Describe(const std::vector<Notification>& list) {
  std::string text;
  for (const Notification& n : list) {
    text += " " + std::to_string(n.id) + "/" + std::to_string(n.status) + "(" + std::to_string(n.number1) + "," +
            std::to_string(n.number2) + (n.text.empty() ? "" : "," + n.text) + ")";
  }
  return text;
}

// A call joined through the M server reaches the relay peer: the caller sees
// the reconnecting state, the join result, the relay address that passed
// its health test, and the joined state once the engine is bound.
TEST(RelayJoin, CallJoinReachesTheRelayPeer) {
  auto relay = StartRelay();
  ASSERT_NE(0, relay->port());
  MServer server("--check-json 345:16 " + MeetingAnswers(relay->port()));
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  Library& library = session.library;

  const auto joining = Clock::now();
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_VoiceCall,
                                         0, nullptr));
  ASSERT_TRUE(library.notifications.WaitForStatus(NStatus_Joined, Dovra_ErrNone, kWaitMs))
      << Describe(library.notifications.List()) << library.log.All();
  std::printf("figure call_join_to_joined_ms %.1f\n", MsBetween(joining, Clock::now()));
  const Json::Value joined = relay->WaitForEvent("joined", kWaitMs);
  ASSERT_FALSE(joined.isNull()) << Events(*relay) << library.log.All() << Describe(library.notifications.List());

  // The engine reports the relay bound; the state is joined already.
  ASSERT_TRUE(library.log.WaitForCount("RelayServerConnected.", 1, kWaitMs)) << library.log.All();

  // −3; −2 with the accepted answer, then the result with the client id;
  // nginx's address; the relay's connection keeps −2 without a report.
  const std::vector<Notification> list = session.Own();
  SCOPED_TRACE(Describe(list));
  ASSERT_LE(4u, list.size());
  EXPECT_EQ(Dovra_StatusChange, list[0].id);
  EXPECT_EQ(NStatus_ReconnectingToServer, list[0].status);
  int result = -1, relay_info = -1, joined_at = -1, statuses = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Notification& n = list[i];
    if (n.id == Dovra_JoinResult && result < 0) {
      result = static_cast<int>(i);
      EXPECT_EQ(1u, n.number1);
      EXPECT_EQ(77u, n.number2);
    }
    if (n.id == Dovra_SServerInfo && relay_info < 0) {
      relay_info = static_cast<int>(i);
      EXPECT_EQ(kRelayAddress, n.text);
    }
    if (n.id == Dovra_StatusChange && n.status == NStatus_Joined && joined_at < 0) joined_at = static_cast<int>(i);
    statuses += n.id == Dovra_StatusChange;
  }
  EXPECT_LT(0, joined_at);
  EXPECT_LT(joined_at, result);
  EXPECT_LT(result, relay_info);
  EXPECT_EQ(2, statuses);
  int status = 0;
  ASSERT_TRUE(library.session->GetVideoParam(Dovra_GetMeetingStatus, &status));
  EXPECT_EQ(NStatus_Joined, status);
  // The engine was given the relay once for its one port.
  EXPECT_EQ(1, library.engine_log.Count(std::string("input_ip = ") + kRelayAddress));
  // One join, its device text read by Python's json module.
  EXPECT_EQ(1, server.Count("msg 345 "));
  EXPECT_EQ(1, server.Count("json 345 16 ok")) << server.peer->Output();

  ASSERT_TRUE(library.session->LeaveEvent());
  EXPECT_TRUE(server.peer->WaitForOutput("msg 11 ", 60000));
}

// The relay goes away: the session tells the M server at once and every 5 s
// after; the server's relay re-initialisation (56) and an update-RTC-info
// answer naming the restarted relay bring the joined state back.
TEST(RelayJoin, RelayLossIsReportedUntilTheServerNamesANewRelay) {
  auto relay = StartRelay();
  ASSERT_NE(0, relay->port());
  MServer server(MeetingAnswers(relay->port()));
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  Library& library = session.library;
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_VoiceCall,
                                         0, nullptr));
  ASSERT_TRUE(WaitForJoinedCount(library, 1)) << Describe(library.notifications.List()) << library.log.All();
  ASSERT_FALSE(relay->WaitForEvent("joined", kWaitMs).isNull());

  // The relay stops; a new one is ready on another port for the server to
  // name once the client asks.
  relay.reset();
  auto restarted = StartRelay();
  ASSERT_NE(0, restarted->port());
  ASSERT_TRUE(server.Command("answer 82=349 i:1 " + RelayPart(restarted->port())));
  ASSERT_TRUE(server.peer->WaitForOutput("msg 92 ", kWaitMs)) << library.log.All();
  // Asked again after 5 s; that one gets the re-initialisation.
  ASSERT_TRUE(server.Command("answer 92=56 i:0"));
  ASSERT_TRUE(library.log.WaitForCount("resend SserverDisconnect.", 2, kWaitMs)) << library.log.All();
  const std::vector<Clock::time_point> resends = library.log.Times("resend SserverDisconnect.");
  const double gap_ms = MsBetween(resends[0], resends[1]);
  std::printf("figure relay_loss_report_gap_ms %.1f\n", gap_ms);
  EXPECT_GE(gap_ms, 4900.0);
  EXPECT_LT(gap_ms, 60000.0);
  const auto asked = Clock::now();
  ASSERT_TRUE(WaitForJoinedCount(library, 2)) << Describe(library.notifications.List()) << library.log.All()
                                              << server.peer->Output();
  std::printf("figure relay_reinit_to_joined_ms %.1f\n", MsBetween(asked, Clock::now()));
  EXPECT_FALSE(restarted->WaitForEvent("joined", kWaitMs).isNull());
  EXPECT_LE(1, server.Count("msg 82 "));
  EXPECT_EQ(2, server.Count("msg 92 "));
  EXPECT_EQ(0, library.log.Count("reach timeout"));
  if (HasFailure()) std::printf("%s\n%s\n", library.log.All().c_str(), server.peer->Output().c_str());
  ASSERT_TRUE(library.session->LeaveEvent());
}

// After 10 s without a word from the M server the session tells the
// service beside it, over verified TLS on port 443 of the signalling host:
// one notification per silence, however often the watchdog looks.
TEST(RelayJoin, SilentServerIsReportedToTheNotificationService) {
  auto relay = StartRelay();
  ASSERT_NE(0, relay->port());
  MServer server(MeetingAnswers(relay->port(), false));
  ASSERT_TRUE(server.ready());
  zorvik_net_test::Peer notify("/usr/bin/python3 " + vx_testing::SourceDir() +
                                   "/testing/https_server/request_log.py --port 443 --cert " +
                                   server.pki().cert("server") + " --key " + server.pki().key("server") +
                                   " --ok /VXM-Mserver-BKC/ClientNotify --header msg --header event_id",
                               "ready", 443);
  ASSERT_TRUE(notify.ready()) << notify.Output();
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  Library& library = session.library;
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                         nullptr));
  ASSERT_TRUE(library.log.WaitForCount("Join result = 1, client ID = 77.", 1, kWaitMs)) << library.log.All();
  const Clock::time_point answered = library.log.Times("Join result = 1, client ID = 77.")[0];
  const std::string expected =
      "request POST /VXM-Mserver-BKC/ClientNotify msg=10 sec no messages from M. event_id=event-1";
  ASSERT_TRUE(notify.WaitForOutput(expected, kWaitMs)) << notify.Output() << library.log.All();
  const double notified_ms = MsBetween(answered, Clock::now());
  std::printf("figure answer_to_client_notify_ms %.1f\n", notified_ms);
  EXPECT_GE(notified_ms, 9900.0);
  // The second silence (after the test join's answer) gives the second
  // notification; each one is one request.
  ASSERT_TRUE(library.log.WaitForCount("No messages from server over 10 sec.", 2, kWaitMs)) << library.log.All();
  ASSERT_TRUE(notify.WaitForOutput(expected + "\n" + expected, kWaitMs)) << notify.Output();
  ASSERT_TRUE(library.session->LeaveEvent());
  const int lines = library.log.Count("No messages from server over 10 sec.");
  const std::string output = notify.Output();
  int requests = 0;
  for (size_t at = output.find("request "); at != std::string::npos; at = output.find("request ", at + 1)) ++requests;
  EXPECT_EQ(lines, requests) << output;
}

// Bytes as the fake M server prints a text field.
std::string Printed(const std::string& bytes) {
  std::string out = "'";
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\'' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

// The lines of `output` holding `text`.
std::vector<std::string> LinesWith(const std::string& output, const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find(text) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Network tests the M server asks for in a meeting: 350 (its test bit set,
// no speed test chosen) runs the health test of both servers, nginx on
// 127.0.0.2 and 127.0.0.4, and reports each with 203; 351 fetches the test
// server's payload on port 443 and returns it in 352.
TEST(RelayJoin, ServerRequestedNetworkTestsAnswerTheServer) {
  auto relay = StartRelay();
  ASSERT_NE(0, relay->port());
  MServer server(MeetingAnswers(relay->port()));
  ASSERT_TRUE(server.ready());
  char dir[] = "/tmp/dovra_diagnostics_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  zorvik_net_test::Peer diagnostics("/usr/bin/python3 " + vx_testing::SourceDir() +
                                        "/testing/diagnostics_peer/diagnostics_peer.py --plain-host " + kRelayAddress +
                                        " --plain-port 443 --dir " + dir,
                                    "READY", 443);
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  Library& library = session.library;
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                         nullptr));
  ASSERT_TRUE(library.log.WaitForCount("Join result = 1, client ID = 77.", 1, kWaitMs)) << library.log.All();

  ASSERT_TRUE(server.Command("send 350 i:2 i:1 s:127.0.0.2 i:1 s:127.0.0.4 b:8"));
  ASSERT_TRUE(server.peer->WaitForOutput("msg 203 ", kWaitMs)) << library.log.All();
  ASSERT_TRUE(library.log.WaitForCount("ServerTestWorkerThread2 work finished", 1, kWaitMs)) << library.log.All();
  std::vector<std::string> reports = LinesWith(server.peer->Output(1000), "msg 203 ");
  ASSERT_EQ(2u, reports.size()) << server.peer->Output();
  EXPECT_NE(std::string::npos, reports[0].find("'127.0.0.2'")) << reports[0];
  EXPECT_NE(std::string::npos, reports[1].find("'127.0.0.4'")) << reports[1];
  for (const std::string& line : reports) {
    std::printf("figure report %s\n", line.c_str());
    // The three groups (level, average, deviation) close the message:
    // jitter, upload, download, each level as the averages give it.
    std::vector<long> words;
    size_t end = line.size();
    while (words.size() < 9 && end > 0) {
      const size_t space = line.rfind(' ', end - 1);
      const char* word = line.c_str() + space + 1;
      if (*word == 'b') ++word;  // a byte field
      words.insert(words.begin(), std::strtol(word, nullptr, 10));
      end = space;
    }
    ASSERT_EQ(9u, words.size()) << line;
    EXPECT_EQ(words[1] < 110 ? 1 : words[1] < 220 ? 2 : 3, words[0]) << line;
    for (size_t group : {3u, 6u}) {
      EXPECT_EQ(words[group + 1] > 1999 ? 1 : words[group + 1] >= 1200 ? 2 : 3, words[group]) << line;
    }
  }

  ASSERT_TRUE(diagnostics.ready()) << diagnostics.Output();
  ASSERT_TRUE(server.Command("send 351 i:1 i:1 s:127.0.0.2"));
  ASSERT_TRUE(server.peer->WaitForOutput("msg 352 ", kWaitMs)) << library.log.All();
  const std::vector<std::string> answers = LinesWith(server.peer->Output(1000), "msg 352 ");
  ASSERT_EQ(1u, answers.size());
  std::string payload;
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 256; ++c) payload += static_cast<char>(c);
  }
  EXPECT_NE(std::string::npos, answers[0].find("'127.0.0.2' '127.0.0.2' 1024 " + Printed(payload)))
      << answers[0].substr(0, 200);
  EXPECT_EQ(0u, answers[0].find("msg 352 1066 0 ")) << answers[0].substr(0, 200);
  ASSERT_TRUE(library.session->LeaveEvent());
  vx_testing::RunWithInput({"/bin/rm", "-rf", dir}, "");
}

}  // namespace

// Joining, refusing and leaving through libDovra.so, loaded the way the
// meeting shell loads it, with the engine beside it (or moved away) and the
// fake M server on loopback over wss with a test CA.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/api/dovra_network.h"
#include "dovra/session/tests/fake_mserver.h"
#include "dovra/session/tests/session_library.h"
#include "testing/media_devices/conductor_device_factories.h"
#include "testing/support/child_process.h"
#include "testing/support/test_paths.h"
#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"
#include "zorvik/net/tests/tls_peers.h"

namespace {

using session_test::Clock;
using session_test::Library;
using session_test::MsBetween;
using session_test::Notification;

// Sets up a copy of libDovra's folder without the engine.
class FolderWithoutEngine {
 public:
  FolderWithoutEngine() {
    char name[] = "/tmp/dovra_join_XXXXXX";
    dir_ = mkdtemp(name) ? name : "";
    for (const char* file : {"libDovra.so", "libSentor.so"}) {
      vx_testing::RunWithInput(
          {"/bin/cp", vx_testing::BinaryPath(DOVRA_LIBRARY_DIR) + "/" + file, dir_ + "/" + file}, "");
    }
  }
  ~FolderWithoutEngine() { vx_testing::RunWithInput({"/bin/rm", "-rf", dir_}, ""); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

struct JoinRequest {
  const char* label;
  std::string name;
  bool null_name;
  int company;
  std::string user_info;
  bool null_info;
  std::string token;
  bool accepted;
  const char* refusal;
};

std::vector<JoinRequest> CheckTable() {
  const std::string ok_name = "Ada";
  const std::string secret = "tok-SECRET-4711";
  return {
      {"name of 750", std::string(750, 'n'), false, 0, "", true, secret, true, nullptr},
      {"name of 751", std::string(751, 'n'), false, 0, "", true, secret, false, "User name too long."},
      {"null name", "", true, 0, "", true, secret, false, "User name too long."},
      {"company -1", ok_name, false, -1, "", true, secret, false, "Illegal company_id."},
      {"company 0", ok_name, false, 0, "", true, secret, true, nullptr},
      {"user info of 751", ok_name, false, 0, std::string(751, 'i'), false, secret, false, "User info too long."},
      {"token of 500", ok_name, false, 0, "", true, std::string(500, 't'), false, "JoinEvent: join token too long."},
      {"token of 499", ok_name, false, 0, "", true, std::string(499, 't'), true, nullptr},
  };
}

bool Join(IDovraNetwork* session, const JoinRequest& r, const char* url) {
  return session->JoinEvent(url, r.token.c_str(), "", "event-1", r.null_name ? nullptr : r.name.c_str(), "", 0,
                            Dovra_Meeting, r.company, r.null_info ? nullptr : r.user_info.c_str());
}

// Runs the table; every refusal logs its line and leaves no notification.
// Adds the notifications the accepted rows caused to *notified.
void RunCheckTable(Library& library, size_t* notified) {
  for (const JoinRequest& r : CheckTable()) {
    SCOPED_TRACE(r.label);
    const size_t before = library.notifications.List().size();
    const int refusals = r.refusal ? library.log.Count(r.refusal) : 0;
    // A URL the signalling client refuses: an accepted join never connects.
    EXPECT_EQ(r.accepted, Join(library.session, r, "no url"));
    if (r.refusal) {
      EXPECT_EQ(refusals + 1, library.log.Count(r.refusal));
    }
    // The leave waits for the worker to be idle: anything the request set
    // in motion has happened by then.
    EXPECT_TRUE(library.session->LeaveEvent());
    const std::vector<Notification> after = library.notifications.List();
    if (!r.accepted) {
      EXPECT_EQ(before, after.size());
    }
    *notified += after.size() - before;
  }
  EXPECT_EQ(std::string::npos, library.log.All().find("tok-SECRET-4711"));
}

TEST(JoinTest, ChecksRefuseAndLogWithoutNotifying) {
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  size_t notified = 0;
  RunCheckTable(library, &notified);
  // The first accepted join reports the reconnecting state; later ones find
  // it already set and stay quiet.
  const std::vector<Notification> list = library.notifications.List();
  ASSERT_EQ(1u, notified);
  EXPECT_EQ(Dovra_StatusChange, list[0].id);
  EXPECT_EQ(NStatus_ReconnectingToServer, list[0].status);
  EXPECT_EQ(std::this_thread::get_id(), list[0].thread);
}

TEST(JoinTest, PreviewThenJoinConnectsAndLeaveEndsIt) {
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  setenv("SSL_CERT_FILE", pki.ca().c_str(), 1);
  auto server = session_test::StartFakeMServer("/usr/bin/python3 " + vx_testing::SourceDir() +
                                               "/testing/mserver/fake_mserver.py --port @PORT@ --cert " +
                                               pki.cert("server") + " --key " + pki.key("server"));
  ASSERT_TRUE(server);
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.WatchEngine());
  ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));

  // A preview before any join initialises the engine and defines devices.
  ASSERT_TRUE(library.session->PreviewTest());
  ASSERT_TRUE(library.engine_log.WaitForCount("ChangeDeviceState is called", 1));
  EXPECT_EQ(1, library.log.Count("_TestPreview."));

  const std::string url = "wss://localhost:" + std::to_string(server->port()) + "/meeting/room-7";
  const auto joined = Clock::now();
  ASSERT_TRUE(library.session->JoinEvent(url.c_str(), "tok-SECRET-4711", "", "event-1", "Ada", "", 0, Dovra_Meeting,
                                         0, nullptr));
  // Reported once, on this thread, before JoinEvent returned.
  std::vector<Notification> list = library.notifications.List();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(Dovra_StatusChange, list[0].id);
  EXPECT_EQ(NStatus_ReconnectingToServer, list[0].status);
  EXPECT_EQ(std::this_thread::get_id(), list[0].thread);
  ASSERT_TRUE(server->WaitForOutput("GET /meeting/room-7 HTTP/1.1", 60000));
  // The client writes its upgrade right after logging its WebSocket key; the
  // server's line comes through a reader that polls in 100-ms steps.
  const std::vector<Clock::time_point> key = library.log.Times("uRandVal[15]");
  ASSERT_EQ(1u, key.size());
  std::printf("figure join_to_upgrade_sent_ms %.1f\n", MsBetween(joined, key[0]));
  std::printf("figure join_to_server_line_ms %.1f\n", MsBetween(joined, Clock::now()));
  EXPECT_EQ(1, library.log.Count("_TestPreview."));  // the join reused the engine

  const auto leaving = Clock::now();
  ASSERT_TRUE(library.session->LeaveEvent());
  std::printf("figure leave_with_link_ms %.1f\n", MsBetween(leaving, Clock::now()));
  EXPECT_TRUE(server->WaitForOutput("msg 11 ", 60000)) << server->Output();
  EXPECT_EQ(1, library.log.Count("FinalizePeerConnection."));
  EXPECT_EQ(1u, library.notifications.List().size());
  EXPECT_EQ(std::string::npos, library.log.All().find("tok-SECRET-4711"));

  // Without a callback nothing is delivered, however the session changes.
  library.session->SetDovraNetworkCallback(nullptr, nullptr);
  int status = 0;
  ASSERT_TRUE(library.session->GetVideoParam(Dovra_GetMeetingStatus, &status));
  EXPECT_EQ(NStatus_ReconnectingToServer, status);
  ASSERT_TRUE(library.session->JoinEvent(url.c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_VoiceCall, 0, nullptr));
  ASSERT_TRUE(server->WaitForOutput("closed 1", 60000));
  ASSERT_TRUE(library.session->LeaveEvent());
  EXPECT_EQ(1u, library.notifications.List().size());
  unsetenv("SSL_CERT_FILE");
}

// The M server answers the join: the join goes out once the link is up and
// the engine has reported its streams, and the answer with its relay record
// and its two JSON texts reaches the caller.
TEST(JoinTest, AnsweredJoinReachesTheCaller) {
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  setenv("SSL_CERT_FILE", pki.ca().c_str(), 1);
  // Result 1, client id 77, one relay (nothing listens on its port), a
  // configuration with one good and one wrongly typed key, attributes.
  const std::string answer =
      "345=346 i:1 s:server-token s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two "
      "s:{\"set_max_download_count\":3,\"set_AEC_enable\":7} s:{\"hasWaitingRoom\":true,\"userCap\":25}";
  auto server = session_test::StartFakeMServer("/usr/bin/python3 " + vx_testing::SourceDir() +
                                               "/testing/mserver/fake_mserver.py --port @PORT@ --cert " +
                                               pki.cert("server") + " --key " + pki.key("server") + " --answer '" +
                                               answer + "'");
  ASSERT_TRUE(server);
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
  ASSERT_TRUE(library.WatchEngine());

  const std::string url = "wss://localhost:" + std::to_string(server->port()) + "/meeting/room-7";
  const auto joined = Clock::now();
  ASSERT_TRUE(library.session->JoinEvent(url.c_str(), "tok-SECRET-4711", "", "event-1", "Ada", "", 0, Dovra_Meeting,
                                         0, nullptr));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_JoinResult, 60000)) << library.log.All();
  std::printf("figure join_to_join_result_ms %.1f\n", MsBetween(joined, Clock::now()));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_SServerInfo, 60000)) << library.log.All();
  std::printf("figure join_to_relay_address_ms %.1f\n", MsBetween(joined, Clock::now()));

  // One join message, and the media update that follows an accepted answer.
  ASSERT_TRUE(server->WaitForOutput("msg 68 ", 60000)) << server->Output();
  const std::string output = server->Output();
  size_t joins = 0;
  for (size_t at = output.find("msg 345 "); at != std::string::npos; at = output.find("msg 345 ", at + 1)) ++joins;
  EXPECT_EQ(1u, joins) << output;
  EXPECT_EQ(1, library.log.Count("Join result = 1, client ID = 77."));
  EXPECT_EQ(1, library.log.Count("enter main room SendUpdateMedia."));
  EXPECT_EQ(1, library.log.Count("User ID changed."));
  // The new client id re-initialised the engine's connection once; the
  // relay address was handed over once for its one port.
  EXPECT_EQ(1, library.engine_log.Count("ReinitializePeerConnection is called"));
  EXPECT_TRUE(library.engine_log.WaitForCount("input_ip = 127.0.0.1", 1)) << library.engine_log.All();
  EXPECT_EQ(1, library.engine_log.Count("input_ip = 127.0.0.1"));
  // The configuration's wrongly typed key is skipped with one line.
  EXPECT_EQ(1, library.log.Count("\"set_AEC_enable\" is not a bool, skipped."));
  int limit = 0;
  ASSERT_TRUE(library.session->GetVideoParam(Dovra_GetParticipantLimit, &limit));
  EXPECT_EQ(25, limit);

  const std::vector<Notification> list = library.notifications.List();
  int waiting_room = -1, join_result = -1, relay = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    const Notification& n = list[i];
    if (n.id == Dovra_WRHasWaitingRoom && waiting_room < 0) {
      waiting_room = static_cast<int>(i);
      EXPECT_EQ(1u, n.number1);
    }
    if (n.id == Dovra_JoinResult && join_result < 0) {
      join_result = static_cast<int>(i);
      EXPECT_EQ(1u, n.number1);
      EXPECT_EQ(77u, n.number2);
    }
    if (n.id == Dovra_SServerInfo && relay < 0) {
      relay = static_cast<int>(i);
      EXPECT_EQ("127.0.0.1", n.text);
    }
  }
  EXPECT_EQ(NStatus_ReconnectingToServer, list[0].status);
  EXPECT_LT(0, waiting_room);
  EXPECT_LT(waiting_room, join_result);
  EXPECT_LT(join_result, relay);

  ASSERT_TRUE(library.session->LeaveEvent());
  EXPECT_TRUE(server->WaitForOutput("msg 11 ", 60000)) << server->Output();
  EXPECT_EQ(std::string::npos, library.log.All().find("tok-SECRET-4711"));
  unsetenv("SSL_CERT_FILE");
}

// A fake M server on wss that answers each join with `answers` (in order).
struct AnsweringServer {
  explicit AnsweringServer(const std::vector<std::string>& answers) {
    pki.Issue("server", "localhost");
    setenv("SSL_CERT_FILE", pki.ca().c_str(), 1);
    std::string command = "/usr/bin/python3 " + vx_testing::SourceDir() +
                          "/testing/mserver/fake_mserver.py --port @PORT@ --cert " + pki.cert("server") + " --key " +
                          pki.key("server");
    for (const std::string& answer : answers) command += " --answer '345=" + answer + "'";
    peer = session_test::StartFakeMServer(command);
  }
  ~AnsweringServer() { unsetenv("SSL_CERT_FILE"); }
  std::string url() const { return "wss://localhost:" + std::to_string(peer->port()) + "/meeting/room-7"; }

  zorvik_net_test::TestPki pki;
  std::unique_ptr<zorvik_net_test::Peer> peer;
};

// Another test that takes the free port first: the server's refused bind
// ("address already in use") is no ready server, so the join is not sent to
// whatever listens there.
TEST(JoinTest, TakenPortGivesNoServer) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(taken, 1));
  ASSERT_EQ(0, getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length));
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  // Every attempt meets the taken port, whichever free one it was given.
  const std::string command = "/usr/bin/env GIVEN_PORT=@PORT@ /usr/bin/python3 " + vx_testing::SourceDir() +
                              "/testing/mserver/fake_mserver.py --port " + std::to_string(ntohs(address.sin_port)) +
                              " --cert " + pki.cert("server") + " --key " + pki.key("server");
  EXPECT_EQ(nullptr, session_test::StartFakeMServer(command));
  close(taken);
}

struct CloseCase {
  const char* message;  // the server's close message after an accepted join
  int before;           // the notification that comes first, or -1
  unsigned before_number;
  int status;
  int status_code;
};

// Every close ends the join with its state; nothing follows the status.
TEST(JoinTest, CloseReasonsEndTheJoin) {
  const CloseCase cases[] = {
      {"55 i:0", -1, 0, Nstatus_Reserved, Dovra_ErrNone},
      {"55 i:1", -1, 0, NStatus_EventClosed, Dovra_ErrNone},
      {"55 i:3", -1, 0, NStatus_ServerUpdate, Dovra_ErrNone},
      {"55 i:4", -1, 0, NStatus_EventClosed, Dovra_ErrNone},
      {"55 i:5", -1, 0, NStatus_JoinTypeInvalid, Dovra_ErrNone},
      {"55 i:6", -1, 0, NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered},
      {"55 i:7", -1, 0, NStatus_ErrorStops, Dovra_Call_AnotherDeviceReject},
      {"55 i:8", -1, 0, NStatus_ErrorStops, Dovra_Call_AnotherDeviceBusy},
      {"55 i:9", -1, 0, NStatus_ErrorStops, Dovra_Call_Callee_Timeout},
      {"55 i:10", -1, 0, NStatus_ErrorStops, Dovra_Call_Server_Error},
      {"55 i:11", Dovra_EventHostHangup, 0, NStatus_EventClosed, Dovra_ErrNone},
      {"55 i:12", Dovra_MeetingHadBeenClosed, 0, NStatus_EventClosed, Dovra_ErrNone},
      {"55 i:13", Dovra_YouHaveBeenkickedout, 0, NStatus_EventClosed, Dovra_ErrNone},
      {"259 i:12 i:5", Dovra_MeetingHadBeenClosed, 5, NStatus_EventClosed, Dovra_ErrNone},
      {"259 i:13 i:6", Dovra_YouHaveBeenkickedout, 6, NStatus_EventClosed, Dovra_ErrNone},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.message);
    AnsweringServer server({"346 i:1 s:t s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two", c.message});
    ASSERT_TRUE(server.peer);
    vx_testing::DeviceVideoFactory video;
    vx_testing::DeviceAudioFactory audio;
    Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    ASSERT_TRUE(library.session);
    ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
    ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                           nullptr));
    ASSERT_TRUE(library.notifications.WaitForStatus(c.status, c.status_code)) << library.log.All();
    ASSERT_TRUE(library.session->LeaveEvent());
    // The engine's speech reports come whenever it hears the test audio,
    // between any two of the session's own notifications.
    std::vector<Notification> list;
    std::string seen;
    for (const Notification& n : library.notifications.List()) {
      seen += " " + std::to_string(n.id) + "/" + std::to_string(n.status);
      if (n.id != Dovra_SpeechStatusChange) list.push_back(n);
    }
    SCOPED_TRACE(seen);
    ASSERT_LE(2u, list.size());
    const Notification& last = list.back();
    EXPECT_EQ(Dovra_StatusChange, last.id);
    EXPECT_EQ(c.status, last.status);
    EXPECT_EQ(c.status_code, last.status_code);
    if (c.before >= 0) {
      const Notification& before = list[list.size() - 2];
      EXPECT_EQ(c.before, before.id);
      EXPECT_EQ(c.before_number, before.number1);
    } else {
      EXPECT_EQ(Dovra_JoinResult, list[list.size() - 2].id);
    }
  }
}

TEST(JoinTest, LeaveDuringTheSpacingWait) {
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.session->JoinEvent("no url", "t", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0, nullptr));
  // The test join fails at once and waits out its 4.6-s spacing.
  ASSERT_TRUE(library.log.WaitForCount("SetJoinInformation failed.", 1));
  const auto leaving = Clock::now();
  ASSERT_TRUE(library.session->LeaveEvent());
  const double leave_ms = MsBetween(leaving, Clock::now());
  std::printf("figure leave_during_spacing_ms %.1f\n", leave_ms);
  EXPECT_EQ(1, library.log.Count("Dovra WorkerThread THREAD_TEST_JOIN."));
  EXPECT_EQ(1, library.log.Count("Leave event out."));
}

TEST(JoinTest, PrejoinWithoutEngineGivesUpAfterThreeRetries) {
  FolderWithoutEngine folder;
  Library library(folder.dir());
  ASSERT_TRUE(library.session);
  int factory = 0;
  ASSERT_TRUE(library.session->SetMediaFactory(&factory, &factory));
  ASSERT_TRUE(library.session->PreJoinEvent("wss://localhost:1/x", "t", "", "event-1", "Ada", "", 0,
                                            Dovra_VoiceCall, 0, nullptr));
  // -3 from the join, then 22 with 112 when the retries are spent.
  ASSERT_TRUE(library.notifications.WaitForCount(2, 60000));
  const std::vector<Clock::time_point> failures = library.log.Times("InitPeerConnection failed.");
  ASSERT_EQ(4u, failures.size()) << library.log.All();
  for (size_t i = 1; i < failures.size(); ++i) {
    const double gap = MsBetween(failures[i - 1], failures[i]);
    std::printf("figure init_failure_gap_%zu_ms %.1f\n", i, gap);
    EXPECT_GT(gap, 4000.0);  // the spacing is waited out, not skipped
  }
  std::vector<Notification> list = library.notifications.List();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(NStatus_ReconnectingToServer, list[0].status);
  EXPECT_EQ(Dovra_StatusChange, list[1].id);
  EXPECT_EQ(NStatus_ErrorStops, list[1].status);
  EXPECT_EQ(Dovra_Call_Connection_Broken, list[1].status_code);

  // Silence: no attempt and no notification for longer than one spacing.
  const size_t lines = library.log.Count("THREAD_TEST_JOIN");
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  EXPECT_EQ(4u, library.log.Times("InitPeerConnection failed.").size());
  EXPECT_EQ(lines, static_cast<size_t>(library.log.Count("THREAD_TEST_JOIN")));
  EXPECT_EQ(2u, library.notifications.List().size());

  // Refused requests after the terminal state turn nothing back on.
  for (const JoinRequest& r : CheckTable()) {
    if (r.accepted) continue;
    SCOPED_TRACE(r.label);
    const int refusals = library.log.Count(r.refusal);
    EXPECT_FALSE(Join(library.session, r, "no url"));
    EXPECT_EQ(refusals + 1, library.log.Count(r.refusal));
  }
  EXPECT_EQ(2u, library.notifications.List().size());
  int status = 0;
  ASSERT_TRUE(library.session->GetVideoParam(Dovra_GetMeetingStatus, &status));
  EXPECT_EQ(NStatus_ErrorStops, status);
}

}  // namespace

namespace {

// The numbers of the engine's "backdoor id = " lines, in order.
std::vector<int> FeatureControls(const std::string& log) {
  std::vector<int> ids;
  const std::string mark = "backdoor id = ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    ids.push_back(std::atoi(log.c_str() + at + mark.size()));
  }
  return ids;
}

// Stored settings reach the engine at every initialisation; the roster and
// the display mode's answer come over the wire from the fake M server.
TEST(JoinTest, RosterSettingsAndDesktopModeWithTheEngine) {
  // The join answer (client 77), a roster after the media update, and an
  // accepted desktop mode with six encode rows and index 3.
  std::string rows;
  for (int j = 0; j < 6; ++j) {
    rows += " i:" + std::to_string(320 * (j + 1)) + " i:" + std::to_string(180 * (j + 1)) + " i:15 i:" +
            std::to_string(300 * (j + 1)) + " i:90";
  }
  const std::vector<std::string> answers = {
      "345=346 i:1 s:server-token s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two",
      // Ada (local, video and audio on) and Bob (all three on: the desktop
      // host; qualities 1, 2, 3 on the wire; platform 9).
      "68=249 i:2 i:77 s:Ada s: b:5 b:0 b:0 i:2 s: l:1000 i:88 s:Bob s:bob@example b:7 b:57 b:0 i:3586 s: "
      "l:5000",
      "244=248 i:1 i:6" + rows + " i:3",
  };
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  setenv("SSL_CERT_FILE", pki.ca().c_str(), 1);
  std::string command = "/usr/bin/python3 " + vx_testing::SourceDir() +
                        "/testing/mserver/fake_mserver.py --port @PORT@ --cert " + pki.cert("server") + " --key " +
                        pki.key("server");
  for (const std::string& answer : answers) command += " --answer '" + answer + "'";
  auto server = session_test::StartFakeMServer(command);
  ASSERT_TRUE(server);
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
  ASSERT_TRUE(library.WatchEngine());

  // Settings before the engine exists: three rotations of one source, one
  // of another, loopback mixing and declick.
  bool on = true;
  ASSERT_TRUE(library.session->SetAudioParam(Dovra_SetLoopBackMixingEnable, &on));
  ASSERT_TRUE(library.session->SetAudioParam(Dovra_SetEnableDeclick, &on));
  const int rotations[][2] = {{90, 10}, {180, 10}, {270, 10}, {90, 1}};
  for (const auto& rotation : rotations) {
    int angle = rotation[0], source = rotation[1];
    Dovra_ComboStructure value{&angle, &source, nullptr, nullptr};
    ASSERT_TRUE(library.session->SetVideoParam(Dovra_RotationVideo, &value));
  }
  EXPECT_TRUE(FeatureControls(library.engine_log.All()).empty());

  const std::string url = "wss://localhost:" + std::to_string(server->port()) + "/meeting/room-7";
  ASSERT_TRUE(library.session->JoinEvent(url.c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0, nullptr));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_UpdateParticipant, 60000)) << library.log.All();
  // The replay right after the initialisation, in its order, one rotation
  // per source.
  const std::vector<int> replay = {6, 5, 12, 13, 13, 14, 19};
  std::vector<int> controls = FeatureControls(library.engine_log.All());
  ASSERT_LE(replay.size(), controls.size()) << library.engine_log.All();
  EXPECT_EQ(replay, std::vector<int>(controls.begin(), controls.begin() + replay.size()));

  Notification roster;
  for (const Notification& n : library.notifications.List()) {
    if (n.id == Dovra_UpdateParticipant) roster = n;
  }
  ASSERT_EQ(2u, roster.roster.size());
  EXPECT_EQ(77, roster.roster[0].id);
  EXPECT_STREQ("Ada", roster.roster[0].nickname);
  EXPECT_TRUE(roster.roster[0].is_authenticate);
  const Dovra_ParticipantInfo& bob = roster.roster[1];
  EXPECT_EQ(88, bob.id);
  EXPECT_STREQ("bob@example", bob.vx_account);
  EXPECT_EQ(0, bob.network_quality[0]);
  EXPECT_EQ(1, bob.network_quality[1]);
  EXPECT_EQ(2, bob.network_quality[2]);
  EXPECT_EQ(0, bob.platform);
  EXPECT_EQ(2, bob.state);
  EXPECT_EQ(5000u, bob.join_time_stamp);
  EXPECT_TRUE(library.log.WaitForCount("_HandleAddParticipant2 has desktop host 88", 1));

  // Desktop: announced, then the accepted answer's six rows reach the engine.
  int desktop = Dovra_Desktop;
  ASSERT_TRUE(library.session->SetVideoParam(Dovra_DisplayMode, &desktop));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_DisplayModeChangeResult, 60000)) << server->Output();
  EXPECT_TRUE(server->WaitForOutput("msg 244 ", 60000));
  EXPECT_TRUE(library.engine_log.WaitForCount("SetDesktopEncodeParameters is called", 1)) << library.engine_log.All();
  EXPECT_EQ(0, library.log.Count("Desktop qos table size not eqauls to 6"));

  // A forced reconnection initialises the engine's connection again and
  // replays the same settings.
  ASSERT_TRUE(library.session->SetVideoParam(Dovra_SetForceReconneting, nullptr));
  EXPECT_TRUE(library.engine_log.WaitForCount("backdoor id = 13", 4, 60000)) << library.engine_log.All();
  EXPECT_TRUE(library.engine_log.WaitForCount("ReinitializePeerConnection is called", 2, 60000));
  EXPECT_EQ(4, library.engine_log.Count("backdoor id = 13"));

  ASSERT_TRUE(library.session->LeaveEvent());
  unsetenv("SSL_CERT_FILE");
}

}  // namespace

namespace {

struct ScriptedJoin {
  const char* label;
  std::string answer;  // the answer to every join
  int joins;           // joins the server sees before the status
  int status;
};

// Answers that end the join: a final refusal at once, a busy server after
// the retries (the status telling whether a client id was ever given).
TEST(JoinTest, ScriptedAnswersEndTheJoinAsTheirResultSays) {
  const ScriptedJoin rows[] = {
      {"result_12", "346 i:12 s:t s: i:0 i:1 s:127.0.0.1 i:1 i:9 s:one s:two", 1, NStatus_EventClosed},
      {"result_6_always", "346 i:6 s:t s: i:0 i:1 s:127.0.0.1 i:1 i:9 s:one s:two", 7, NStatus_MServerUnreachable},
      {"result_6_with_client_id", "346 i:6 s:t s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two", 7,
       NStatus_MServerDisconnect},
  };
  for (const ScriptedJoin& row : rows) {
    SCOPED_TRACE(row.label);
    AnsweringServer server({row.answer});
    ASSERT_TRUE(server.peer);
    vx_testing::DeviceVideoFactory video;
    vx_testing::DeviceAudioFactory audio;
    Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    ASSERT_TRUE(library.session);
    ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
    const auto joined = Clock::now();
    ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                           nullptr));
    ASSERT_TRUE(library.notifications.WaitForStatus(row.status, Dovra_ErrNone, 180000))
        << library.log.All() << server.peer->Output();
    std::printf("figure %s_to_status_ms %.1f\n", row.label, MsBetween(joined, Clock::now()));
    ASSERT_TRUE(library.session->LeaveEvent());
    const std::string output = server.peer->Output();
    int joins = 0;
    for (size_t at = output.find("msg 345 "); at != std::string::npos; at = output.find("msg 345 ", at + 1)) ++joins;
    EXPECT_EQ(row.joins, joins) << output;
    // The status is the last word.
    const std::vector<Notification> list = library.notifications.List();
    EXPECT_EQ(Dovra_StatusChange, list.back().id);
    EXPECT_EQ(row.status, list.back().status);
  }
}

}  // namespace

namespace {

// After the join answer the server says nothing more: the client sends its
// 12-byte echo once 5 s have passed, and after 10 s of silence reports it
// and joins again.
TEST(JoinTest, SilentServerGetsTheEchoThenATestJoin) {
  AnsweringServer server({"346 i:1 s:t s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two"});
  ASSERT_TRUE(server.peer);
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                         nullptr));
  ASSERT_TRUE(library.log.WaitForCount("Join result = 1, client ID = 77.", 1, 60000)) << library.log.All();
  const Clock::time_point answered = library.log.Times("Join result = 1, client ID = 77.")[0];

  ASSERT_TRUE(server.peer->WaitForOutput("msg 32 12 'test'", 60000)) << server.peer->Output();
  const double echo_ms = MsBetween(answered, Clock::now());
  ASSERT_TRUE(library.log.WaitForCount("No messages from server over 10 sec.", 1, 60000)) << library.log.All();
  const double silence_ms = MsBetween(answered, library.log.Times("No messages from server over 10 sec.")[0]);
  std::printf("figure answer_to_echo_seen_ms %.1f\n", echo_ms);
  std::printf("figure answer_to_silence_line_ms %.1f\n", silence_ms);
  // Neither comes early; the ceilings only catch a lost timer.
  EXPECT_GE(echo_ms, 4900.0);
  EXPECT_LT(echo_ms, 60000.0);
  EXPECT_GE(silence_ms, 9900.0);
  EXPECT_LT(silence_ms, 60000.0);
  EXPECT_LT(echo_ms, silence_ms);
  // The test join reaches the server on a new connection.
  EXPECT_TRUE(library.log.WaitForCount("Dovra WorkerThread THREAD_TEST_JOIN.", 2, 60000)) << library.log.All();
  EXPECT_TRUE(server.peer->WaitForOutput("closed 1", 60000)) << server.peer->Output();
  ASSERT_TRUE(library.session->LeaveEvent());
}

}  // namespace

namespace {

// A join without an answer is tried again once its 5-s wait has passed.
TEST(JoinTest, UnansweredJoinIsRetriedAfterItsWait) {
  AnsweringServer server({});
  ASSERT_TRUE(server.peer);
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(library.session);
  ASSERT_TRUE(library.session->SetMediaFactory(&video, &audio));
  ASSERT_TRUE(library.session->JoinEvent(server.url().c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_Meeting, 0,
                                         nullptr));
  ASSERT_TRUE(library.log.WaitForCount("Send Join, DOVRA_VERSION", 2, 60000)) << library.log.All();
  const std::vector<Clock::time_point> joins = library.log.Times("Send Join, DOVRA_VERSION");
  const double gap_ms = MsBetween(joins[0], joins[1]);
  std::printf("figure unanswered_join_gap_ms %.1f\n", gap_ms);
  EXPECT_GE(gap_ms, 5000.0);
  EXPECT_LT(gap_ms, 60000.0);
  EXPECT_TRUE(server.peer->WaitForOutput("retry_times\":1", 60000)) << server.peer->Output();
  ASSERT_TRUE(library.session->LeaveEvent());
  // No status but the first reconnecting one.
  for (const Notification& n : library.notifications.List()) {
    if (n.id == Dovra_StatusChange) {
      EXPECT_EQ(NStatus_ReconnectingToServer, n.status);
    }
  }
}

}  // namespace

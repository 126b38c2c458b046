// Scripted answers of the fake M server to a session of libDovra.so with
// the engine beside it: prejoin refusals, the confirmation's resend, the
// media update's resends, the echo's postponement and the answers to a
// rejoin from the main room.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/api/dovra_network.h"
#include "dovra/session/tests/mserver_peer.h"
#include "dovra/session/tests/session_library.h"
#include "testing/support/test_paths.h"

namespace {

using session_test::Clock;
using session_test::Library;
using session_test::MServer;
using session_test::MsBetween;
using session_test::Notification;
using session_test::Session;

constexpr int kWaitMs = 90000;
// Relay record of the answers: nothing listens on its port.
const char* const kRelay = "i:1 s:127.0.0.1 i:1 i:9 s:one s:two";

std::string Answer(int type, int result, int client_id) {
  return std::to_string(type) + " i:" + std::to_string(result) + " s:t s: i:" + std::to_string(client_id) + " " +
         kRelay;
}

struct PrejoinRow {
  int result;
  int status;
  int code;
};

// A callee's prejoin answered with a result that ends the call: each its
// state and code, after one prejoin, as the last word.
TEST(JoinAnswers, PrejoinRefusalsEndTheCall) {
  const PrejoinRow rows[] = {
      {18, NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered},
      {15, NStatus_ReachParticipantLimit, Dovra_ErrNone},
      {19, NStatus_ErrorStops, Dovra_Call_AnotherDeviceBusy},
      {20, NStatus_ErrorStops, Dovra_Call_Caller_Hangup},
      {21, NStatus_ErrorStops, Dovra_Call_AnotherDeviceReject},
  };
  for (const PrejoinRow& row : rows) {
    SCOPED_TRACE(row.result);
    MServer server("--answer '347=" + Answer(348, row.result, 77) + "'");
    ASSERT_TRUE(server.ready());
    Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    ASSERT_TRUE(session.ok);
    ASSERT_TRUE(session.Prejoin(server.url()));
    ASSERT_TRUE(session.library.notifications.WaitForStatus(row.status, row.code, kWaitMs))
        << session.library.log.All();
    ASSERT_TRUE(session.library.session->LeaveEvent());
    EXPECT_EQ(1, server.Count("msg 347 "));
    EXPECT_EQ(0, server.Count("msg 345 "));
    const std::vector<Notification> list = session.Own();
    EXPECT_EQ(Dovra_StatusChange, list.back().id);
    EXPECT_EQ(row.status, list.back().status);
    EXPECT_EQ(row.code, list.back().status_code);
  }
}

// The M server hears every echo request, so only the confirmation's own
// waits count: sent, sent once more after 5 s, then the timeout state.
TEST(JoinAnswers, UnansweredConfirmationIsSentOnceMoreThenTimesOut) {
  MServer server("--answer '347=" + Answer(348, 1, 77) + "' --answer '32=119 i:1 i:2'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  ASSERT_TRUE(session.Prejoin(server.url()));
  ASSERT_TRUE(session.library.notifications.WaitForId(Dovra_PreJoinSucceed, kWaitMs)) << session.library.log.All();
  ASSERT_TRUE(session.library.session->ConfirmJoin());
  ASSERT_TRUE(session.library.notifications.WaitForStatus(NStatus_ErrorStops, Dovra_Call_ConfirmJoin_Timeout, kWaitMs))
      << session.library.log.All();
  const std::vector<Clock::time_point> waits = session.library.log.Times("Dovra WorkerThread THREAD_WAIT_CONFIRMJOINACK.");
  ASSERT_EQ(2u, waits.size()) << session.library.log.All();
  const double resend_ms = MsBetween(waits[0], waits[1]);
  const double timeout_ms = MsBetween(waits[1], Clock::now());
  std::printf("figure confirm_resend_after_ms %.1f\n", resend_ms);
  std::printf("figure confirm_timeout_after_resend_ms %.1f\n", timeout_ms);
  EXPECT_GE(resend_ms, 4900.0);
  EXPECT_LT(resend_ms, 60000.0);
  EXPECT_GE(timeout_ms, 4900.0);
  ASSERT_TRUE(session.library.session->LeaveEvent());
  EXPECT_EQ(2, server.Count("msg 197 "));
}

// A confirmation answered with 7 sends the session into a join of its own,
// whether the callee confirms a while after the prejoin, as a person does,
// or at once: then the new join's media report comes within the safe
// interval of the prejoin, and the join goes out once the interval has
// passed; it is not dropped.
TEST(JoinAnswers, ConfirmationResultSevenJoinsAgain) {
  for (const int confirm_after_ms : {500, 0}) {
    SCOPED_TRACE(confirm_after_ms);
    MServer server("--answer '347=" + Answer(348, 1, 77) + "' --answer '197=198 i:7' --answer '345=" +
                   Answer(346, 1, 77) + "' --answer '32=119 i:1 i:2'");
    ASSERT_TRUE(server.ready());
    Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    ASSERT_TRUE(session.ok);
    ASSERT_TRUE(session.Prejoin(server.url()));
    ASSERT_TRUE(session.library.notifications.WaitForId(Dovra_PreJoinSucceed, kWaitMs)) << session.library.log.All();
    std::this_thread::sleep_until(session.library.log.Times("Send Join, DOVRA_VERSION")[0] +
                                  std::chrono::milliseconds(confirm_after_ms));
    ASSERT_TRUE(session.library.session->ConfirmJoin());
    ASSERT_TRUE(server.peer->WaitForOutput("msg 345 ", kWaitMs)) << session.library.log.All();
    ASSERT_TRUE(session.library.notifications.WaitForId(Dovra_JoinResult, kWaitMs)) << session.library.log.All();
    const std::vector<Clock::time_point> joins = session.library.log.Times("Send Join, DOVRA_VERSION");
    ASSERT_EQ(2u, joins.size()) << session.library.log.All();
    std::printf("figure confirm_after_%d_ms_prejoin_to_join_ms %.1f\n", confirm_after_ms,
                MsBetween(joins[0], joins[1]));
    std::printf("figure confirm_after_%d_ms_safe_interval_lines %d\n", confirm_after_ms,
                session.library.log.Count("safe_join_interval"));
    EXPECT_GE(MsBetween(joins[0], joins[1]), 100.0);
    ASSERT_TRUE(session.library.session->LeaveEvent());
    EXPECT_EQ(2, session.library.log.Count("Dovra WorkerThread THREAD_TEST_JOIN."));
    EXPECT_EQ(1, server.Count("msg 197 "));
    EXPECT_EQ(1, server.Count("msg 345 "));
    EXPECT_EQ(0, session.library.notifications.WaitForStatus(NStatus_ErrorStops, Dovra_Call_ConfirmJoin_Fail, 0));
  }
}

int CountStatus(Session& session, int status) {
  int count = 0;
  for (const Notification& n : session.Own()) count += n.id == Dovra_StatusChange && n.status == status;
  return count;
}

// The M server's link cut without a close (reason 99) within the retry
// limit: the reconnecting state, then a join on a new link.
TEST(JoinAnswers, CutLinkWithinTheRetryLimitJoinsAgain) {
  MServer server("--answer '345=" + Answer(346, 1, 77) + "' --answer '32=119 i:1 i:2'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  ASSERT_TRUE(session.Join(server.url()));
  ASSERT_TRUE(session.library.notifications.WaitForId(Dovra_JoinResult, kWaitMs)) << session.library.log.All();
  // The first echo request comes 5 s after the answer: past the 5-s gate of
  // the reconnecting report.
  ASSERT_TRUE(server.peer->WaitForOutput("msg 32 ", kWaitMs));
  ASSERT_EQ(1, CountStatus(session, NStatus_ReconnectingToServer));
  ASSERT_TRUE(server.Command("drop"));
  ASSERT_TRUE(session.library.log.WaitForCount("M_C_CloseEvent type = 99.", 1, kWaitMs)) << session.library.log.All();
  ASSERT_TRUE(session.library.log.WaitForCount("Join result = 1, client ID = 77.", 2, kWaitMs))
      << session.library.log.All();
  EXPECT_EQ(2, CountStatus(session, NStatus_ReconnectingToServer));
  EXPECT_EQ(2, server.Count("msg 345 "));
  EXPECT_EQ(1, server.Count("closed 1"));
  ASSERT_TRUE(session.library.session->LeaveEvent());
}

// The retry limit reached as a meeting reaches it: two busy answers naming a
// client id, two links cut after the join (each counts twice: the close and
// the join's unanswered wait) and a fifth join answered busy again: seven.
// In the 4.6-s spacing before the next test join the link is still open: a
// cut (99) or the server's close 2 past the limit then ends the join with
// 18, with no sixth join; the close 2 has the leave reach the server first.
TEST(JoinAnswers, CloseAfterTheRetryLimitEndsTheJoin) {
  const struct {
    const char* command;
    int reason;
    int leaves;
  } rows[] = {{"drop", 99, 0}, {"send 55 i:2", 2, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const std::string busy = Answer(346, 6, 77);
    MServer server("--answer '345@1-2=" + busy + "' --answer '345@3-4=drop' --answer '345@5=" + busy + "'");
    ASSERT_TRUE(server.ready());
    Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    ASSERT_TRUE(session.ok);
    Library& library = session.library;
    ASSERT_TRUE(session.Join(server.url()));
    ASSERT_TRUE(library.log.WaitForCount("Join result = 6, client ID = 77.", 3, 180000))
        << library.log.All() << server.peer->Output();
    ASSERT_EQ(5, server.Count("msg 345 "));
    const std::string close_line = "M_C_CloseEvent type = " + std::to_string(row.reason) + ".";
    const int closes = library.log.Count(close_line);
    ASSERT_TRUE(server.Command(row.command));
    const auto closed = Clock::now();
    ASSERT_TRUE(library.log.WaitForCount(close_line, closes + 1, kWaitMs)) << library.log.All();
    ASSERT_TRUE(library.notifications.WaitForStatus(NStatus_MServerDisconnect, Dovra_ErrNone, kWaitMs))
        << library.log.All();
    std::printf("figure close_%d_to_status_18_ms %.1f\n", row.reason, MsBetween(closed, Clock::now()));
    ASSERT_TRUE(server.peer->WaitForOutput("closed 5", kWaitMs)) << server.peer->Output();
    ASSERT_TRUE(library.session->LeaveEvent());
    EXPECT_EQ(5, server.Count("msg 345 "));
    EXPECT_EQ(5, library.log.Count("Dovra WorkerThread THREAD_TEST_JOIN."));
    EXPECT_EQ(closes + 1, library.log.Count(close_line));
    // The leave on the fifth link, before the link closed.
    const std::string output = server.peer->Output();
    EXPECT_EQ(row.leaves, server.Count("msg 11 ")) << output;
    if (row.leaves) {
      EXPECT_LT(output.find("msg 11 "), output.find("closed 5"));
    }
    // −3 from the join, then 18, and nothing after it.
    std::vector<int> statuses;
    for (const Notification& n : session.Own()) {
      if (n.id == Dovra_StatusChange) statuses.push_back(n.status);
    }
    EXPECT_EQ((std::vector<int>{NStatus_ReconnectingToServer, NStatus_MServerDisconnect}), statuses);
    EXPECT_EQ(Dovra_StatusChange, session.Own().back().id);
  }
}

// A call is a small event: a busy server (6) is asked four times, not seven,
// before the call is given up as a broken connection.
TEST(JoinAnswers, SmallCallGivesUpAfterFourJoins) {
  MServer server("--answer '345=" + Answer(346, 6, 0) + "'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  ASSERT_TRUE(session.Join(server.url(), Dovra_VoiceCall));
  ASSERT_TRUE(session.library.notifications.WaitForStatus(NStatus_ErrorStops, Dovra_Call_Connection_Broken, 180000))
      << session.library.log.All();
  ASSERT_TRUE(session.library.session->LeaveEvent());
  EXPECT_EQ(4, server.Count("msg 345 "));
  const std::vector<Notification> list = session.Own();
  EXPECT_EQ(Dovra_StatusChange, list.back().id);
  EXPECT_EQ(NStatus_ErrorStops, list.back().status);
}

// An update-media answer of 0, five times: four resends at least 500 ms
// apart, then the device-switch result with code 10.
TEST(JoinAnswers, RefusedMediaUpdateIsResentFourTimes) {
  MServer server("--answer '345=" + Answer(346, 1, 77) + "' --answer '68=69 i:0' --answer '32=119 i:1 i:2'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  ASSERT_TRUE(session.Join(server.url()));
  ASSERT_TRUE(session.library.notifications.WaitForId(Dovra_DeviceSwitchResult, kWaitMs)) << session.library.log.All();
  // The sender logs its send after the call returns, and the answer may be
  // handled on the network thread first: the last line can follow the result.
  session.library.log.WaitForCount("Send UpdateMedia succeeded.", 5);
  const std::vector<Clock::time_point> sends = session.library.log.Times("Send UpdateMedia succeeded.");
  ASSERT_EQ(5u, sends.size()) << session.library.log.All();
  for (size_t i = 1; i < sends.size(); ++i) {
    const double gap = MsBetween(sends[i - 1], sends[i]);
    std::printf("figure media_resend_gap_%zu_ms %.1f\n", i, gap);
    EXPECT_GE(gap, 500.0);
    EXPECT_LT(gap, 60000.0);  // a hang guard
  }
  Notification result{};
  for (const Notification& n : session.Own()) {
    if (n.id == Dovra_DeviceSwitchResult) result = n;
  }
  EXPECT_EQ(Dovra_UploadMediaNotUpdated, result.code);
  EXPECT_EQ(0u, result.number1);
  ASSERT_TRUE(session.library.session->LeaveEvent());
  EXPECT_EQ(5, server.Count("msg 68 "));
}

// A message from the server 4.9 s after the answer restarts the echo's 5-s
// wait: the echo request comes 5 s after that message, not after the answer.
TEST(JoinAnswers, MessageBeforeTheEchoPostponesIt) {
  MServer server("--answer '345=" + Answer(346, 1, 77) + "'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  ASSERT_TRUE(session.Join(server.url()));
  ASSERT_TRUE(session.library.log.WaitForCount("Join result = 1, client ID = 77.", 1, kWaitMs));
  const Clock::time_point answered = session.library.log.Times("Join result = 1, client ID = 77.")[0];
  // The message goes out at 4.9 s by this side's clock; if the machine was
  // too slow and the echo came first, the case says nothing and is skipped.
  std::this_thread::sleep_until(answered + std::chrono::milliseconds(4900));
  if (server.Count("msg 32 ") > 0) GTEST_SKIP() << "the echo came before the message could be sent";
  ASSERT_TRUE(server.Command("send 119 i:1 i:2"));
  ASSERT_TRUE(session.library.log.WaitForCount("Got new message from M server = 119", 1, kWaitMs));
  const Clock::time_point message = session.library.log.Times("Got new message from M server = 119")[0];
  ASSERT_TRUE(server.peer->WaitForOutput("msg 32 12 'test'", kWaitMs)) << server.peer->Output();
  const double after_message_ms = MsBetween(message, Clock::now());
  std::printf("figure message_to_echo_ms %.1f\n", after_message_ms);
  std::printf("figure answer_to_echo_ms %.1f\n", MsBetween(answered, Clock::now()));
  EXPECT_GE(after_message_ms, 4900.0);
  ASSERT_TRUE(session.library.session->LeaveEvent());
}

// A forced reconnection from the main room joins again: the same client id
// keeps the engine's connection; a waiting-room answer (25) tells the caller
// to go back to the room and leaves the state alone.
TEST(JoinAnswers, RejoinFromTheMainRoom) {
  MServer server("--answer '345=" + Answer(346, 1, 77) + "' --answer '32=119 i:1 i:2'");
  ASSERT_TRUE(server.ready());
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  ASSERT_TRUE(session.ok);
  Library& library = session.library;
  ASSERT_TRUE(session.Join(server.url()));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_SServerInfo, kWaitMs)) << library.log.All();
  ASSERT_EQ(1, library.engine_log.Count("ReinitializePeerConnection is called"));

  // The same id again.
  ASSERT_TRUE(library.session->SetVideoParam(Dovra_SetForceReconneting, nullptr));
  ASSERT_TRUE(library.log.WaitForCount("Join result = 1, client ID = 77.", 2, kWaitMs)) << library.log.All();
  ASSERT_TRUE(library.log.WaitForCount("recvSInfo.SserverIP", 2, kWaitMs)) << library.log.All();
  EXPECT_EQ(1, library.log.Count("User ID changed."));

  // Then 25.
  ASSERT_TRUE(server.Command("unanswer 345"));
  ASSERT_TRUE(server.Command("answer 345=" + Answer(346, 25, 77)));
  int status_before = 0;
  ASSERT_TRUE(library.session->GetVideoParam(Dovra_GetMeetingStatus, &status_before));
  const size_t statuses_before = [&] {
    size_t n = 0;
    for (const Notification& x : session.Own()) n += x.id == Dovra_StatusChange;
    return n;
  }();
  ASSERT_TRUE(library.session->SetVideoParam(Dovra_SetForceReconneting, nullptr));
  ASSERT_TRUE(library.notifications.WaitForId(Dovra_WRBackNotify, kWaitMs)) << library.log.All();
  Notification back{};
  std::vector<int> statuses;
  size_t status_count = 0;
  for (const Notification& n : session.Own()) {
    if (n.id == Dovra_WRBackNotify) back = n;
    if (n.id == Dovra_StatusChange && ++status_count > statuses_before) statuses.push_back(n.status);
  }
  EXPECT_EQ(77u, back.number1);
  // Only the forced reconnection's own reconnecting state, if any.
  for (int status : statuses) EXPECT_EQ(NStatus_ReconnectingToServer, status);
  ASSERT_TRUE(library.session->LeaveEvent());
}

}  // namespace

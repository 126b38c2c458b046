// Long lists from the M server, fed through the session's signalling client
// into its controller: rosters of tens of thousands, chat users past the
// cap, a join answer naming thousands of relay addresses and a network test
// request naming thousands of servers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dovra/protocols/utility.h"
#include "dovra/session/log_output.h"
#include "dovra/session/tests/controller_feed.h"
#include "dovra/session/tests/log_lines.h"

namespace {

using controller_feed::ChatUsers;
using controller_feed::JoinAnswer;
using controller_feed::Removed;
using controller_feed::Roster;
using dovra_test::Lines;

// Runs `work` on its own thread; a run past the guard ends the program, as a
// hang would otherwise stall the whole suite.
void WithinHangGuard(const char* what, const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::thread runner([&] {
    work();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    done_cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!done_cv.wait_for(lock, std::chrono::seconds(90), [&] { return done; })) {
    std::fprintf(stderr, "%s: no end after 90 s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  lock.unlock();
  runner.join();
}

class LargeListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbgSetLogSink(&lines_);
    session_.SetDovraNetworkCallback(&LargeListsTest::Callback, this);
    peer_.Attach();
  }
  void TearDown() override {
    session_.SetDovraNetworkCallback(nullptr, nullptr);
    DbgSetLogSink(nullptr);
  }
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code, unsigned n1, unsigned, void*) {
    auto* self = static_cast<LargeListsTest*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (id == Dovra_UpdateParticipant) self->rosters_.push_back(n1);
    if (id == Dovra_ChatUserInfoAck) self->chat_users_.push_back(n1);
  }
  std::vector<unsigned> Rosters() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned> out;
    out.swap(rosters_);
    return out;
  }
  std::vector<unsigned> ChatUserCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned> out;
    out.swap(chat_users_);
    return out;
  }

  Lines lines_;
  DovraNetwork session_;
  DovraNetworkTestPeer peer_{&session_};
  std::mutex mutex_;
  std::vector<unsigned> rosters_;
  std::vector<unsigned> chat_users_;
};

// Each step is one message; the roster reported after it. A merge that
// searches the roster per entry takes minutes over these.
TEST_F(LargeListsTest, RostersOfTensOfThousandsMergeInTurn) {
  struct Step {
    const char* label;
    receive_test::Msg message;
    size_t roster;
  };
  const std::vector<Step> steps = {
      {"30000 new", Roster(1, 30000, 2), 30000},
      {"the same 30000 changed", Roster(1, 30000, 1, true), 30000},
      {"30000 more", Roster(30001, 30000, 2), 60000},
      {"the first 30000 removed", Removed(1, 30000), 30000},
      {"30000 back while 30000 stay", Roster(1, 30000, 2), 60000},
  };
  WithinHangGuard("roster steps", [&] {
    for (const Step& step : steps) peer_.Deliver(step.message);
  });
  std::vector<unsigned> expected;
  for (const Step& step : steps) expected.push_back(static_cast<unsigned>(step.roster));
  EXPECT_EQ(Rosters(), expected);
  EXPECT_EQ(peer_.RosterSize(), 60000u);
}

// Entries past 100000 in one message are dropped with one line naming the
// count; the rest are taken.
TEST_F(LargeListsTest, EntriesPastTheCapAreDroppedWithOneLine) {
  struct Row {
    const char* label;
    receive_test::Msg message;
    const char* line;
  };
  const std::vector<Row> rows = {
      {"200000 chat users", ChatUsers(200000),
       "_ReceiveQueryChatUserInfoAck 100000 of 200000 chat users dropped past the cap of 100000"},
      {"100003 participants", Roster(1, 100003, 2),
       "_ReceiveAddParticipant2 3 of 100003 entries dropped past the cap of 100000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WithinHangGuard(row.label, [&] { peer_.Deliver(row.message); });
    EXPECT_EQ(lines_.Count(row.line), 1);
  }
  EXPECT_EQ(ChatUserCounts(), std::vector<unsigned>{100000});
  EXPECT_EQ(Rosters(), std::vector<unsigned>{100000});
}

std::vector<std::string> Relays(int count) {
  std::vector<std::string> relays;
  // Loopback addresses where no health page answers.
  for (int i = 0; i < count; ++i) relays.push_back("127.77." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
  return relays;
}

// Relay addresses past the setting are neither connected to nor given a
// thread; each answer drops them with one line.
TEST(LargeJoinAnswers, RelayAddressesPastTheSettingAreDropped) {
  struct Row {
    int addresses;
    size_t setting;
    int probed;
    const char* line;  // null: nothing dropped
  };
  const Row rows[] = {
      {1, 16, 1, nullptr},
      {16, 16, 16, nullptr},
      {17, 16, 16, "CreateSServerHealthTestInst: 1 of 17 addresses dropped past the cap of 16"},
      {3000, 16, 16, "CreateSServerHealthTestInst: 2984 of 3000 addresses dropped past the cap of 16"},
      {3000, 4, 4, "CreateSServerHealthTestInst: 2996 of 3000 addresses dropped past the cap of 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.addresses) + " addresses, setting " + std::to_string(row.setting));
    Lines lines;
    DbgSetLogSink(&lines);
    {
      DovraNetwork session;
      DovraNetworkTestPeer peer(&session);
      peer.SetMaxRelayAddresses(row.setting);
      peer.Attach();
      WithinHangGuard("join answer", [&] { peer.Deliver(JoinAnswer(Relays(row.addresses))); });
      // Leaving joins the probes' threads before it returns.
      WithinHangGuard("leave", [&] { session.LeaveEvent(); });
      EXPECT_EQ(lines.Count("CSServerHealthTest CreateTestInst IP = "), row.probed);
    }
    DbgSetLogSink(nullptr);
    EXPECT_EQ(lines.Count("addresses dropped past the cap"), row.line ? 1 : 0);
    if (row.line) {
      EXPECT_EQ(lines.Count(row.line), 1);
    }
  }
}

// A network test request's groups share the same budget of probed
// addresses: groups past it are dropped with one line.
TEST(LargeNetworkTestRequests, GroupsPastTheBudgetAreDropped) {
  struct Row {
    int groups;
    int per_group;
    int probed;
    const char* line;
  };
  const Row rows[] = {
      {3000, 1, 16, "Utility::StartServerTest: 2984 of 3000 server groups dropped past the cap of 16 addresses"},
      {4, 10, 16, "Utility::StartServerTest: 2 of 4 server groups dropped past the cap of 16 addresses"},
      {2, 3, 6, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.groups) + " groups of " + std::to_string(row.per_group));
    std::vector<std::vector<std::string>> servers;
    const std::vector<std::string> relays = Relays(row.groups * row.per_group);
    for (int g = 0; g < row.groups; ++g) {
      servers.emplace_back(relays.begin() + g * row.per_group, relays.begin() + (g + 1) * row.per_group);
    }
    Lines lines;
    DbgSetLogSink(&lines);
    WithinHangGuard("network test request", [&] {
      Utility utility;
      EXPECT_TRUE(utility.StartServerTest3(servers));
    });
    DbgSetLogSink(nullptr);
    EXPECT_EQ(lines.Count("CSServerHealthTest CreateTestInst IP = "), row.probed);
    EXPECT_EQ(lines.Count("server groups dropped past the cap"), row.line ? 1 : 0);
    if (row.line) {
      EXPECT_EQ(lines.Count(row.line), 1);
    }
  }
}

}  // namespace

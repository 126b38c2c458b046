// The participant lists written by the receive thread while the
// controller's thread changes and reads them.
#include <list>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dovra/protocols/tests/receive_test_support.h"

namespace receive_test {
namespace {

TEST(ReceiveConcurrency, ListsStayWholeUnderTheControllersCalls) {
  Client client;
  CWebSocketHandler& h = client.handler;
  constexpr int kRounds = 300;
  std::thread receiver([&] {
    for (int i = 0; i < kRounds; ++i) {
      Msg add(249);
      add.I(2).I(5).T("ann").T("a").B(0).B(0).B(1).I(1).T("").L(1);
      add.I(6 + i % 3).T("bob").T("b").B(0).B(0).B(0).I(1).T("").L(2);
      client.Deliver(add);
      client.Deliver(Msg(236).I(1).I(5).B(0x15));
      client.Deliver(Msg(207).I(1).I(6 + (i + 1) % 3));
    }
  });
  const int ids[] = {5, 6, 7, 8};
  for (int i = 0; i < kRounds; ++i) {
    h.ChangeCalleeStatus(ids, 4);
    h.SendChangeDisplayName(i % 2 ? "x" : "y");
    UserInfoList_t users;
    ASSERT_TRUE(h.GetUserInfoList(&users));
    EXPECT_LE(users.size(), 4u);
    std::vector<int> list;
    h.GetModifiedUserIDs(&list);
    h.GetNewUserIDs(&list);
    h.GetRemovedUsers(&list);
    std::list<int> recording;
    h.GetRecordingUsers(&recording);
    UserInfo user{};
    h.GetModifiedUsers(5, user);
    h.GetUserInfoListCount();
  }
  receiver.join();
  UserInfo ann{};
  ASSERT_TRUE(h.GetModifiedUsers(5, ann));
  EXPECT_STREQ(ann.user_name, "ann");
}

}  // namespace
}  // namespace receive_test

// The receive side fed message by message: what each type reports, the
// answers the client gives by itself, the participant lists and the
// dropping of messages that end too early.
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovra/protocols/tests/handler_test_support.h"
#include "dovra/protocols/tests/receive_messages.h"
#include "dovra/protocols/tests/receive_test_support.h"

namespace receive_test {
namespace {

using handler_test::LogCapture;

// The vtable slot of a virtual member (Itanium C++ ABI: offset + 1).
template <typename F>
size_t Slot(F f) {
  uintptr_t raw = 0;
  memcpy(&raw, &f, sizeof(raw));
  return (raw - 1) / sizeof(void*);
}

TEST(ReceiveDispatch, ListGettersFollowTheJoinInSlotOrder) {
  using H = CWebSocketHandler;
  const size_t slots[] = {Slot(&H::SendJoinEvent),        Slot(&H::GetUserInfoList),
                          Slot(&H::GetUserInfoListCount), Slot(&H::GetChatUserInfoList),
                          Slot(&H::GetChatMsgList),       Slot(&H::GetChatMsgListEx),
                          Slot(&H::GetChatMsgList3),      Slot(&H::GetRecordingUsers),
                          Slot(&H::GetRemovedUsers),      Slot(&H::GetModifiedUserIDs),
                          Slot(&H::GetNewUserIDs),        Slot(&H::GetModifiedUsers),
                          Slot(&H::AddMyselftoRecordingUsers), Slot(&H::RemoveMyselffromRecordingUsers),
                          Slot(&H::SendChatMessage)};
  for (size_t i = 1; i < sizeof(slots) / sizeof(slots[0]); ++i) EXPECT_EQ(slots[i], slots[i - 1] + 1) << i;
}

TEST(ReceiveDispatch, EveryTypeReportsAsItsTableGivesIt) {
  const std::vector<Row> rows = ValidMessages();
  std::vector<int> types;
  for (const Row& row : rows) types.push_back(row.message.bytes()[3] | row.message.bytes()[2] << 8);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(std::unique(types.begin(), types.end()) - types.begin(), 97);
  for (const Row& row : rows) {
    Client client;
    client.Deliver(row.message);
    EXPECT_EQ(Recorder::Get().Take(), row.reports) << "type " << (row.message.bytes()[3] | row.message.bytes()[2] << 8);
  }
}

TEST(ReceiveDispatch, UnknownTypeGivesOneLogLineAndNothingElse) {
  LogCapture log;
  Client client;
  client.Deliver(Msg(1000));
  client.Deliver(Msg(25).I(1));
  EXPECT_TRUE(Recorder::Get().Take().empty());
  EXPECT_TRUE(client.link.Take().empty());
  EXPECT_EQ(log.Count(""), 2);
  EXPECT_EQ(log.Count("Got new message from M server = 1000, size = 4.\n"), 1);
  EXPECT_EQ(log.Count("Got new message from M server = 25, size = 8.\n"), 1);
}

TEST(ReceiveDispatch, EveryCutThatLeavesAFieldIncompleteIsDropped) {
  LogCapture log;
  for (const Row& row : ValidMessages()) {
    if (!row.sweep) continue;
    const std::vector<unsigned char>& bytes = row.message.bytes();
    const int type = bytes[3] | bytes[2] << 8;
    for (size_t cut = 4; cut < bytes.size(); ++cut) {
      Client client;
      const int errors = log.Count("[ERROR]");
      client.Deliver(bytes, cut);
      EXPECT_TRUE(Recorder::Get().Take().empty()) << "type " << type << " cut at " << cut;
      EXPECT_EQ(log.Count("[ERROR]"), errors + 1) << "type " << type << " cut at " << cut;
      EXPECT_EQ(client.handler.GetUserInfoListCount(), 0u);
      std::vector<std::vector<unsigned char>> answers = client.link.Take();
      if (type == 207 || type == 249) {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], Msg(208).I(type == 207 ? 2 : 1).I(type == 207 ? 0 : 1).bytes());
      } else {
        EXPECT_TRUE(answers.empty()) << "type " << type << " cut at " << cut;
      }
    }
  }
}

TEST(ReceiveDispatch, LengthCasesOfTheFixedLayouts) {
  LogCapture log;
  Client client;
  client.Deliver(Msg(332).B(0).B(1));
  EXPECT_EQ(log.Count("[ERROR] _ReceiveUpdateRCDur result exceed\n"), 1);
  client.Deliver(Msg(332).I(1).I(2));
  EXPECT_EQ(log.Count("[ERROR] _ReceiveUpdateRCDur invalid packet\n"), 1);
  EXPECT_TRUE(Recorder::Get().Take().empty());

  std::string text = "unset";
  unsigned length = 0;
  Recorder::Get().Inspect([&](int type, void* p1, unsigned len1, void*, unsigned, void*, unsigned) {
    if (type == 95) text = *static_cast<std::string*>(p1);
    if (type == 24) text = static_cast<const char*>(p1);
    length = len1;
  });
  client.Deliver(Msg(95).I(750).Raw(std::string(750, 'n')));
  EXPECT_EQ(text, "");
  EXPECT_EQ(length, 750u);
  EXPECT_EQ(log.Count("_ReportWSstring : M_C_NotifyRejectUser, too long user name.\n"), 1);
  client.Deliver(Msg(24).I(0).I(5).I(6).L(7).T(std::string(751, 'x')));
  EXPECT_EQ(text, "");
  EXPECT_EQ(length, 751u);
  client.Deliver(Msg(24).I(0).I(5).I(6).L(7).I(0));
  EXPECT_EQ(length, 0u);
  Recorder::Get().Inspect(nullptr);

  // 142: an 800-byte first text leaves it empty and the second entry intact.
  client.Deliver(Msg(142).I(2).I(1).I(5).L(2).T(std::string(800, 'x')).B(0).T("nm").I(0)
                     .I(2).I(6).L(3).T("second").B(1).T("bo").I(4));
  std::list<ChatMsgsEx> history;
  ASSERT_TRUE(client.handler.GetChatMsgListEx(&history));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_STREQ(history.front().chat_Msg, "");
  EXPECT_STREQ(history.back().chat_Msg, "second");
  EXPECT_TRUE(history.back().is_anonymous);
  EXPECT_EQ(history.back().like_count, 4);

  // 229: ciphertext of 16 bytes followed by zeros.
  client.Deliver(Msg(229).I(1).I(1).I(5).L(2).T(std::string(16, '\xff')).B(0).T("nm").I(0));
  ASSERT_TRUE(client.handler.GetChatMsgListEx(&history));
  EXPECT_EQ(history.front().cipher_length, 16u);
  EXPECT_EQ(std::string(history.front().chat_Msg, 17), std::string(16, '\xff') + '\0');

  // 337: 2001 bytes leave the text empty and keep the length; ciphertext
  // stays unterminated.
  client.Deliver(Msg(337).I(2).I(1).I(1).B(0).I(5).L(2).T(std::string(2001, 'x')).B(0).T("nm").I(0)
                     .I(2).I(1).B(1).I(5).L(2).T(std::string(2000, 'c')).B(0).T("").I(0));
  std::list<ChatMsgs3> third;
  ASSERT_TRUE(client.handler.GetChatMsgList3(&third));
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third.front().msg_length, 2001);
  EXPECT_STREQ(third.front().chat_Msg, "");
  EXPECT_EQ(third.back().chat_Msg[1999], 'c');
  EXPECT_EQ(third.back().chat_Msg[2000], '\0');
  EXPECT_EQ(third.back().is_encrypted, 1);
  EXPECT_EQ(third.back().name_length, 0);

  // 94: a 600-byte account is left empty and the next entry still reads.
  client.Deliver(Msg(94).I(2).I(5).T("nm").T(std::string(600, 'a')).I(6).T("n2").T("a2"));
  UserInfoList_t chat_users;
  ASSERT_TRUE(client.handler.GetChatUserInfoList(&chat_users));
  ASSERT_EQ(chat_users.size(), 2u);
  EXPECT_STREQ(chat_users.front().vx_account, "");
  EXPECT_STREQ(chat_users.back().vx_account, "a2");
  Recorder::Get().Take();

  // 281: a 16-byte event is refused; count 0 takes an empty host name.
  client.Deliver(Msg(281).I(1).T(std::string(16, 'e')).T("title").I(1).I(2).I(3).T("hostname"));
  EXPECT_EQ(log.Count("[ERROR] _ReceiveBRAvailable event_len is zero or too long.\n"), 1);
  client.Deliver(Msg(281).I(1).T("ev").T("title").I(1).I(2).I(3).T(""));
  EXPECT_EQ(log.Count("[ERROR] _ReceiveBRAvailable host_name is zero or too long.\n"), 1);
  EXPECT_TRUE(Recorder::Get().Take().empty());
  client.Deliver(Msg(281).I(0).I(1).I(2).I(3).T(""));
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<Rec>{{281, {}}}));

  // 308: an empty name is named as such before the extra bytes.
  client.Deliver(Msg(308).T("hello").T("").I(1));
  EXPECT_EQ(log.Count("[ERROR] _ReceiveBRMsg name_len is zero.\n"), 1);
  EXPECT_EQ(log.Count("[ERROR] _ReceiveBRMsg invalid packet\n"), 0);

  // 226 with no ciphertext reports nothing; 223 kind 3 splits its text.
  client.Deliver(Msg(226).I(0).I(5).I(6).L(7).I(0));
  EXPECT_TRUE(Recorder::Get().Take().empty());
  std::vector<int> values;
  Recorder::Get().Inspect([&](int type, void*, unsigned, void*, unsigned, void* p3, unsigned) {
    if (type == 223) values = *static_cast<std::vector<int>*>(p3);
  });
  client.Deliver(Msg(223).I(3).I(8).I(0).I(0).T("12:34:5"));
  Recorder::Get().Inspect(nullptr);
  EXPECT_EQ(values, (std::vector<int>{12, 34}));
}

TEST(ReceiveDispatch, AutomaticAnswersMatchByteForByte) {
  LogCapture log;
  Client client;
  struct Case {
    Msg in;
    std::vector<Msg> out;
  };
  const std::vector<Case> cases = {
      {Msg(119).I(1).Raw("abc"), {Msg(120).I(1).Raw("abc")}},
      {Msg(162).I(0), {Msg(163).I(1)}},
      {Msg(172).I(1), {Msg(174).I(1).I(0)}},
      {Msg(172).I(5).I(9), {Msg(174).I(5).I(0)}},
      {Msg(172).I(3).I(9), {Msg(174).I(3).I(9)}},
      {Msg(133).I(3), {}},
      {Msg(207).I(0), {Msg(208).I(2).I(0)}},
  };
  for (const Case& c : cases) {
    client.Deliver(c.in);
    std::vector<std::vector<unsigned char>> expected;
    for (const Msg& m : c.out) expected.push_back(m.bytes());
    EXPECT_EQ(client.link.Take(), expected) << "type " << int(c.in.bytes()[3] | c.in.bytes()[2] << 8);
  }

  // 133 kinds 1 and 2 send the remembered values.
  ASSERT_TRUE(client.handler.SendUserInfo(1, 11, nullptr, true));
  ASSERT_TRUE(client.handler.SendUserInfo(2, 22, nullptr, true));
  client.link.Take();
  client.Deliver(Msg(133).I(1));
  client.Deliver(Msg(133).I(2));
  EXPECT_EQ(client.link.Take(), (std::vector<std::vector<unsigned char>>{Msg(132).I(1).I(11).I(0).bytes(),
                                                                         Msg(132).I(2).I(22).I(0).bytes()}));

  // A malformed 249 of 20 bytes: two hex lines, then (1, 1).
  Msg bad = Msg(249).I(1).I(0).I(0).I(0);
  const int before = log.Count(" ");
  client.Deliver(bad);
  EXPECT_EQ(log.Count(" 000000f9000000010000000000000000"), 1);
  EXPECT_EQ(log.Count(" 00000000"), 1);
  EXPECT_GT(log.Count(" "), before);
  EXPECT_EQ(client.link.Take(), (std::vector<std::vector<unsigned char>>{Msg(208).I(1).I(1).bytes()}));
  client.Deliver(Participant(5, "ann"));
  EXPECT_EQ(client.link.Take(), (std::vector<std::vector<unsigned char>>{Msg(208).I(1).I(0).bytes()}));
}

TEST(ReceiveDispatch, HexDumpOfALargeRejectedListIsCapped) {
  LogCapture log;
  Client client;
  client.Deliver(Msg(249).I(1).I(0).Raw(std::string(4000, '\0')));
  EXPECT_EQ(log.Count(" 00000000000000000000000000000000"), 63);
  EXPECT_EQ(log.Count(" ... 4012 bytes in all.\n"), 1);
}

TEST(ReceiveParticipants, ListsFollowAScriptedSequence) {
  Client client;
  CWebSocketHandler& h = client.handler;
  std::string keys(44, 'i');
  keys += std::string(44, 'p');
  Msg first(249);
  first.I(2);
  Entry(first, 5, "ann", "acc5", 0x1d, 0x39, 1, 0x0705, keys, 1234);
  Entry(first, 6, "bob", "acc6", 0, 0, 0, 2);
  client.Deliver(first);
  UserInfo ann{};
  ASSERT_TRUE(h.GetModifiedUsers(5, ann));
  EXPECT_EQ(ann.state, 1);
  EXPECT_EQ(ann.laser_pointer_idx, 0);
  EXPECT_EQ(ann.platform, 2);
  EXPECT_TRUE(ann.is_forbid_record);
  EXPECT_TRUE(ann.connected_with_S);
  EXPECT_FALSE(ann.video_mute);  // mask 0x1d: bits 0, 2, 3, 4
  EXPECT_FALSE(ann.audio_mute);
  EXPECT_TRUE(ann.no_desktop);
  EXPECT_TRUE(ann.laser_enabled);
  EXPECT_TRUE(ann.whiteboard_enabled);
  EXPECT_EQ(std::vector<int>(ann.network_quality, ann.network_quality + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ann.join_time_stamp, 1234u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ann.identity_key), 44), std::string(44, 'i'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ann.pre_key), 44), std::string(44, 'p'));
  std::vector<int> ids;
  ASSERT_TRUE(h.GetNewUserIDs(&ids));
  EXPECT_EQ(ids, (std::vector<int>{5, 6}));
  std::list<int> recording;
  ASSERT_TRUE(h.GetRecordingUsers(&recording));
  EXPECT_EQ(recording, (std::list<int>{5}));
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<Rec>{{249, {2}}, {145, {}}}));

  // A known uid keeps its name when the name is empty, and its account.
  Msg second(249);
  second.I(1);
  Entry(second, 5, "", "other", 0, 0, 1, 2);
  client.Deliver(second);
  ASSERT_TRUE(h.GetModifiedUsers(5, ann));
  EXPECT_STREQ(ann.user_name, "ann");
  EXPECT_STREQ(ann.vx_account, "acc5");
  EXPECT_EQ(ann.identity_key[0], 'i');
  ASSERT_TRUE(h.GetNewUserIDs(&ids));
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(h.GetModifiedUserIDs(&ids));
  EXPECT_EQ(ids, (std::vector<int>{5}));

  // A new uid with an empty name rejects the whole message.
  Msg third(249);
  third.I(2);
  Entry(third, 7, "cy", "a", 0, 0, 0, 2);
  Entry(third, 8, "", "a", 0, 0, 0, 2);
  client.Deliver(third);
  EXPECT_EQ(h.GetUserInfoListCount(), 2u);

  // Network quality: the unknown first id is skipped.
  client.Deliver(Msg(236).I(2).I(99).B(0x3f).I(6).B(0x01));
  ASSERT_TRUE(h.GetModifiedUserIDs(&ids));
  EXPECT_EQ(ids, (std::vector<int>{6}));
  UserInfo bob{};
  ASSERT_TRUE(h.GetModifiedUsers(6, bob));
  EXPECT_EQ(bob.network_quality[0], 1);

  // 207 listing an id twice.
  Recorder::Get().Take();
  client.Deliver(Msg(207).I(2).I(6).I(6));
  ASSERT_TRUE(h.GetRemovedUsers(&ids));
  EXPECT_EQ(ids, (std::vector<int>{6, 6}));
  EXPECT_EQ(h.GetUserInfoListCount(), 1u);
  EXPECT_FALSE(h.GetModifiedUsers(6, bob));
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<Rec>{{207, {1}}}));

  // 145 with the local participant recording: it comes last.
  client.Deliver(Relay(Msg(346).I(0).T("tok").T("").I(42)));
  h.AddMyselftoRecordingUsers();
  client.Deliver(Msg(145).I(3).I(5).I(1).I(7).I(2).I(42).I(1));
  ASSERT_TRUE(h.GetRecordingUsers(&recording));
  EXPECT_EQ(recording, (std::list<int>{5, 42}));

  // Display names: 749 bytes fit, 750 leave the name empty.
  client.Deliver(Msg(81).I(5).T(std::string(749, 'x')));
  ASSERT_TRUE(h.GetModifiedUsers(5, ann));
  EXPECT_EQ(std::string(ann.user_name), std::string(749, 'x'));
  client.Deliver(Msg(81).I(5).T(std::string(750, 'y')));
  ASSERT_TRUE(h.GetModifiedUsers(5, ann));
  EXPECT_STREQ(ann.user_name, "");
  EXPECT_STREQ(ann.vx_account, "acc5");

  // The own name change is rolled back on refusal.
  client.Deliver(Participant(42, "me"));
  ASSERT_TRUE(h.SendChangeDisplayName("new"));
  UserInfo me{};
  ASSERT_TRUE(h.GetModifiedUsers(42, me));
  EXPECT_STREQ(me.user_name, "new");
  client.Deliver(Msg(80).I(0));
  ASSERT_TRUE(h.GetModifiedUsers(42, me));
  EXPECT_STREQ(me.user_name, "me");

  // Phone call status 4 puts the participant in the meeting once.
  client.Deliver(Participant(9, "pc"));
  Msg waiting(249);
  waiting.I(1);
  Entry(waiting, 9, "pc", "a", 0, 0, 0, 1);
  client.Deliver(waiting);
  Recorder::Get().Take();
  client.Deliver(Msg(172).I(4).I(9));
  client.Deliver(Msg(172).I(4).I(9));
  EXPECT_EQ(Recorder::Get().Take(), (std::vector<Rec>{{172, {4, 9}}, {249, {}}, {172, {4, 9}}}));
}

}  // namespace
}  // namespace receive_test

// The signalling client against a fake M server whose decoder follows the
// message tables: every sender's bytes, the connection reports and the
// join information checks.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovra/protocols/tests/handler_test_support.h"
#include "dovra/protocols/web_socket_handler.h"
#include "testing/support/loopback_ports.h"

namespace handler_test {
namespace {

using Call = std::function<bool(CWebSocketHandler&)>;

struct Row {
  const char* name;
  Call call;
  std::vector<std::string> lines;  // what the server decodes; none: the call fails
  const char* log;                 // a line the call logs, or null
};

std::string Keys() { return "'" + kIdentityKey + kPreKey + "'"; }

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { Reports::Get().Clear(); }

  // Connects `handler` to the server and waits for the -1 report.
  void Connect(CWebSocketHandler* handler, const std::string& url) {
    handler->SetWSMessageCallback(&Reports::Callback);
    ASSERT_TRUE(SetFullJoin(handler, url));
    handler->SetStreamInformation("s1", "s2", true, 11, false, 12, true, 13);
    ASSERT_TRUE(handler->InitialWSConnection());
    ASSERT_TRUE(Reports::Get().WaitForType(WS_Connected));
  }

  LogCapture log_;
};

TEST_F(HandlerTest, ServerDecodesEverySenderAsTheTablesGiveIt) {
  auto server = StartFakeServer();
  ASSERT_TRUE(server);
  CWebSocketHandler handler(0);
  Connect(&handler, LocalUrl("ws", server->port()));
  const std::string title249(249, 't'), title250(250, 't');
  const std::string id15(15, 'd'), id16(16, 'd');
  int one = 1, two = 2, three = 3, width = 1920, height = 1080;
  bool yes = true, no = false;
  ChatMsgs3 record{};
  record.type = 1;
  record.is_private = 1;
  record.user_id = 9;
  record.msg_id = 8;
  record.msg_length = 3;
  memcpy(record.chat_Msg, "abc", 3);
  record.name_length = 3;
  memcpy(record.user_name, "Ann", 3);
  const std::vector<Row> rows = {
      {"join", [](CWebSocketHandler& h) { return h.SendJoinEvent(false); },
       {"msg 345 191 50 'ev1' 'tok' 'acc' 'Ann' 3 100 458752 'jt' 's1' b5 11 12 13 's2' 1 '{}' " + Keys() + " 7 'ui'"},
       "Send Join, DOVRA_VERSION = 50."},
      {"prejoin", [](CWebSocketHandler& h) { return h.SendJoinEvent(true); },
       {"msg 347 170 50 'ev1' 'tok' 'acc' 'Ann' 458752 'jt' 's1' 's2' 1 '{}' " + Keys() + " 7 'ui'"}, nullptr},
      {"chat", [](CWebSocketHandler& h) { return h.SendChatMessage("hello", 5, 9, 77, 1, false); },
       {"msg 23 25 1 9 77 'hello'"}, nullptr},
      {"encrypted chat", [](CWebSocketHandler& h) { return h.SendChatMessage("hello", 5, 9, 77, 1, true); },
       {"msg 224 25 1 9 77 'hello'"}, nullptr},
      {"empty chat", [](CWebSocketHandler& h) { return h.SendChatMessage("", 0, 9, 77, 1, false); }, {},
       "Message length = 0."},
      {"chat count", [](CWebSocketHandler& h) { return h.SendQueryChatMessageCount(); }, {"msg 155 4"}, nullptr},
      {"chat query", [](CWebSocketHandler& h) { return h.SendQueryChatMessage(1, 2, false); },
       {"msg 156 12 1 2"}, nullptr},
      {"encrypted chat query", [](CWebSocketHandler& h) { return h.SendQueryChatMessage(1, 2, true); },
       {"msg 228 12 1 2"}, nullptr},
      {"download count", [](CWebSocketHandler& h) { return h.SendNewDownloadCount(4); }, {"msg 59 8 4"},
       "SendNewDownloadCount succeeded = 4."},
      {"audio download count", [](CWebSocketHandler& h) { return h.SendNewAudioDownloadCount(5); },
       {"msg 171 8 5"}, "SendNewAudioDownloadCount succeeded = 5."},
      {"display mode", [](CWebSocketHandler& h) { return h.SendDisplaymode(2); }, {"msg 60 8 2"}, nullptr},
      {"display mode 2", [&](CWebSocketHandler& h) { return h.SendDisplaymode2(one, two, three); },
       {"msg 237 16 1 2 3"}, nullptr},
      {"display mode 3 discuss", [&](CWebSocketHandler& h) { return h.SendDisplaymode3(2, yes, false, true); },
       {"msg 244 9 4 b4"}, "SendDisplaymode3 dovra_mode = 2."},
      {"display mode 3", [&](CWebSocketHandler& h) { return h.SendDisplaymode3(2, no, true, false); },
       {"msg 244 9 2 b2"}, nullptr},
      {"confirm join", [](CWebSocketHandler& h) { return h.SendConfirmJoin(); }, {"msg 197 25 b5 11 12 13 3 100"},
       "SendConfirmJoin succeeded."},
      {"device mute", [](CWebSocketHandler& h) { return h.SendDeviceMuteStatus(false, true, false); },
       {"msg 65 5 b2"}, "Send Mute Status succeeded."},
      {"confirm join after mute", [](CWebSocketHandler& h) { return h.SendConfirmJoin(); },
       {"msg 197 25 b2 11 12 13 3 100"}, nullptr},
      {"update media", [](CWebSocketHandler& h) { return h.SendUpdateMedia(true, 21, true, 22, false, 23, true, false); },
       {"msg 68 17 b11 21 22 23"}, "Send UpdateMedia succeeded."},
      {"update rtc info", [](CWebSocketHandler& h) { return h.SendUpdateRTCInfo(); },
       {"msg 82 29 's1' b11 11 12 13 's2'"}, "Send UpdateRTCInfo succeeded."},
      {"display name", [](CWebSocketHandler& h) { return h.SendChangeDisplayName("Bob"); }, {"msg 79 11 'Bob'"},
       nullptr},
      {"empty display name", [](CWebSocketHandler& h) { return h.SendChangeDisplayName(""); }, {},
       "name length = 0."},
      {"chat users", [](CWebSocketHandler& h) { return h.SendQueryChatUserInfo(); }, {"msg 93 4"}, nullptr},
      {"relay disconnect", [](CWebSocketHandler& h) { return h.SendSserverDisconnect(); }, {"msg 92 4"},
       "Send SserverDisconnect succeeded."},
      {"echo", [](CWebSocketHandler& h) { return h.SendEchoMsg(); }, {"msg 32 12 'test'"}, nullptr},
      {"app version", [](CWebSocketHandler& h) { return h.SendAppVersion("1.2"); }, {"msg 113 11 '1.2'"}, nullptr},
      {"user info 1 kept", [](CWebSocketHandler& h) { return h.SendUserInfo(1, 42, nullptr, true); },
       {"msg 132 16 1 42 0"}, nullptr},
      {"user info 1 remembered", [](CWebSocketHandler& h) { return h.SendUserInfo(1, 99, nullptr, false); },
       {"msg 132 16 1 42 0"}, nullptr},
      {"user info 2 never set", [](CWebSocketHandler& h) { return h.SendUserInfo(2, 5, nullptr, false); },
       {"msg 132 16 2 0 0"}, nullptr},
      {"user info 3", [](CWebSocketHandler& h) { return h.SendUserInfo(3, 6, nullptr, false); },
       {"msg 132 16 3 6 0"}, nullptr},
      {"user info 5", [](CWebSocketHandler& h) { return h.SendUserInfo(5, 6, nullptr, false); },
       {"msg 132 16 5 0 0"}, "SendUserInfo: remark, do nothing for now."},
      {"user info 9", [](CWebSocketHandler& h) { return h.SendUserInfo(9, 8, nullptr, false); },
       {"msg 132 16 9 8 0"}, nullptr},
      {"user info 12", [](CWebSocketHandler& h) { return h.SendUserInfo(12, 0, "abc", false); },
       {"msg 132 19 12 0 'abc'"}, nullptr},
      {"mic mute", [](CWebSocketHandler& h) { return h.SendConfigMicMute(9, true); }, {"msg 134 9 9 b1"},
       "Send ConfigMute succeeded."},
      {"anonymous chat", [](CWebSocketHandler& h) { return h.SendAnonymousChatMessage("hi", "Zed", 5, 0); },
       {"msg 138 25 0 'Zed' 5 'hi'"}, nullptr},
      {"anonymous chat without text", [](CWebSocketHandler& h) { return h.SendAnonymousChatMessage("", "Zed", 5, 0); },
       {}, "Message length = 0, User name length = 3."},
      {"recording on", [](CWebSocketHandler& h) { return h.SendRecordingStatus(true); }, {"msg 143 8 1"}, nullptr},
      {"recording off", [](CWebSocketHandler& h) { return h.SendRecordingStatus(false); }, {"msg 143 8 2"}, nullptr},
      {"likes", [](CWebSocketHandler& h) { return h.SendChatLikeCounts(5, 6); }, {"msg 151 12 5 6"}, nullptr},
      {"config recording", [](CWebSocketHandler& h) { return h.SendConfigRecording(3); }, {"msg 158 12 3 1"},
       nullptr},
      {"network quality", [](CWebSocketHandler& h) { return h.SendNetworkQuality("q", 1, 2, 3, 4, 5, 6, 7, 8, 9, false); },
       {"msg 189 67 '127.0.0.1' 'q' 'acc' 'ev1' 0 b1 2 3 b4 5 6 b7 8 9"}, nullptr},
      {"network quality test", [](CWebSocketHandler& h) { return h.SendNetworkQuality("", 0, 0, 0, 0, 0, 0, 0, 0, 0, true); },
       {"msg 203 66 '127.0.0.1' '' 'acc' 'ev1' 0 b0 0 0 b0 0 0 b0 0 0"}, nullptr},
      {"speed test", [](CWebSocketHandler& h) { return h.SendSpeedTest3("a", "bc", 1, 2, {0, 1, 2}); },
       {"msg 352 30 1 'a' 'bc' 2 '\\x00\\x01\\x02'"}, nullptr},
      {"general ack", [](CWebSocketHandler& h) { return h.SendGeneralAck(1, 0); }, {"msg 208 12 1 0"}, nullptr},
      {"key message", [](CWebSocketHandler& h) { return h.SendE2EEInitialMsg(4, "k"); }, {"msg 215 13 4 'k'"},
       nullptr},
      {"p2p", [&](CWebSocketHandler& h) { return h.SendP2PMsg(1, two, 3, 4, ""); }, {"msg 222 24 1 2 3 4 ''"},
       nullptr},
      {"key queries", [](CWebSocketHandler& h) { return h.SendQryE2EEInitialMsg({5, 6}); },
       {"msg 231 8 5", "msg 231 8 6"}, nullptr},
      {"no key queries", [](CWebSocketHandler& h) { return h.SendQryE2EEInitialMsg({}); }, {}, nullptr},
      {"user request", [](CWebSocketHandler& h) { return h.SendUserRequestMsg(1, 2, 3); }, {"msg 235 16 1 2 3"},
       nullptr},
      {"desktop resolution", [&](CWebSocketHandler& h) { return h.SendDesktopResolution(width, height); },
       {"msg 241 12 1920 1080"}, nullptr},
      {"pick up", [&](CWebSocketHandler& h) { return h.SendPickupUser(three); }, {"msg 250 8 3"}, nullptr},
      {"hang up", [&](CWebSocketHandler& h) { return h.SendHangupUser(1, three); }, {"msg 252 12 1 3"}, nullptr},
      {"black list", [&](CWebSocketHandler& h) { return h.SendBlackListVer(two); }, {"msg 257 8 2"}, nullptr},
      {"client properties", [](CWebSocketHandler& h) { return h.SendClientProperties("p"); }, {"msg 262 9 'p'"},
       nullptr},
      {"get properties", [](CWebSocketHandler& h) { return h.SendGetClientProperties({1, 2, 3}); },
       {"msg 260 20 [1,2,3]"}, nullptr},
      {"get no properties", [](CWebSocketHandler& h) { return h.SendGetClientProperties({}); }, {}, nullptr},
      {"emotions", [](CWebSocketHandler& h) { return h.SendEmotionReport({1, 2, 3}); }, {"msg 271 16 1 2 3"},
       "SendEmotionReport success."},
      {"no emotions", [](CWebSocketHandler& h) { return h.SendEmotionReport({}); }, {}, nullptr},
      {"ready", [](CWebSocketHandler& h) { return h.SendReadyInMeeting(); }, {"msg 274 4"}, nullptr},
      {"rooms", [](CWebSocketHandler& h) { return h.SendBRRegister(1, {{"r1", "T"}}, 0); },
       {"msg 279 23 ['r1' 'T'] 0"}, nullptr},
      {"room id too long", [&](CWebSocketHandler& h) { return h.SendBRRegister(1, {{id16, "T"}}, 0); }, {},
       "SendBRMove event_len is zero or too long."},
      {"room count off", [](CWebSocketHandler& h) { return h.SendBRRegister(2, {{"r1", "T"}}, 0); }, {},
       "SendBRRegister count 2 does not match its 1 elements."},
      {"move", [](CWebSocketHandler& h) { return h.SendBRMove(1, {7}, 1, {"r1"}, "r2"); },
       {"msg 283 28 [7] ['r1'] 'r2'"}, nullptr},
      {"move to 15 bytes", [&](CWebSocketHandler& h) { return h.SendBRMove(1, {7}, 1, {"r1"}, id15); },
       {"msg 283 41 [7] ['r1'] '" + id15 + "'"}, nullptr},
      {"move to 16 bytes", [&](CWebSocketHandler& h) { return h.SendBRMove(1, {7}, 1, {"r1"}, id16); }, {},
       "[ERROR] SendBRMove destination event_len is zero or too long."},
      {"move from empty", [](CWebSocketHandler& h) { return h.SendBRMove(1, {7}, 1, {""}, "r2"); }, {},
       "[ERROR] SendBRMove source event_len is zero or too long."},
      {"move negative count", [](CWebSocketHandler& h) { return h.SendBRMove(-1, {}, 1, {"r1"}, "r2"); }, {},
       "SendBRMove count -1 does not match its 0 elements."},
      {"add host", [&](CWebSocketHandler& h) { return h.SendAddHost(three); }, {"msg 286 8 3"}, nullptr},
      {"remove host", [&](CWebSocketHandler& h) { return h.SendRemoveHost(three); }, {"msg 288 8 3"}, nullptr},
      {"stop sharing", [](CWebSocketHandler& h) { return h.SendStopDT(); }, {"msg 293 4"}, nullptr},
      {"rename", [](CWebSocketHandler& h) { return h.SendBRRename("r1", "T"); }, {"msg 296 15 'r1' 'T'"}, nullptr},
      {"rename 249", [&](CWebSocketHandler& h) { return h.SendBRRename("r1", title249.c_str()); },
       {"msg 296 263 'r1' '" + title249 + "'"}, nullptr},
      {"rename 250", [&](CWebSocketHandler& h) { return h.SendBRRename("r1", title250.c_str()); }, {}, nullptr},
      {"broadcast", [](CWebSocketHandler& h) { return h.SendBRBroadcastMsg("all"); }, {"msg 307 11 'all'"},
       nullptr},
      {"empty broadcast", [](CWebSocketHandler& h) { return h.SendBRBroadcastMsg(""); }, {}, nullptr},
      {"allow -1", [](CWebSocketHandler& h) { return h.SendWRAllow(-1); }, {}, nullptr},
      {"allow 0", [](CWebSocketHandler& h) { return h.SendWRAllow(0); }, {"msg 316 8 0"}, nullptr},
      {"back", [](CWebSocketHandler& h) { return h.SendWRBack(3); }, {"msg 317 8 3"}, nullptr},
      {"allow list", [](CWebSocketHandler& h) { return h.SendWRAllowList(2, {1, 2}); }, {"msg 320 16 [1,2]"},
       nullptr},
      {"roll call", [](CWebSocketHandler& h) { return h.SendStartRollCall(30, 1, {{"Name", Dovra_RollCall_Field_DisplayName}}); },
       {"msg 325 24 30 ['Name' 1]"}, nullptr},
      {"roll call type 4", [](CWebSocketHandler& h) { return h.SendStartRollCall(30, 1, {{"Name", static_cast<RollCall_Field_Type>(4)}}); },
       {}, "StartRollCall field type error."},
      {"roll call without name", [](CWebSocketHandler& h) { return h.SendStartRollCall(30, 1, {{"", Dovra_RollCall_Field_Email}}); },
       {}, "StartRollCall field name is zero."},
      {"stop roll call", [](CWebSocketHandler& h) { return h.SendStopRollCall(); }, {"msg 328 4"}, nullptr},
      {"duration -1", [](CWebSocketHandler& h) { return h.SendUpdateRCDur(-1); }, {}, nullptr},
      {"duration 0", [](CWebSocketHandler& h) { return h.SendUpdateRCDur(0); }, {"msg 330 8 0"}, nullptr},
      {"forward", [](CWebSocketHandler& h) { return h.SendForwardOption(1, {7}, 3, 1, {"v"}, 1, 0); },
       {"msg 291 33 [7] 3 ['v'] 1 0"}, nullptr},
      {"forward empty value", [](CWebSocketHandler& h) { return h.SendForwardOption(1, {7}, 3, 1, {""}, 1, 0); }, {},
       "[ERROR] SendForwardOption option value len is zero."},
      {"chat count 3", [](CWebSocketHandler& h) { return h.SendQueryChatMessageCount3(); }, {"msg 335 4"},
       "SendQueryChatMessageCount3"},
      {"chat query 3", [](CWebSocketHandler& h) { return h.SendQueryChatMessage3(1, 2, true); },
       {"msg 336 12 1 2"}, nullptr},
      {"chat 3 record", [&](CWebSocketHandler& h) { return h.SendChatMessage3(&record); },
       {"msg 303 38 1 1 0 9 'Ann' 8 'abc'"}, "Send ChatMessage3 Done."},
      {"chat 3 null record", [](CWebSocketHandler& h) { return h.SendChatMessage3(nullptr); }, {},
       "ChatMsgs3* invalid"},
      {"chat 3", [](CWebSocketHandler& h) { return h.SendChatMessage3("hey", 3, 9, 8, 0, true); },
       {"msg 303 35 1 0 1 9 '' 8 'hey'"}, nullptr},
      {"anonymous chat 3", [](CWebSocketHandler& h) { return h.SendAnonymousChatMessage3("hi", "Zed", 4); },
       {"msg 303 37 2 0 0 0 'Zed' 4 'hi'"}, "Send Anonymous ChatMessage3 Done."},
      {"file message 3", [](CWebSocketHandler& h) { return h.SendFileMessage3("f", 1, 9, 8, 1, false); },
       {"msg 303 33 3 1 0 9 '' 8 'f'"}, "Send FileMessage3 Done."},
      {"init upload", [](CWebSocketHandler& h) { return h.SendInitFileUpload("a.png", nullptr, 1, 2); },
       {"msg 370 25 'a.png' 1 2 ''"}, "thumb format length = 0."},
      {"init upload without name", [](CWebSocketHandler& h) { return h.SendInitFileUpload("", "png", 1, 2); }, {},
       "File Name length = 0."},
      {"complete upload", [](CWebSocketHandler& h) { return h.SendCompleteFileUpload(); }, {"msg 372 4"},
       "SendCompleteFileUpload Done."},
      {"local network", [](CWebSocketHandler& h) { return h.SendLocalNetworkTestResult(true); },
       {"msg 375 5 b1"}, "SendLocalNetworkTestResult succeeded."},
      {"leave", [](CWebSocketHandler& h) { return h.SendLeaveEvent(); }, {"msg 11 4"}, "Send Leave Event."},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(handler), !row.lines.empty());
    if (row.log) {
      EXPECT_GE(log_.Count(row.log), 1) << row.log;
    }
    expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    if (!row.lines.empty()) {
      // Each message is decoded before the next goes out, so a line that
      // went missing shows at its own row.
      ASSERT_TRUE(server->WaitForOutput(row.lines.back())) << server->Output(0);
    }
  }
  EXPECT_EQ(ServerMessages(server.get()), expected);
  EXPECT_TRUE(server->WaitForOutput("GET / HTTP/1.1"));
}

TEST_F(HandlerTest, EmptyPrejoinIsTheBareLayout) {
  auto server = StartFakeServer();
  ASSERT_TRUE(server);
  CWebSocketHandler handler(0);
  handler.SetWSMessageCallback(&Reports::Callback);
  ASSERT_TRUE(handler.SetJoinInformation(LocalUrl("ws", server->port(), "/sig").c_str(), nullptr, nullptr, "", "",
                                         nullptr, 0, 0, 0, 0, "", reinterpret_cast<const unsigned char*>(kIdentityKey.data()),
                                         reinterpret_cast<const unsigned char*>(kPreKey.data()), 0, nullptr));
  ASSERT_TRUE(handler.InitialWSConnection());
  ASSERT_TRUE(Reports::Get().WaitForType(WS_Connected));
  ASSERT_TRUE(handler.SendJoinEvent(true));
  const std::string line = "msg 347 148 50 '' '' '' '' 458752 '' '' '' 0 '' " + Keys() + " 0 ''";
  ASSERT_TRUE(server->WaitForOutput(line)) << server->Output(0);
  EXPECT_TRUE(server->WaitForOutput("GET /sig HTTP/1.1"));
}

TEST_F(HandlerTest, CalleeStatusReportsEachChangedIdAndOneUpdate) {
  CWebSocketHandler handler(0);
  handler.SetWSMessageCallback(&Reports::Callback);
  for (const int id : {5, 6, 7}) {
    UserInfo user{};
    user.user_id = id;
    user.state = id == 7 ? 2 : 1;
    handler.UserInfoList.push_back(user);
  }
  const int ids[] = {0, 5, 6, 7, 8};
  EXPECT_TRUE(handler.ChangeCalleeStatus(ids, 5));
  const std::vector<Report> expected = {{172, {4, 5}}, {172, {4, 6}}, {249, {}}};
  EXPECT_EQ(Reports::Get().List(), expected);
  EXPECT_EQ(handler.ModifiedUserIDs, (std::vector<int>{5, 6}));
  for (const UserInfo& user : handler.UserInfoList) EXPECT_EQ(user.state, 2) << user.user_id;
  Reports::Get().Clear();
  EXPECT_TRUE(handler.ChangeCalleeStatus(ids, 5));
  EXPECT_TRUE(Reports::Get().List().empty());
  EXPECT_FALSE(handler.ChangeCalleeStatus(ids, -1));
}

TEST_F(HandlerTest, DisplayNameChangeRenamesTheOwnRecordOnlyAfterASend) {
  auto server = StartFakeServer();
  ASSERT_TRUE(server);
  CWebSocketHandler handler(0);
  UserInfo me{};
  me.user_id = 0;  // MyClientID before any join answer
  snprintf(me.user_name, sizeof(me.user_name), "Ann");
  handler.UserInfoList.push_back(me);
  EXPECT_FALSE(handler.SendChangeDisplayName("Bob"));  // not connected
  EXPECT_STREQ(handler.UserInfoList.front().user_name, "Ann");
  EXPECT_GE(log_.Count("Send ChangeDisplayName failed."), 1);
  Connect(&handler, LocalUrl("ws", server->port()));
  ASSERT_TRUE(handler.SendChangeDisplayName("Bob"));
  EXPECT_STREQ(handler.UserInfoList.front().user_name, "Bob");
  EXPECT_EQ(handler.m_PreviousDisplayName, "Ann");
}

TEST_F(HandlerTest, JoinInformationChecks) {
  CWebSocketHandler handler(0);
  const std::string name750(750, 'n'), name751(751, 'n'), text499(499, 'x'), text500(500, 'x');
  const unsigned char* key = reinterpret_cast<const unsigned char*>(kIdentityKey.data());
  struct Case {
    const char* name;
    std::string url;
    const char* event_id;
    const char* user_name;
    const char* token;
    const char* user_info;
    bool ok;
    const char* log;
  } cases[] = {
      {"full", "wss://h:443/p", "ev", name750.c_str(), text499.c_str(), name750.c_str(), true, nullptr},
      {"null url", "", "ev", "n", "t", "u", false, nullptr},
      {"user name over 750", "ws://h:80", "ev", name751.c_str(), "t", "u", false,
       "SetJoinInformation, user name of 751 bytes is over 750."},
      {"user info over 750", "ws://h:80", "ev", "n", "t", name751.c_str(), false,
       "SetJoinInformation, user info of 751 bytes is over 750."},
      {"token over 499", "ws://h:80", "ev", "n", text500.c_str(), "u", false,
       "SetJoinInformation, join token of 500 bytes is over 499."},
      {"event id over 499", "ws://h:80", text500.c_str(), "n", "t", "u", false,
       "SetJoinInformation, event id of 500 bytes is over 499."},
      {"port 0", "ws://h:0/p", "ev", "n", "t", "u", false, "SetJoinInformation, server port 0 out of range."},
      // The URL reader refuses ports beyond 16 bits itself.
      {"port 65536", "ws://h:65536/p", "ev", "n", "t", "u", false, "SetJoinInformation, cannot parse the server URL."},
      {"port too long", "ws://h:4294967297/p", "ev", "n", "t", "u", false,
       "SetJoinInformation, cannot parse the server URL."},
      {"no scheme", "h:80/p", "ev", "n", "t", "u", false, "SetJoinInformation, cannot parse the server URL."},
      {"null event id", "ws://h:80", nullptr, "n", "t", "u", false, nullptr},
      {"null user name", "ws://h:80", "ev", nullptr, "t", "u", false, nullptr},
  };
  for (const Case& c : cases) {
    const int logged = c.log ? log_.Count(c.log) : 0;
    EXPECT_EQ(handler.SetJoinInformation(c.url.empty() ? nullptr : c.url.c_str(), c.token, "acc", c.event_id,
                                         c.user_name, nullptr, 0, 0, 0, 1, "{}", key, key, 0, c.user_info),
              c.ok)
        << c.name;
    if (c.log) {
      EXPECT_EQ(log_.Count(c.log), logged + 1) << c.name;
    }
  }
  struct Url {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* path;
  } urls[] = {{"wss://h:443/p", true, "h", 443, "/p"},
              {"ws://h:80", false, "h", 80, "/"},
              {"wss://h", true, "h", 443, "/"},
              {"ws://h/live", false, "h", 80, "/live"}};
  for (const Url& u : urls) {
    handler.CloseWSLink(true);
    ASSERT_TRUE(handler.SetJoinInformation(u.url, "t", "a", "ev", "n", nullptr, 0, 0, 0, 1, "", key, key, 0, nullptr))
        << u.url;
    EXPECT_EQ(handler.tls(), u.tls) << u.url;
    EXPECT_EQ(handler.host(), u.host) << u.url;
    EXPECT_EQ(handler.port(), u.port) << u.url;
    EXPECT_EQ(handler.path(), u.path) << u.url;
  }
  // Secrets stay out of the log.
  EXPECT_EQ(log_.All().find(text499), std::string::npos);
}

TEST_F(HandlerTest, ConnectionReports) {
  auto server = StartFakeServer("--close-on-type 274");
  ASSERT_TRUE(server);
  {
    // -1 once, then 55 carrying 99 when the server closes.
    CWebSocketHandler handler(0);
    Connect(&handler, LocalUrl("ws", server->port()));
    ASSERT_TRUE(handler.SendReadyInMeeting());
    ASSERT_TRUE(Reports::Get().WaitForType(M_C_CloseEvent));
    EXPECT_FALSE(handler.SendEchoMsg());
    handler.CloseWSLink(true);
    const std::vector<Report> expected = {{-1, {}}, {55, {99}}};
    EXPECT_EQ(Reports::Get().List(), expected);
  }
  Reports::Get().Clear();
  {
    // Nothing after CloseWSLink, not even when the server then ends.
    CWebSocketHandler handler(0);
    Connect(&handler, LocalUrl("ws", server->port()));
    const int closed_before = log_.Count("OnNetClosed");
    handler.CloseWSLink(true);
    ASSERT_TRUE(server->WaitForOutput("closed 2")) << server->Output(0);
    EXPECT_FALSE(handler.SendEchoMsg());
    EXPECT_FALSE(handler.SendLeaveEvent());
    EXPECT_EQ(Reports::Get().List(), (std::vector<Report>{{-1, {}}}));
    EXPECT_EQ(log_.Count("OnNetClosed"), closed_before);
  }
  Reports::Get().Clear();
  {
    // -2 once; a second failure without a reset is only logged.
    vx_testing::RefusingLoopbackPort refusing;
    CWebSocketHandler handler(0);
    handler.SetWSMessageCallback(&Reports::Callback);
    const int failures = log_.Count("cannot connect to the server");
    ASSERT_TRUE(SetFullJoin(&handler, LocalUrl("ws", refusing.port())));
    ASSERT_TRUE(handler.InitialWSConnection());
    ASSERT_TRUE(log_.WaitForCount("cannot connect to the server", failures + 1));
    ASSERT_TRUE(handler.InitialWSConnection());
    ASSERT_TRUE(log_.WaitForCount("cannot connect to the server", failures + 2));
    ASSERT_TRUE(Reports::Get().WaitForCount(1));
    EXPECT_EQ(Reports::Get().List(), (std::vector<Report>{{-2, {}}}));
    EXPECT_FALSE(handler.SendLeaveEvent());
    handler.CloseWSLink(true);
    ASSERT_TRUE(SetFullJoin(&handler, LocalUrl("ws", refusing.port())));
    ASSERT_TRUE(handler.InitialWSConnection());
    ASSERT_TRUE(log_.WaitForCount("cannot connect to the server", failures + 3));
    ASSERT_TRUE(Reports::Get().WaitForCount(2));
    EXPECT_EQ(Reports::Get().List(), (std::vector<Report>{{-2, {}}, {-2, {}}}));
  }
}

TEST_F(HandlerTest, DestroyingTheHandlerDuringAConnectReturnsAtOnce) {
  zorvik_net_test::FullListener full;
  const std::string url = "ws://127.0.0.1:" + std::to_string(full.port());
  // The same connect left alone ends at the connect time-out.
  CWebSocketHandler reference(0);
  ASSERT_TRUE(SetFullJoin(&reference, url));
  ASSERT_TRUE(reference.InitialWSConnection());
  auto* handler = new CWebSocketHandler(0);
  handler->SetWSMessageCallback(&Reports::Callback);
  ASSERT_TRUE(SetFullJoin(handler, url));
  ASSERT_TRUE(handler->InitialWSConnection());
  const auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  delete handler;
  const auto ms = since();
  // The reference's own failure: the one line more than the destruction left.
  ASSERT_TRUE(log_.WaitForCount("cannot connect to the server", log_.Count("cannot connect to the server") + 1, 60000))
      << log_.All();
  const auto bound_ms = since();
  printf("handler destroyed during a connect in %lld ms, the connect time-out %lld ms\n", static_cast<long long>(ms),
         static_cast<long long>(bound_ms));
  // Well before the connect time-out it must not wait for, whatever the load.
  EXPECT_LT(ms, bound_ms - 1000);
}

TEST_F(HandlerTest, ServerMessagesGetTheirAutomaticAnswers) {
  // The 249 of 20 bytes names uid 0 and is refused.
  auto server = StartFakeServer(
      "--send '119 i:1 i:2' --send '162 i:0' --send '172 i:1' --send '172 i:5 i:9' --send '172 i:3 i:9' "
      "--send '133 i:3' --send '207 i:0' --send '249 i:1 i:0 i:0 i:0'");
  ASSERT_TRUE(server);
  CWebSocketHandler handler(0);
  Connect(&handler, LocalUrl("ws", server->port()));
  ASSERT_TRUE(server->WaitForOutput("msg 208 12 1 1")) << server->Output(0);
  EXPECT_EQ(ServerMessages(server.get()),
            (std::vector<std::string>{"msg 120 12 1 2", "msg 163 8 1", "msg 174 12 1 0", "msg 174 12 5 0",
                                      "msg 174 12 3 9", "msg 208 12 2 0", "msg 208 12 1 1"}));
  EXPECT_EQ(log_.Count(" 000000f9000000010000000000000000"), 1);
  EXPECT_EQ(log_.Count(" 00000000"), 1);
}

}  // namespace
}  // namespace handler_test

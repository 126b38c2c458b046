// The controller's handling of signalling and engine reports, driven the way
// the signalling client and the engine adapter report them.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "dovra/session/tests/log_lines.h"
#include "vx_utility/logging.h"

namespace {

using dovra_test::Lines;

struct Raised {
  int id;
  int code;
  unsigned number1;
  unsigned number2;
};

class SignalEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbgSetLogSink(&lines_);
    session_.SetDovraNetworkCallback(&SignalEventsTest::Callback, this);
  }
  void TearDown() override {
    session_.SetDovraNetworkCallback(nullptr, nullptr);
    DbgSetLogSink(nullptr);
  }
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned n1, unsigned n2, void*) {
    auto* self = static_cast<SignalEventsTest*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->raised_.push_back({id, code, n1, n2});
  }
  std::vector<Raised> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Raised> out;
    out.swap(raised_);
    return out;
  }
  void Text(int type, const std::string& text) {
    std::string copy = text;
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), &copy, copy.size(), nullptr, 0, nullptr, 0);
  }
  void Values(int type, int value1, int value2 = 0) {
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), &value1, 4, &value2, 4, nullptr, 0);
  }
  void Error(int code, void* data = nullptr, void* data2 = nullptr) {
    RTCErrorRecord record{code, data, data2};
    session_.OnReceiveRTCMessage(RTCError, &record, 1);
  }
  void Event(int id, void* data = nullptr, void* data2 = nullptr) {
    RTCEventRecord record{id, data, data2};
    session_.OnReceiveRTCMessage(RTCEvent, &record, 1);
  }
  int Get(Dovra_Video_Effect what) {
    int value = -1;
    session_.GetVideoParam(what, &value);
    return value;
  }

  Lines lines_;
  DovraNetwork session_;
  std::mutex mutex_;
  std::vector<Raised> raised_;
};

TEST_F(SignalEventsTest, HostileServerTextsApplyGoodKeysAndSkipTheRest) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string deep_object = "{\"userCap\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
  const struct {
    const char* label;
    int type;
    std::string text;
    int skipped;  // lines naming a skipped key
  } cases[] = {
      {"array", 193, "[1,2,3]", 0},
      {"not json", 193, "{userCap:", 0},
      {"deep nesting", 193, deep, 0},
      {"deep value", 193, deep_object, 0},
      {"string for int", 193, "{\"userCap\":\"7\",\"timeLimit\":true}", 2},
      {"out of range", 193, "{\"userCap\":3000000000,\"timeLimit\":1e300}", 2},
      {"fraction", 193, "{\"userCap\":2.5}", 1},
      {"config wrong kinds", 187,
       "{\"query_sip_path\":5,\"set_lookback_AEC\":\"yes\",\"set_max_download_count\":[3],\"set_AEC_enable\":{}}", 4},
      {"config nulls", 187, "{\"query_sip_path\":null,\"set_max_download_count\":null}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int before = lines_.Count("skipped.");
    Text(c.type, c.text);
    EXPECT_EQ(c.skipped, lines_.Count("skipped.") - before);
    EXPECT_EQ(0, Get(Dovra_GetParticipantLimit));
    EXPECT_EQ(0, Get(Dovra_GetEventTimeLimit));
  }
  EXPECT_TRUE(Take().empty());

  // Good keys beside bad ones still apply.
  Text(193, "{\"userCap\":\"x\",\"timeLimit\":3600,\"hasWaitingRoom\":true}");
  EXPECT_EQ(0, Get(Dovra_GetParticipantLimit));
  EXPECT_EQ(3600, Get(Dovra_GetEventTimeLimit));
  EXPECT_EQ(1, lines_.Count("Has Waiting Room = 1."));
  Text(193, "{\"userCap\":25,\"hasWaitingRoom\":false}");
  EXPECT_EQ(25, Get(Dovra_GetParticipantLimit));
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_WRHasWaitingRoom, raised[0].id);
  EXPECT_EQ(1u, raised[0].number1);
  EXPECT_EQ(0u, raised[1].number1);

  // A negative download count is refused, a good one queues the update.
  Text(187, "{\"set_max_download_count\":-1}");
  EXPECT_EQ(1, lines_.Count("\"set_max_download_count\" -1 refused."));
}

TEST_F(SignalEventsTest, ForwardedMessagesCarryTheirNumbers) {
  const struct {
    int type;
    int value1;
    int value2;
    int id;
    unsigned number1;
    unsigned number2;
  } cases[] = {
      {91, 3, 600, Dovra_EventTime, 3, 600},          {153, 4, 9, Dovra_ChatLikeCountUpdate, 4, 9},
      {157, 1, 9, Dovra_PanelistHostStatus, 1, 0},     {160, 1, 2, Dovra_YourRecordStatusChanged, 1, 2},
      {251, 8, 9, Dovra_EventHostPicking, 8, 0},       {278, 8, 9, Dovra_MeetingHost, 0, 0},
      {287, 1, 2, Dovra_AddHostAck, 2, 1},             {289, 1, 2, Dovra_RemoveHostAck, 2, 1},
      {299, 5, 6, Dovra_AddHostNotify, 5, 6},          {318, 5, 6, Dovra_WRBackNotify, 5, 6},
      {319, 5, 6, Dovra_WRBackAck, 5, 6},              {333, 5, 6, Dovra_StopRollCallAck, 5, 0},
      {128, 2, 0, Dovra_APPVersionTooOld, 2, 0},       {164, 42, 0, Dovra_PanelistHostID, 42, 0},
      {26, 17, 0, Dovra_QueryChatCountAck, 17, 0},     {374, 0, 0, Dovra_LocalNetworkTestRequest, 0, 0},
      {70, 1, 0, Dovra_SetMuteResult, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Values(c.type, c.value1, c.value2);
    const std::vector<Raised> raised = Take();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(c.id, raised[0].id);
    EXPECT_EQ(c.number1, raised[0].number1);
    EXPECT_EQ(c.number2, raised[0].number2);
  }
  EXPECT_EQ(600, Get(Dovra_GetEventTimeLimit));
  // Texts: nothing for an empty one.
  Text(165, "");
  EXPECT_TRUE(Take().empty());
  Text(165, "https://logs.example/x");
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_LogUploadURL, raised[0].id);
  EXPECT_EQ(22u, raised[0].number1);
  // Ignored types raise nothing.
  for (int type : {35, 48, 119, 135, 144, 152, 50, 112, 159}) Values(type, 1, 1);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(1, lines_.Count("M_C_DuplicateJoined."));
  EXPECT_EQ(1, lines_.Count("Dovra M_C_ConfigRecordingAck result = 1."));
  // Version too old (1) switches the notifications off.
  Values(128, 1);
  Values(91, 1, 1);
  raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_APPVersionTooOld, raised[0].id);
}

TEST_F(SignalEventsTest, MediaUpdateRefusedFiveTimesIsReported) {
  for (int i = 0; i < 4; ++i) Values(69, 0);
  EXPECT_TRUE(Take().empty());
  Values(69, 0);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_DeviceSwitchResult, raised[0].id);
  EXPECT_EQ(Dovra_UploadMediaNotUpdated, raised[0].code);
  // Accepted: mute result and device switch, and the count starts again.
  Values(69, 1);
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_SetMuteResult, raised[0].id);
  EXPECT_EQ(Dovra_DeviceSwitchResult, raised[1].id);
  EXPECT_EQ(1u, raised[1].number1);
  for (int i = 0; i < 4; ++i) Values(69, 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(SignalEventsTest, ConfirmationResults) {
  const struct {
    int result;
    int status;
    int code;
  } refusals[] = {
      {3, NStatus_ReachParticipantLimit, Dovra_ErrNone},
      {4, NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered},
      {5, NStatus_ErrorStops, Dovra_Call_AnotherDeviceReject},
      {6, NStatus_ErrorStops, Dovra_Call_AnotherDeviceBusy},
      {9, NStatus_ErrorStops, Dovra_Call_ConfirmJoin_Fail},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.result);
    // A session of its own: a terminal status switches notifications off.
    DovraNetwork session;
    session.SetDovraNetworkCallback(&SignalEventsTest::Callback, this);
    int values[2] = {r.result, 1};
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(198), &values[0], 4, nullptr, 0, nullptr, 0);
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(91), &values[1], 4, &values[1], 4, nullptr, 0);
    const std::vector<Raised> raised = Take();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(Dovra_StatusChange, raised[0].id);
    int status = -1, code = -1;
    session.GetVideoParam(Dovra_GetMeetingStatus, &status);
    session.GetVideoParam(Dovra_GetErrorCodeWithStatus, &code);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.code, code);
    session.SetDovraNetworkCallback(nullptr, nullptr);
  }
}

TEST_F(SignalEventsTest, ConfirmationAccepted) {
  Values(198, 1);
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(4u, raised.size());
  EXPECT_EQ(Dovra_ConfirmJoinSucceed, raised[0].id);
  EXPECT_EQ(Dovra_IsLaserPointerEnabled, raised[1].id);
  EXPECT_EQ(Dovra_IsWhiteBoardEnabled, raised[2].id);
  EXPECT_EQ(Dovra_AnnotationUndoEnabled, raised[3].id);
}

TEST_F(SignalEventsTest, RelayFailuresRebuildThenLeave) {
  for (int i = 1; i <= 5; ++i) Error(-20);
  EXPECT_EQ(5, lines_.Count("VXRTC msg = 1, error code = -20."));
  EXPECT_EQ(0, lines_.Count("Cannot connect to S("));
  EXPECT_TRUE(Take().empty());
  Error(-20);
  EXPECT_EQ(1, lines_.Count("Cannot connect to S(6)."));
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(NStatus_MServerDisconnect, Get(Dovra_GetMeetingStatus));
  // Blocking downloads do not count, but leave again at six.
  Error(-24);
  EXPECT_EQ(2, lines_.Count("Cannot connect to S(6)."));
  // A relay connection resets the count.
  Event(17);
  Error(-24);
  EXPECT_EQ(2, lines_.Count("Cannot connect to S("));
  EXPECT_EQ(2, lines_.Count("VXRTC msg = 1, error code = -24."));
}

// Low bandwidth counts only in a meeting: an accepted join answer first.
TEST_F(SignalEventsTest, LowBandwidthInAMeetingRebuildsAfterFourSevereReports) {
  double bitrate = 4.0, mild = 0.69, severe = 0.96, fast = 5.0;
  Error(-21, &bitrate, &severe);  // not in a meeting: only mapped
  EXPECT_TRUE(Take().empty());
  int result = 1, client = 77;
  SServerInfo none;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(346), &result, 4, &client, 4, &none, 1);
  EXPECT_EQ(1, lines_.Count("Join result = 1, client ID = 77."));
  Take();

  Error(-21, &bitrate, &mild);
  EXPECT_TRUE(Take().empty());
  for (int i = 0; i < 3; ++i) Error(-21, &bitrate, &severe);
  Error(-21, &fast, &severe);  // reported, but restarts the count
  for (int i = 0; i < 3; ++i) Error(-21, &bitrate, &severe);
  EXPECT_EQ(0, lines_.Count("VXRTC msg = 1, error code = -21."));
  std::vector<Raised> raised = Take();
  ASSERT_EQ(7u, raised.size());
  EXPECT_EQ(96u, raised[0].number2);
  Error(-21, &bitrate, &severe);
  EXPECT_EQ(1, lines_.Count("VXRTC msg = 1, error code = -21."));
}

TEST_F(SignalEventsTest, EngineErrorsAndEvents) {
  double ratio = 0.5;
  uint8_t indicator = 1;
  Error(-22, &ratio, &indicator);
  double low = 0.49;
  Error(-22, &low, nullptr);
  int count = 3;
  Error(-5, &count);
  Error(-7);
  int a = 4, b = 9;
  Event(24, &a, &b);
  Event(25, &a, &b);
  Event(32, &a, &b);
  uint8_t on = 1;
  Event(20, &on);
  int one = 1, zero = 0;
  Event(21, &one);
  Event(21, &zero);
  Event(1, nullptr, &count);  // no request pending: nothing
  Event(99);
  const std::vector<Raised> raised = Take();
  const Raised expected[] = {
      {Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, static_cast<unsigned>(-22), 50},
      {Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, static_cast<unsigned>(-5), 0},
      {Dovra_Dx9CapsTypeResult, 0, 4, 9},
      {Dovra_PinVideoResult, 0, 4, 9},
      {Dovra_EncTypeResult, 0, 4, 9},
      {Dovra_IsLowResWebcamEnabled, 0, 1, 0},
      {Dovra_DowngradeVideoQualityNotify, 0, 0, 0},
  };
  ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), raised.size());
  for (size_t i = 0; i < raised.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].id, raised[i].id);
    EXPECT_EQ(expected[i].code, raised[i].code);
    EXPECT_EQ(expected[i].number1, raised[i].number1);
    EXPECT_EQ(expected[i].number2, raised[i].number2);
  }
  EXPECT_EQ(1, lines_.Count("AudioDump."));
  EXPECT_EQ(1, lines_.Count("EventNotify, event code = 99."));
  EXPECT_EQ(1, lines_.Count("Got error code from VXRTC = -5."));
}

TEST_F(SignalEventsTest, AudioCapturerEvents) {
  uint8_t yes = 1;
  int delay = -32768;
  const char* mic = "USB mic";
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, nullptr, 0);
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, &yes, 2);
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, &delay, 3);  // no newcomer: nothing
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, &yes, 5);
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, const_cast<char*>(mic), 7);
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, nullptr, 7);
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, nullptr, 8);
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(5u, raised.size());
  EXPECT_EQ(Dovra_AudioCaptureEvent, raised[0].id);
  EXPECT_EQ(1u, raised[0].number1);
  EXPECT_EQ(Dovra_HeadPhoneDetectNotify, raised[1].id);
  EXPECT_EQ(Dovra_IsSystemSpeakerMuted, raised[2].id);
  EXPECT_EQ(1u, raised[2].number1);
  EXPECT_EQ(Dovra_DefaultMicDeviceChange, raised[3].id);
  EXPECT_EQ(7u, raised[3].number1);
  EXPECT_EQ(0u, raised[4].number1);
  EXPECT_EQ(1, lines_.Count("Audio delay: -32768."));
  EXPECT_EQ(1, lines_.Count("Dovra_DefaultMicDeviceChange. New default mic is USB mic"));
}

}  // namespace

namespace {

// The server's test requests reach the diagnostics object; a GetUserInfo2
// text without the server-test mark goes to the caller with the join
// information appended.
TEST_F(SignalEventsTest, NetworkTestRequestsReachTheDiagnostics) {
  int kind = 1;
  char text[] = "{\"option\":[1]}";
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(178), &kind, 0, text, sizeof(text) - 1, nullptr, 0);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_NetSpeedTestNotify, raised[0].id);
  EXPECT_GT(raised[0].number1, sizeof(text) - 1);
  kind = 2;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(178), &kind, 0, text, sizeof(text) - 1, nullptr, 0);
  EXPECT_TRUE(Take().empty());
  // With the mark the server test starts; without a lookup service it finds
  // no address.
  kind = 1;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(178), &kind, 1, text, sizeof(text) - 1, nullptr, 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(1, lines_.Count("Server test get IP failed."));
  std::vector<std::vector<std::string>> servers{{}};
  unsigned char flags = 4;  // bit 3 clear: no run
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(350), &servers, 0, &flags, 0, nullptr, 0);
  EXPECT_EQ(0, lines_.Count("No input ip."));
  flags = 8 | 4;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(350), &servers, 0, &flags, 0, nullptr, 0);
  EXPECT_EQ(1, lines_.Count("No input ip."));
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(351), &servers, 0, nullptr, 0, nullptr, 0);
  EXPECT_EQ(2, lines_.Count("No input ip."));
}

}  // namespace

// What each engine callback becomes on its way to the session controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovra/session/rtc_handler.h"

namespace {

struct Seen {
  RTCMessageType type;
  unsigned long length;
  std::string summary;
};

std::vector<Seen> g_seen;

void Record(RTCMessageType type, void* payload, unsigned long length) {
  std::string summary;
  switch (type) {
    case RTCMediaAttributeChanged: {
      const auto* a = static_cast<RTCMediaAttributes*>(payload);
      summary = a->stream_text[0] + "/" + a->stream_text[1] + "/" + a->stream_text[2] + " w" +
                std::to_string(a->webcam.active) + ":" + std::to_string(a->webcam.value) + " d" +
                std::to_string(a->desktop.active) + ":" + std::to_string(a->desktop.value) + " m" +
                std::to_string(a->microphone.active) + ":" + std::to_string(a->microphone.value);
      break;
    }
    case RTCVideoRelayMapChange:
      for (const auto& entry : *static_cast<RTCRelayMap*>(payload))
        summary += std::to_string(entry.first) + ":" + std::to_string(entry.second) + " ";
      break;
    case RTCVoiceActivity:
      for (const auto& entry : *static_cast<RTCVoiceActivityList*>(payload))
        summary += std::to_string(entry.first) + (entry.second ? "+" : "-") + " ";
      break;
    case RTCAudioCapturerEvent:
      summary = payload ? std::to_string(*static_cast<int*>(payload)) : "null";
      break;
    case RTCUserMsg: {
      const auto* record = static_cast<RTCEventRecord*>(payload);
      summary = std::string(static_cast<const char*>(record->data), *static_cast<uint32_t*>(record->data2));
      break;
    }
    case RTCCurrentQosQuality:
      summary = std::to_string(static_cast<vxrtc::QosQuality*>(payload)->microphone_bitrate_kbps);
      break;
    case RTCVideoCaptureNotify: {
      const auto* record = static_cast<RTCCaptureRecord*>(payload);
      summary = std::to_string(record->notify) + " " + record->device;
      break;
    }
    default:
      summary = payload ? "payload" : "null";
      break;
  }
  g_seen.push_back({type, length, summary});
}

class RtcObserverTest : public ::testing::Test {
 protected:
  RtcObserverTest() : handler_("/nonexistent"), observer_(&handler_) {
    g_seen.clear();
    handler_.SetRTCOfferCallback(Record);
  }
  ~RtcObserverTest() override { handler_.SetRTCOfferCallback(nullptr); }

  CRTCHandler handler_;
  PeerConnectionConductorObserverImp observer_;
};

TEST_F(RtcObserverTest, MediaReportsKeepSlotsTheyDoNotName) {
  const vxrtc::DeviceStatus first[] = {{1, true, 11}, {2, true, 22}, {3, false, 33}};
  observer_.OnMediaAttributeChanged("u", "p", "x", first, 3);
  // Row 1 of kind 5 is the webcam slot, row 2 of kind 5 the desktop slot;
  // kind 6 is a microphone.
  const vxrtc::DeviceStatus second[] = {{6, false, 66}, {5, true, 55}, {5, true, 57}};
  observer_.OnMediaAttributeChanged("u2", nullptr, "", second, 3);
  const vxrtc::DeviceStatus third[] = {{9, true, 99}};
  observer_.OnMediaAttributeChanged("u3", "p3", "x3", third, 1);
  ASSERT_EQ(3u, g_seen.size());
  EXPECT_EQ("u/p/x w1:22 d0:33 m1:11", g_seen[0].summary);
  EXPECT_EQ("u2// w1:55 d1:57 m0:66", g_seen[1].summary);
  EXPECT_EQ("u3/p3/x3 w1:55 d1:57 m0:66", g_seen[2].summary);
  EXPECT_EQ(1u, g_seen[2].length);
}

TEST_F(RtcObserverTest, CallbacksBecomeNumberedMessages) {
  const uint32_t users[] = {7, 8};
  const uint32_t unused[] = {0, 0};
  const vxrtc::media_type desktop_first[] = {static_cast<vxrtc::media_type>(3), static_cast<vxrtc::media_type>(2)};
  const vxrtc::media_type webcam_first[] = {static_cast<vxrtc::media_type>(2), static_cast<vxrtc::media_type>(3)};
  observer_.OnVideoRelayMapChange(users, unused, desktop_first, 2);
  observer_.OnVideoRelayMapChange(users, unused, webcam_first, 2);
  const uint8_t active[] = {1, 0};
  observer_.OnVoiceActivity(users, active, 2);
  const uint8_t bytes[] = {'h', 'i', '!'};
  observer_.OnUserMsg(42, bytes, 2);
  vxrtc::QosQuality quality{};
  quality.microphone_bitrate_kbps = 32;
  observer_.OnCurrentQosQuality(quality);
  observer_.OnVideoCaptureNotify(static_cast<vxrtc::PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY>(4), "cam", nullptr);
  observer_.OnUpdateParticipantSuccess();
  observer_.OnRelayServerConnected();

  const std::vector<Seen> expected = {
      {RTCVideoRelayMapChange, 1, "7:3 8:2 "},  {RTCVideoRelayMapChange, 0, "7:2 8:3 "},
      {RTCVoiceActivity, 2, "7+ 8- "},          {RTCUserMsg, 42, "hi"},
      {RTCCurrentQosQuality, 1, "32"},          {RTCVideoCaptureNotify, 0, "4 cam"},
      {RTCUpdateParticipantSuccess, 0, "null"}, {RTCRelayServerConnected, 0, "null"},
  };
  ASSERT_EQ(expected.size(), g_seen.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].type, g_seen[i].type) << i;
    EXPECT_EQ(expected[i].length, g_seen[i].length) << i;
    EXPECT_EQ(expected[i].summary, g_seen[i].summary) << i;
  }
}

TEST_F(RtcObserverTest, AudioCapturerEventsByTable) {
  int value = 5;
  for (int id = 0; id <= 8; ++id)
    observer_.OnAudioCapturerEvent(static_cast<vxrtc::AudioCapturerEventId>(id), &value, &value);
  // 1 and anything above 7 are dropped; 0, 4 and 6 carry no payload.
  const std::vector<std::pair<unsigned long, std::string>> expected = {{0, "null"}, {2, "5"},    {3, "5"}, {4, "null"},
                                                                       {5, "5"},    {6, "null"}, {7, "5"}};
  ASSERT_EQ(expected.size(), g_seen.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(RTCAudioCapturerEvent, g_seen[i].type);
    EXPECT_EQ(expected[i].first, g_seen[i].length);
    EXPECT_EQ(expected[i].second, g_seen[i].summary);
  }
}

TEST_F(RtcObserverTest, WithoutCallbackNothingIsDeliveredAndNoEngineMeansFalse) {
  handler_.SetRTCOfferCallback(nullptr);
  observer_.OnRelayServerConnected();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_FALSE(handler_.load_status());
  EXPECT_EQ(0u, handler_.dll_load_status().find("Error! libVXRTC.so load failed. : "));
  EXPECT_FALSE(handler_.InitPeerConnection(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(handler_.SetMyClientID(3));
  EXPECT_FALSE(handler_.SetLoggerSinkInterface(nullptr));
  char name[] = "mic";
  EXPECT_FALSE(handler_.ChangeDeviceState(false, name, false, name, nullptr, true, name, false));
}

}  // namespace

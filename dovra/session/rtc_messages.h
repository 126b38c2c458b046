// Messages of the media-engine adapter to the session controller. Each
// payload is valid only while the message callback runs.
#ifndef DOVRA_SESSION_RTC_MESSAGES_H_
#define DOVRA_SESSION_RTC_MESSAGES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum RTCMessageType : int {
  RTCError = 1,
  RTCMediaAttributeChanged = 3,
  RTCVideoRelayMapChange = 4,
  RTCUpdateParticipantSuccess = 5,
  RTCVoiceActivity = 6,
  RTCVideoCaptureNotify = 7,
  RTCRelayServerConnected = 8,
  RTCAudioCapturerEvent = 9,
  RTCEvent = 10,
  RTCNetworkQualityLevelChanged = 11,
  RTCUserMsg = 12,
  RTCCurrentQosQuality = 13,
};

typedef void (*RTCMessageCallback)(RTCMessageType type, void* payload, unsigned long length);

struct RTCStreamSlot {
  uint8_t active = 0;
  uint32_t value = 0;
};

// RTCMediaAttributeChanged.
struct RTCMediaAttributes {
  std::string stream_text[3];
  RTCStreamSlot webcam;
  RTCStreamSlot desktop;
  RTCStreamSlot microphone;
};

// RTCError.
struct RTCErrorRecord {
  int code;
  void* data;
  void* data2;
};

// RTCEvent and RTCUserMsg.
struct RTCEventRecord {
  int id;
  void* data;
  void* data2;
};

// RTCVideoCaptureNotify.
struct RTCCaptureRecord {
  int notify;
  std::string device;
  void* data;
};

// RTCNetworkQualityLevelChanged.
struct RTCQualityRecord {
  int level_one;
  int level_two;
  uint32_t value_one;
  uint32_t value_two;
  uint32_t value_three;
};

// RTCVideoRelayMapChange: (user id, media type); RTCVoiceActivity: (user id, active).
typedef std::vector<std::pair<uint32_t, uint32_t>> RTCRelayMap;
typedef std::vector<std::pair<uint32_t, bool>> RTCVoiceActivityList;

#endif  // DOVRA_SESSION_RTC_MESSAGES_H_

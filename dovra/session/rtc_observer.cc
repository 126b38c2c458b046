// The engine's observer: each callback builds its payload on the calling
// thread's stack and hands it to the adapter's message callback.
#include <mutex>

#include "dovra/session/rtc_handler.h"

namespace {

// Building a std::string from a null pointer is undefined, so null text becomes empty before it is
// stored in a payload.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

bool PeerConnectionConductorObserverImp::OnError(vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void* data,
                                                 void* data2) {
  // The record lives on this stack frame and the two pointers are passed through uncopied, so a
  // receiver that needs them later must copy during the callback.
  RTCErrorRecord record{code, data, data2};
  m_handler->Deliver(RTCError, &record, 1);
  return true;
}

bool PeerConnectionConductorObserverImp::OnEvent(vxrtc::PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void* data,
                                                 void* data2) {
  RTCEventRecord record{id, data, data2};
  m_handler->Deliver(RTCEvent, &record, 1);
  return true;
}

bool PeerConnectionConductorObserverImp::OnMediaAttributeChanged(const char* text_one, const char* text_two,
                                                                 const char* text_three,
                                                                 const vxrtc::DeviceStatus* rows, uint32_t count) {
  RTCMediaAttributes attributes;
  attributes.stream_text[0] = OrEmpty(text_one);
  attributes.stream_text[1] = OrEmpty(text_two);
  attributes.stream_text[2] = OrEmpty(text_three);
  {
    // Covers both the merge and the copy, so a report from another thread cannot mix its slots
    // into this one. It is released before Deliver, so the message callback never runs under it.
    std::lock_guard<std::mutex> lock(m_slotsMutex);
    // With null rows or a count of 0 the loop does nothing, and the message still goes out with
    // the remembered slots.
    for (uint32_t i = 0; rows && i < count; ++i) {
      const RTCStreamSlot slot{static_cast<uint8_t>(rows[i].is_enable ? 1 : 0), rows[i].ssrc};
      // Type 5 is shared by both webinar sources, so the row index decides: 1 is the webcam, 2 the
      // desktop, the order ChangeDeviceState uses. Rows of types 1, 5, 5 fill microphone, webcam
      // and desktop; a type 5 in row 0 matches nothing and is skipped.
      const int kind = rows[i].device_type;
      if (kind == 1 || kind == 6) {
        m_microphone = slot;
      } else if (kind == 2 || (kind == 5 && i == 1)) {
        m_webcam = slot;
      } else if (kind == 3 || (kind == 5 && i == 2)) {
        m_desktop = slot;
      }
    }
    attributes.webcam = m_webcam;
    attributes.desktop = m_desktop;
    attributes.microphone = m_microphone;
  }
  m_handler->Deliver(RTCMediaAttributeChanged, &attributes, 1);
  return true;
}

bool PeerConnectionConductorObserverImp::OnUpdateParticipantSuccess() {
  m_handler->Deliver(RTCUpdateParticipantSuccess, nullptr, 0);
  return true;
}

bool PeerConnectionConductorObserverImp::OnVideoRelayMapChange(const uint32_t* user_ids, const uint32_t*,
                                                               const vxrtc::media_type* types, uint32_t count) {
  RTCRelayMap map;
  // If either array is null the map stays empty, but the message is still delivered.
  if (user_ids && types) {
    map.reserve(count);
    for (uint32_t i = 0; i < count; ++i) map.emplace_back(user_ids[i], static_cast<uint32_t>(types[i]));
  }
  // The length argument is a flag here, not a count: types 3, 2 give 1, types 2, 3 give 0. The
  // empty check must come first, because front() on an empty vector is undefined.
  const unsigned long desktop_first = !map.empty() && map.front().second == 3 ? 1 : 0;
  m_handler->Deliver(RTCVideoRelayMapChange, &map, desktop_first);
  return true;
}

bool PeerConnectionConductorObserverImp::OnVoiceActivity(const uint32_t* user_ids, const uint8_t* active,
                                                         uint32_t count) {
  RTCVoiceActivityList list;
  if (user_ids && active) {
    list.reserve(count);
    // Any nonzero byte counts as active, so 2 becomes true just like 1.
    for (uint32_t i = 0; i < count; ++i) list.emplace_back(user_ids[i], active[i] != 0);
  }
  m_handler->Deliver(RTCVoiceActivity, &list, list.size());
  return true;
}

bool PeerConnectionConductorObserverImp::OnVideoCaptureNotify(vxrtc::PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY notify,
                                                              const char* device, void* data) {
  // The device name is copied into the record, while data stays the engine's pointer. The length
  // is 0 although a payload is present, so receivers cannot use it to test for one.
  RTCCaptureRecord record{notify, OrEmpty(device), data};
  m_handler->Deliver(RTCVideoCaptureNotify, &record, 0);
  return true;
}

bool PeerConnectionConductorObserverImp::OnAudioCapturerEvent(vxrtc::AudioCapturerEventId id, void* p, void*) {
  // The event id travels as the length. Ids 0, 4 and 6 go out without a payload, 2, 3, 5 and 7
  // pass the engine's first pointer on, and others, such as 1, are dropped while still returning
  // true.
  switch (static_cast<int>(id)) {
    case 0:
    case 4:
    case 6:
      m_handler->Deliver(RTCAudioCapturerEvent, nullptr, static_cast<unsigned long>(id));
      break;
    case 2:
    case 3:
    case 5:
    case 7:
      m_handler->Deliver(RTCAudioCapturerEvent, p, static_cast<unsigned long>(id));
      break;
    default:
      break;
  }
  return true;
}

bool PeerConnectionConductorObserverImp::OnRelayServerConnected() {
  m_handler->Deliver(RTCRelayServerConnected, nullptr, 0);
  return true;
}

bool PeerConnectionConductorObserverImp::OnNetworkQualityLevelChanged(vxrtc::NETWORK_QUALITY_LEVEL level_one,
                                                                      vxrtc::NETWORK_QUALITY_LEVEL level_two,
                                                                      uint32_t value_one, uint32_t value_two,
                                                                      uint32_t value_three) {
  RTCQualityRecord record{level_one, level_two, value_one, value_two, value_three};
  m_handler->Deliver(RTCNetworkQualityLevelChanged, &record, 1);
  return true;
}

bool PeerConnectionConductorObserverImp::OnUserMsg(uint32_t user_id, const uint8_t* data, uint32_t length) {
  uint32_t size = length;
  // The record's id is always 0; the sender travels as the length, and data2 points to the byte
  // count on this stack. Five bytes from user 42 arrive with length 42 and data2 pointing to 5.
  RTCEventRecord record{0, const_cast<uint8_t*>(data), &size};
  m_handler->Deliver(RTCUserMsg, &record, user_id);
  return true;
}

bool PeerConnectionConductorObserverImp::OnCurrentQosQuality(vxrtc::QosQuality quality) {
  // The payload is the address of the by-value parameter, valid only until this call returns.
  m_handler->Deliver(RTCCurrentQosQuality, &quality, 1);
  return true;
}

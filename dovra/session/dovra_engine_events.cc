// What the session does with each report of the media engine: the join goes
// out once the engine has its streams, relay connections and failures move
// the status or rebuild the connection, and the rest reaches the caller.
#include <cstring>
#include <memory>
#include <new>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

// The least gap, in microseconds, between two joins. The test is strict: 100999 elapsed is still
// refused and 101000 passes.
constexpr int64_t kSafeJoinIntervalUs = 100999;
// Compared with >=, so the sixth counted failure without a connection in between ends the join.
constexpr int kRelayFailureLimit = 6;
// How many poor bandwidth reports in a row lead to a rebuild; one better report starts the count
// again.
constexpr int kLowBandwidthRebuild = 4;

// Copies the bytes out, so the untyped pointer needs no particular alignment, and a null pointer
// reads as zero or false. The caller must know that at least sizeof(T) bytes lie behind a non-null
// pointer.
template <typename T>
T ValueAt(const void* pointer) {
  T value{};
  if (pointer) std::memcpy(&value, pointer, sizeof(value));
  return value;
}

// Carries signed codes through the callback's unsigned arguments. With 32 bits, -21 travels as
// 4294967275 and turns back into -21 when the receiver casts it to int.
unsigned U(int value) { return static_cast<unsigned>(value); }

}  // namespace

// The type decides both what payload points to and what length means: a flag for the relay map, an
// event id for the audio capturer, a plain value passed on for user messages. The result is true
// even for an unknown type or a missing payload, so it says nothing about success.
bool DovraNetwork::OnReceiveRTCMessage(RTCMessageType type, void* payload, unsigned long length) {
  switch (type) {
    case RTCError:
      if (payload) HandleRTCError(*static_cast<const RTCErrorRecord*>(payload));
      break;
    case RTCMediaAttributeChanged:
      if (payload) HandleMediaAttributes(*static_cast<const RTCMediaAttributes*>(payload));
      break;
    case RTCVideoRelayMapChange:
      if (!payload) break;
      {
        // The map and its flag change under one lock, so a reader holding the same lock can't pair
        // a new map with an old flag. The lock is gone before the active list is reported.
        std::lock_guard<std::mutex> lock(m_mtxActiveList);
        m_RelayMap = *static_cast<const RTCRelayMap*>(payload);
        m_bDesktopFirstInRelayMap = static_cast<int>(length);
      }
      // Before the join is confirmed, or in the lobby, the map is stored and noted but the active
      // list isn't reported yet.
      if (m_bPrejoin || m_bInLobby) {
        printlogger("prejoin receive relay map.\n");
        m_bPrejoinRelayMap = true;
      } else {
        _Report_ActiveList();
      }
      break;
    case RTCUpdateParticipantSuccess:
      // While a rebuild is pending or streaming has started, this report queues nothing.
      if (!m_bStreamingStarted && !m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
      break;
    case RTCVoiceActivity: {
      if (!payload) break;
      const RTCVoiceActivityList& list = *static_cast<const RTCVoiceActivityList*>(payload);
      // The extra element gives an empty list a real array too, while the count passed on stays
      // list.size(). If the allocation fails, the report is dropped instead of throwing into the
      // engine's callback.
      std::unique_ptr<Dovra_VoiceActivity[]> array(new (std::nothrow) Dovra_VoiceActivity[list.size() + 1]);
      if (!array) break;
      for (size_t i = 0; i < list.size(); ++i) array[i] = {list[i].first, list[i].second};
      // The callback gets the address of this local pointer, a pointer to a pointer. Both it and
      // the array end with this case, so neither address holds after it.
      Dovra_VoiceActivity* address = array.get();
      _toCallBack(nullptr, Dovra_SpeechStatusChange, Dovra_ErrNone, static_cast<unsigned>(list.size()), 0, &address);
      break;
    }
    case RTCRelayServerConnected:
      printlogger("RelayServerConnected.\n");
      // A working relay ends both failure streaks; without this, failures from long ago would
      // count towards the limits.
      m_nLowBandwidthCount = 0;
      m_nRelayFailCount = 0;
      ReportRelayJoined();
      break;
    case RTCAudioCapturerEvent:
      HandleAudioCapturerEvent(static_cast<int>(length), payload);
      break;
    case RTCEvent:
      if (payload) HandleRTCEvent(*static_cast<const RTCEventRecord*>(payload));
      break;
    case RTCUserMsg:
      if (payload) {
        const RTCEventRecord& record = *static_cast<const RTCEventRecord*>(payload);
        _toCallBack(nullptr, Dovra_UserMessageArrived, Dovra_ErrNone, static_cast<unsigned>(length),
                    ValueAt<uint32_t>(record.data2), record.data);
      }
      break;
    case RTCCurrentQosQuality:
      if (payload) {
        const vxrtc::QosQuality& q = *static_cast<const vxrtc::QosQuality*>(payload);
        // The values are matched by position, so their order here has to follow the fields of
        // Dovra_QosQuality.
        Dovra_QosQuality quality{q.webcam_bitrate_kbps,  q.webcam_framerate,  q.webcam_width,
                                 q.webcam_height,        q.desktop_bitrate_kbps, q.desktop_framerate,
                                 q.desktop_width,        q.desktop_height,    q.microphone_bitrate_kbps};
        _toCallBack(nullptr, Dovra_QosQualityNotify, Dovra_ErrNone, 0, 0, &quality);
      }
      break;
    case RTCVideoCaptureNotify:
      if (payload) HandleCaptureNotify(*static_cast<const RTCCaptureRecord*>(payload));
      break;
    case RTCNetworkQualityLevelChanged:
      if (payload) HandleNetworkQualityLevel(*static_cast<const RTCQualityRecord*>(payload));
      break;
    default:
      break;
  }
  return true;
}

// The joined status goes first, and streaming follows only with a second participant: a count of 1
// stops at NStatus_Joined, a count of 2 moves on to NStatus_StartStreaming.
void DovraNetwork::ReportRelayJoined() {
  _ChangeStatus(NStatus_Joined, false, Dovra_ErrNone);
  if (ParticipantCount() >= 2) _ChangeStatus(NStatus_StartStreaming, false, Dovra_ErrNone);
}

// Gives the signalling client the stream details that its next message needs, so callers run it
// just before SendJoinEvent or SendUpdateRTCInfo. The text at index 0 isn't passed on.
void DovraNetwork::HandOverStreams(const RTCMediaAttributes& media) {
  m_pWSHandler->SetStreamInformation(media.stream_text[1], media.stream_text[2], media.webcam.active != 0,
                                     media.webcam.value, media.desktop.active != 0, media.desktop.value,
                                     media.microphone.active != 0, media.microphone.value);
}

// Both the engine's media report and the wait for devices can get here, so the time check, the
// flags and the send share one lock; otherwise two threads could both pass the check and send
// twice. False means too early, with nothing changed. True means a send was tried, even if
// SendJoinEvent failed.
bool DovraNetwork::SendJoinAfterSafeInterval(const RTCMediaAttributes& media, int64_t* elapsed_us) {
  bool sent;
  {
    std::lock_guard<std::mutex> lock(m_mtxJoinSend);
    *elapsed_us = vx_utility::MonotonicTimeInMicroseconds() - m_tLastJoinSend;
    // With the last join 60 ms ago the value is 60000 and the join is refused; at 250 ms it is
    // 250000 and goes on. The caller gets the elapsed time either way, for its log.
    if (*elapsed_us <= kSafeJoinIntervalUs) return false;
    m_bJoinDeferred = false;
    // This flag is what ends the loop in WaitForDevices.
    m_bJoinSent = true;
    HandOverStreams(media);
    sent = m_pWSHandler->SendJoinEvent(m_bPrejoin);
    // A failed send leaves the old stamp, so it doesn't open a new waiting interval.
    if (sent) m_tLastJoinSend = vx_utility::MonotonicTimeInMicroseconds();
  }
  // Queued after the lock is released, and only for a join that really went out, since there is no
  // answer to wait for otherwise.
  if (sent) _setThreadAction(THREAD_WAIT_JOINACK, nullptr);
  return true;
}

// WaitForDevices calls this on each step. While the interval hasn't passed, m_bJoinDeferred stays
// set and the next step tries again; SendJoinAfterSafeInterval clears it once the join may go.
void DovraNetwork::SendDeferredJoin() {
  if (!m_bJoinDeferred || m_bInMeeting || m_bWaitingJoinAck) return;
  RTCMediaAttributes media;
  {
    // The streams are copied and this lock released before m_mtxJoinSend is taken, so the two
    // locks aren't nested here.
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    for (int i = 0; i < 3; ++i) media.stream_text[i] = m_strStreamInfo[i];
    media.webcam = m_webcamStream;
    media.desktop = m_desktopStream;
    media.microphone = m_micStream;
  }
  int64_t elapsed = 0;
  if (SendJoinAfterSafeInterval(media, &elapsed)) {
    printlogger("Held-back join sent, %lld ms since the last.\n", static_cast<long long>(elapsed / 1000));
  }
}

// Stores the streams, then sends one kind of message: a join when outside a meeting and not
// waiting for an answer, new connection details when a rebuild is pending, or else a media update.
// A join refused for coming too early falls through to the later two.
void DovraNetwork::HandleMediaAttributes(const RTCMediaAttributes& media) {
  printlogger("Need update RTC connection status.\n");
  {
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    // SendDeferredJoin builds a held-back join from this saved copy, because the engine's record
    // belongs to this call.
    for (int i = 0; i < 3; ++i) m_strStreamInfo[i] = media.stream_text[i];
    m_webcamStream = media.webcam;
    m_desktopStream = media.desktop;
    m_micStream = media.microphone;
  }
  m_bWebcamActive = media.webcam.active != 0;
  m_bDesktopActive = media.desktop.active != 0;
  m_bMicActive = media.microphone.active != 0;
  // The sound waits for an active microphone and plays once per request, as the flag is cleared
  // right after.
  if (media.microphone.active && m_bPlayDuettoPending) {
    m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_PLAY_DUETTO, nullptr, nullptr, nullptr);
    m_tLastDuettoPlay = vx_utility::MonotonicTimeInMicroseconds();
    m_bPlayDuettoPending = false;
  }
  if (!m_bInMeeting && !m_bWaitingJoinAck) {
    int64_t elapsed = 0;
    // The join already carries these streams, so no update has to follow it.
    if (SendJoinAfterSafeInterval(media, &elapsed)) return;
    printlogger("Join sending ignored for safe_join_interval, %lld ms since the last.\n",
                static_cast<long long>(elapsed / 1000));
    // Without a join of its own this attempt would wait for one forever.
    if (!m_bJoinSent) m_bJoinDeferred = true;
  }
  if (m_bRTCReconnectPending) {
    // Clearing the flag lets the next failure queue a worker action again; _RTCDisconnectHandler
    // skips that while it is set.
    m_bRTCReconnectPending = false;
    HandOverStreams(media);
    m_pWSHandler->SendUpdateRTCInfo();
    return;
  }
  // An enabled webcam counts as on if its stream is active or a desktop is being received, so
  // enabled, inactive and receiving a desktop still gives true. A disabled webcam gives false in
  // any case.
  const bool webcam = m_bWebcamEnabled && (m_bDesktopReceived || media.webcam.active);
  m_pWSHandler->SendUpdateMedia(webcam, media.webcam.value, media.desktop.active != 0, media.desktop.value,
                                m_bMicEnabled && media.microphone.active, media.microphone.value,
                                m_bLaserPointerEnabled, m_bWhiteBoardEnabled);
}

// Sorts the codes by effect: -5 to -2, -22, -23 and -31 are reported to the caller, -21 feeds the
// bandwidth streak, -20 and -24 go to the relay check, and most others become a status through
// _MappingRTCErrorToState.
void DovraNetwork::HandleRTCError(const RTCErrorRecord& error) {
  const int code = error.code;
  if (code >= -5 && code <= -2) {
    printlogger("Got error code from VXRTC = %d.\n", code);
    // This code can bring a new download limit. It is kept for later joins, where _TestJoin reads
    // it, and sent to the server now.
    if (code == -5 && error.data) {
      m_nMaxDownloadCount = ValueAt<int>(error.data);
      m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
    }
    _toCallBack(nullptr, Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, U(code), 0, nullptr);
    return;
  }
  switch (code) {
    case -31:
    case -23:
      printlogger("Got error code from VXRTC = %d.\n", code);
      _toCallBack(nullptr, Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, U(code), 0, error.data);
      return;
    case -22: {
      const double ratio = ValueAt<double>(error.data);
      // Lower ratios, and a missing value that reads as 0, are dropped. A ratio of 0.75 is
      // reported as 75.
      if (ratio < 0.5) return;
      printlogger("Got error code from VXRTC = %d.\n", code);
      _toCallBack(nullptr, Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, U(code), static_cast<unsigned>(ratio * 100),
                  error.data2);
      return;
    }
    case -21: {
      // Outside a meeting there is no streak to keep, so the code goes straight to the status
      // mapping.
      if (!m_bInMeeting) {
        _MappingRTCErrorToState(code);
        return;
      }
      const double bitrate = ValueAt<double>(error.data);
      const double timeouts = ValueAt<double>(error.data2);
      // A report adds to the streak only if both values are bad: timeouts 0.96 with bitrate 3.0
      // adds one, while 0.96 with 5.0 resets it to 0.
      if (timeouts < 0.95 || bitrate >= 5.0) {
        m_nLowBandwidthCount = 0;
      } else {
        ++m_nLowBandwidthCount;
      }
      // The caller hears of it from 0.7 on, well before it counts towards a rebuild: 0.75 is
      // reported as 75 and still resets the streak.
      if (timeouts >= 0.7) {
        printlogger("Got error code from VXRTC = %d.\n", code);
        _toCallBack(nullptr, Dovra_ReceiveRTCErrors, Dovra_Notify_RTCError, U(code),
                    static_cast<unsigned>(timeouts * 100), error.data);
        if (m_nLowBandwidthCount >= kLowBandwidthRebuild) _RTCDisconnectHandler(RTCError, code);
      }
      return;
    }
    case -20:
      // Only this code raises the count; -24 below is checked against the count as it stands.
      ++m_nRelayFailCount;
      RelayFailureCheck(code);
      return;
    case -24:
      RelayFailureCheck(code);
      return;
    default:
      break;
  }
  // The switch has dealt with -20 to -24 and -31, so codes from -9 to -6 and from 0 upwards are
  // what is ignored here.
  if (code == -1 || (code >= -19 && code <= -10) || (code >= -30 && code <= -25) || code < -31) {
    _MappingRTCErrorToState(code);
  }
}

void DovraNetwork::RelayFailureCheck(int code) {
  // Counts 1 to 5 go straight on to the rebuild. From 6 on the join is ended, with the leave event
  // sent before the link that carries it is closed.
  if (m_nRelayFailCount >= kRelayFailureLimit) {
    printlogger("Cannot connect to S(%d).\n", m_nRelayFailCount.load());
    m_pWSHandler->SendLeaveEvent();
    m_pWSHandler->CloseWSLink(true);
    m_pRTCHandler->ReInitPeerConnection();
    EndJoin(NStatus_MServerDisconnect, Dovra_ErrNone);
  }
  _RTCDisconnectHandler(RTCError, code);
}

// Resets the connection on each call, but queues work for the first failure only: the exchange
// returns true while an earlier rebuild is pending. In a meeting the worker then waits for new
// connection details; outside one it starts a new test join, unless that is its action already.
void DovraNetwork::_RTCDisconnectHandler(RTCMessageType type, int code) {
  printlogger("VXRTC msg = %d, error code = %d.\n", static_cast<int>(type), code);
  m_pRTCHandler->ReInitPeerConnection();
  // Set again after the reset so that the new connection matches the current event type.
  m_pRTCHandler->EnableE2EE(_IsEncryptEvent());
  m_nLowBandwidthCount = 0;
  if (m_bRTCReconnectPending.exchange(true)) return;
  if (m_bInMeeting) {
    _setThreadAction(THREAD_WAIT_FOR_UPDATE_RTCINFO, nullptr);
  } else if (ThreadState() != THREAD_TEST_JOIN) {
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
}

// The id arrives in the message's length argument and decides how the payload is read: one byte,
// an int or a text.
void DovraNetwork::HandleAudioCapturerEvent(int id, void* payload) {
  switch (id) {
    case 0:
      ClearMicName();
      _toCallBack(nullptr, Dovra_AudioCaptureEvent, Dovra_ErrNone, 1, 0, nullptr);
      break;
    case 2: {
      const uint8_t headphone = ValueAt<uint8_t>(payload);
      printlogger("is_using_headphone %d.\n", headphone);
      _toCallBack(nullptr, Dovra_HeadPhoneDetectNotify, Dovra_ErrNone, headphone, 0, nullptr);
      break;
    }
    case 3: {
      const int delay = ValueAt<int>(payload);
      printlogger("Audio delay: %d.\n", delay);
      // Read once, so the test for zero and the message below use the same id even if a newcomer
      // arrives meanwhile.
      int newcomer = m_nLatestNewcomerID;
      if (delay != -32768 || newcomer == 0) break;
      // The message to the newcomer is skipped only when the speaker is muted and the microphone
      // is off as well; with either one in use it is sent.
      if (m_bSpeakerMuted && !m_bMicEnabled) {
        printlogger("Duetto detected, do nothing because mic and speaker is not enabled.\n");
      } else {
        m_pWSHandler->SendP2PMsg(4, newcomer, 0, 0, std::string());
      }
      break;
    }
    case 4:
      _toCallBack(nullptr, Dovra_MicFxEnabled, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 5:
      m_bSpeakerMuted = ValueAt<uint8_t>(payload) != 0;
      printlogger("Dovra_IsSystemSpeakerMuted %d.\n", m_bSpeakerMuted.load());
      _toCallBack(nullptr, Dovra_IsSystemSpeakerMuted, Dovra_ErrNone, m_bSpeakerMuted, 0, nullptr);
      break;
    case 6:
      _toCallBack(nullptr, Dovra_UsingSpeakerDeviceLost, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 7: {
      // The buffer starts zeroed and the copy stops one byte short, so the name is terminated even
      // when a long one is cut. A null payload clears the stored name and is reported with length
      // 0.
      char name[sizeof(m_szMicName)] = {};
      if (payload) std::strncpy(name, static_cast<const char*>(payload), sizeof(name) - 1);
      {
        std::lock_guard<std::mutex> lock(m_mtxStreams);
        std::memcpy(m_szMicName, name, sizeof(name));
      }
      if (payload) printlogger("Dovra_DefaultMicDeviceChange. New default mic is %s\n", name);
      _toCallBack(nullptr, Dovra_DefaultMicDeviceChange, Dovra_ErrNone, static_cast<unsigned>(std::strlen(name)), 0,
                  name);
      break;
    }
    default:
      break;
  }
}

// Takes m_mtxStreams itself. That mutex isn't recursive, so a caller must not hold it already.
void DovraNetwork::ClearMicName() {
  std::lock_guard<std::mutex> lock(m_mtxStreams);
  m_szMicName[0] = '\0';
}

// What data and data2 point to depends on the id. Small values are read through ValueAt, so a
// missing pointer counts as 0.
void DovraNetwork::HandleRTCEvent(const RTCEventRecord& event) {
  switch (event.id) {
    case 0:
      _toCallBack(nullptr, Dovra_RTCEventNotify, Dovra_ErrNone, 0, ValueAt<uint32_t>(event.data2), event.data);
      break;
    case 1: {
      printlogger("AudioDump.\n");
      int kind = 0;
      {
        std::lock_guard<std::mutex> lock(m_mtxAudioDump);
        // A dump nobody asked for is dropped. Requests are answered oldest first, one for each
        // finished dump, and leaving the block releases the lock before the callback runs.
        if (m_AudioDumpRequests.empty()) break;
        kind = m_AudioDumpRequests.front();
        m_AudioDumpRequests.pop();
      }
      static const Dovra_Msg_ID kDumps[] = {Dovra_SaveAudioDataAndSend, Dovra_SaveAudioDataImmediately,
                                            Dovra_SaveAudioDatawithNotify, Dovra_SaveAudioDataToLocal};
      // Kinds start at 1 and the table at 0: kind 2 picks kDumps[1],
      // Dovra_SaveAudioDataImmediately. The order of the table is therefore fixed, and any other
      // kind is used up without a callback.
      if (kind >= 1 && kind <= 4) {
        _toCallBack(nullptr, kDumps[kind - 1], Dovra_ErrNone, ValueAt<uint32_t>(event.data2), 0, event.data);
      }
      break;
    }
    case 17:
      printlogger("RelayServerConnected.\n");
      m_nLowBandwidthCount = 0;
      m_nRelayFailCount = 0;
      m_bRelayConnected = true;
      ReportRelayJoined();
      if (m_bInMeeting) {
        std::string relay;
        {
          // Copied so that the messages below are sent without holding the stream lock.
          std::lock_guard<std::mutex> lock(m_mtxStreams);
          relay = m_strLastSServerIP;
        }
        m_pWSHandler->SendUserInfo(11, 0, "", false);
        m_pWSHandler->SendUserInfo(13, 0, relay.c_str(), false);
      }
      break;
    case 18: {
      printlogger("RelayServerRecvFirstUserMap.\n");
      m_nLowBandwidthCount = 0;
      m_nRelayFailCount = 0;
      m_bRelayConnected = true;
      if (!m_bPrejoin) {
        // Two participants or fewer keep the call small. A third turns both flags off, and with a
        // count of 3 they stay off through later reports of this kind.
        if (m_bSmallCall && ParticipantCount() <= 2) {
          g_test_join_times = true;
        } else {
          m_bSmallCall = false;
          g_test_join_times = false;
        }
      }
      ReportRelayJoined();
      const int count = ValueAt<int>(event.data2);
      printlogger("new_download_count = %d.\n", count);
      // Once the map names at least one user, a call goes on as a meeting. data is then read as an
      // array of count ints, so the two must belong together.
      if (_IsCallEvent() && count >= 1 && !m_bPrejoin) {
        m_nEventType = Dovra_Meeting;
        if (event.data) m_pWSHandler->ChangeCalleeStatus(static_cast<const int*>(event.data), count);
      }
      break;
    }
    case 19:
      // data says which encoder is meant, nonzero for the desktop and zero for the webcam, and
      // data2 whether it can use hardware. Only the desktop branch also records that a report has
      // come.
      if (ValueAt<uint8_t>(event.data)) {
        m_bDesktopHWReported = true;
        m_bDesktopHWEncode = ValueAt<uint8_t>(event.data2) != 0;
      } else {
        m_bWebcamHWEncode = ValueAt<uint8_t>(event.data2) != 0;
      }
      printlogger("EventNotify, PEER_CONNECTION_CONDUCTOR_EVENT_ID_ENCODE_HW_CAPABLE.(%d, %d).\n",
                  m_bWebcamHWEncode.load(), m_bDesktopHWEncode.load());
      break;
    case 20: {
      const uint8_t on = ValueAt<uint8_t>(event.data);
      _toCallBack(nullptr, Dovra_IsLowResWebcamEnabled, Dovra_ErrNone, on, 0, nullptr);
      printlogger("EventNotify, PEER_CONNECTION_CONDUCTOR_EVENT_ID_LOW_RES_CAM_ENABLED.(%d).\n", on);
      break;
    }
    case 21:
      if (ValueAt<int>(event.data) == 1) {
        _toCallBack(nullptr, Dovra_DowngradeVideoQualityNotify, Dovra_ErrNone, 0, 0, nullptr);
      }
      break;
    case 22: {
      const uint8_t on = ValueAt<uint8_t>(event.data);
      _toCallBack(nullptr, Dovra_IsLowDesktopQualityEnabled, Dovra_ErrNone, on, 0, nullptr);
      printlogger("EventNotify, PEER_CONNECTION_CONDUCTOR_EVENT_ID_LOW_DESKTOP_QUALITY_ENABLED.(%d).\n", on);
      break;
    }
    case 23:
      // In desktop mode the stop is just remembered in the flag; in the other modes the flag is
      // cleared and the caller is told at once.
      if (m_Dovramode == Dovra_Desktop) {
        m_get_abnormal_stop_desktop = true;
      } else {
        m_get_abnormal_stop_desktop = false;
        _toCallBack(nullptr, Dovra_DesktopCaptureStopped, Dovra_ErrNone, 0, 0, nullptr);
      }
      printlogger(
          "EventNotify, PEER_CONNECTION_CONDUCTOR_EVENT_ID_DESKTOP_CAPTURE_STOPPED. current m_Dovramode = %d, "
          "m_get_abnormal_stop_desktop = %d.\n",
          static_cast<int>(m_Dovramode), m_get_abnormal_stop_desktop.load());
      break;
    case 24:
    case 25:
    // These three events share one shape, two ints passed on as unsigned arguments, and differ
    // only in the message id and the log text.
    case 32: {
      const int a = ValueAt<int>(event.data);
      const int b = ValueAt<int>(event.data2);
      if (event.id == 24) {
        printlogger("Dovra_Dx9CapsTypeResult avenCaps : %d, decaCaps : %d.\n", a, b);
        _toCallBack(nullptr, Dovra_Dx9CapsTypeResult, Dovra_ErrNone, U(a), U(b), nullptr);
      } else if (event.id == 25) {
        printlogger("Dovra_PinVideoResult request_id : %d, result : %d.\n", a, b);
        _toCallBack(nullptr, Dovra_PinVideoResult, Dovra_ErrNone, U(a), U(b), nullptr);
      } else {
        printlogger("Dovra_EncTypeResult videoCaps : %d, decaCaps : %d.\n", a, b);
        _toCallBack(nullptr, Dovra_EncTypeResult, Dovra_ErrNone, U(a), U(b), nullptr);
      }
      break;
    }
    default:
      printlogger("EventNotify, event code = %d.\n", event.id);
      break;
  }
}

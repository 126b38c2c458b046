// What the session does with each report of the signalling client: the
// link's fate, the join and confirmation answers, closes, media answers and
// the messages that are forwarded to the caller as they are.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/join_codes.h"
#include "dovra/session/log_output.h"

namespace {

// Server-to-client types this file handles.
enum ServerType : int {
  // The values are compared with the reported type cast to int. WS_Connected, WS_ConnectFailed,
  // M_C_CloseEvent, M_C_AddParticipant2 and M_C_PhoneCallStatus also appear as cases but are
  // declared elsewhere; a value added here must not equal one of theirs, because duplicate case
  // labels do not compile.
  M_C_JoinAck = 346, M_C_UpdateRTCInfoAck3 = 349, M_C_ReinitRTC = 56, M_C_UpdateConnection = 42,
  M_C_ConfirmJoinAck = 198, M_C_ClientConfig = 187, M_C_EventAttribute = 193, M_C_AppVersionAck = 128,
  M_C_DuplicateJoined = 112, M_C_CloseEvent2 = 259, M_C_UpdateMediaAck = 69, M_C_DeviceMuteStatusAck = 70,
  M_C_ResetAudioDsp = 162, M_C_PanelistHostID = 164, M_C_NotifyRejectUser = 95, M_C_WRMsg = 314,
  M_C_RollCallStart = 327, M_C_QueryChatMsgCountAck = 26, M_C_LocalNetworkTestReq = 374,
  M_C_ConfigRecordingAck = 159, M_C_RemainTimeInfo = 91, M_C_LikeCountUpdate = 153, M_C_PanelistHostStatus = 157,
  M_C_ConfigRecord = 160, M_C_LogUploadURL = 165, M_C_PickupNotify = 251, M_C_BlackListFileURL = 258,
  M_C_MeetingHost = 278, M_C_BRRegisterAck = 280, M_C_BRMove = 284, M_C_AddHostAck = 287, M_C_RemoveHostAck = 289,
  M_C_StopDTAck = 294, M_C_StopDTNotify = 295, M_C_BRRenameAck = 297, M_C_AddHost = 299, M_C_RemoveHost = 300,
  M_C_WRBack = 318, M_C_WRBackAck = 319, M_C_StartRollCallAck = 326, M_C_RollCallStop = 329,
  M_C_UpdateRCDurAck = 331, M_C_UpdateRCDur = 332, M_C_StopRollCallAck = 333,
  M_C_MuteStatus = 66, M_C_ChangeDisplayNameAck = 80, M_C_ChangeDisplayName = 81, M_C_ConfigMute = 136,
  M_C_ChangeDisplayModeAck = 63, M_C_ChangeDisplayModeAck2 = 238, M_C_ChangeDisplayModeAck3 = 248,
  M_C_DisplayModeReset = 161, M_C_RemoveParticipant = 207, M_C_RecordingStatus = 145,
  M_C_GetUserInfo = 133, M_C_RemoteControl = 129, M_C_ClientPropertiesAck = 261,
  M_C_UserInfo = 315, M_C_E2EEInitialMsg = 216, M_C_GeneralAck = 218, M_C_InfoNotify = 219, M_C_P2PMsg = 223,
  M_C_MeetingHost2 = 290, M_C_BRMsg = 308, M_C_CompleteFileUploadAck = 373,
  M_C_SendChatMsg = 24, M_C_EncryptChatMsg = 226, M_C_AnonymousChatMsg = 140, M_C_ChatMessage3 = 305,
  M_C_QueryMsgAckEx = 142, M_C_QueryEncryptMsgAckEx = 229, M_C_QueryMsgAck3 = 337, M_C_QueryChatUserInfoAck = 94,
  M_C_BRAvailable = 281, M_C_BRStatus = 282, M_C_BRRename = 298, M_C_ForwardOption = 292,
  M_C_InitFileUploadAck = 371, M_C_AnonymousChatMsgAck = 139, M_C_SendChatMsgAck2 = 147, M_C_EncryptChatMsgAck = 225, M_C_ChatMessageAck3 = 304,
  M_C_GetUserInfo2 = 178, M_C_NetWorkTestReq = 350, M_C_NetWorkTestReq3 = 351,
};

// Copied bytewise, so the pointer needs no particular alignment, but eight bytes must be readable
// behind it. Null reads as 0.
uint64_t LongAt(const void* pointer) {
  uint64_t value = 0;
  if (pointer) std::memcpy(&value, pointer, sizeof(value));
  return value;
}

// Flags are reported as single bytes; reading one through IntAt would take in the three bytes
// after it.
uint8_t ByteAt(const void* pointer) { return pointer ? *static_cast<const uint8_t*>(pointer) : 0; }

// The signalling client's id-and-text lists, as the handlers take them.
std::vector<std::pair<uint32_t, std::string>> Pairs(const void* reported) {
  // Ids arrive signed and leave unsigned with the same bits, so -1 becomes 4294967295. A null
  // report gives an empty list, which the handlers still receive.
  std::vector<std::pair<uint32_t, std::string>> out;
  if (!reported) return out;
  for (const auto& pair : *static_cast<const std::vector<std::pair<int32_t, std::string>>*>(reported)) {
    out.emplace_back(static_cast<uint32_t>(pair.first), pair.second);
  }
  return out;
}

// Null reads as 0, so a caller cannot tell a missing number from a reported zero.
int IntAt(const void* pointer) {
  int value = 0;
  if (pointer) std::memcpy(&value, pointer, sizeof(value));
  return value;
}

// Texts come as std::string; the caller gets their characters.
void* TextOf(void* reported) {
  // No copy is made: the pointer goes into the reported string's own buffer and ends with that
  // string. A null report stays null instead of becoming an empty text.
  return reported ? const_cast<char*>(static_cast<const std::string*>(reported)->c_str()) : nullptr;
}

unsigned U(int value) { return static_cast<unsigned>(value); }

// Forwarded as they are: notification, and where its two numbers come from.
enum Source { kNone, kValue1, kValue2, kLength1 };
// One row turns a server type into one callback: number1 and number2 choose what goes into its two
// numeric arguments, in that order.
struct Forward {
  int type;
  Dovra_Msg_ID id;
  Source number1;
  Source number2;
  bool text;  // p1 is the text, with l1 its length; nothing when l1 is 0
};

// A type belongs either here or in the switch of OnReceiveWSMessage, not in both: the cases there
// return before this table is searched. Rows may swap the numbers, as M_C_AddHostAck does: with 1
// behind p1 and 500 behind p2 the caller gets 500, then 1.
const Forward kForwards[] = {
    {M_C_RemainTimeInfo, Dovra_EventTime, kValue1, kValue2, false},
    {M_C_LikeCountUpdate, Dovra_ChatLikeCountUpdate, kValue1, kValue2, false},
    {M_C_PanelistHostStatus, Dovra_PanelistHostStatus, kValue1, kNone, false},
    {M_C_ConfigRecord, Dovra_YourRecordStatusChanged, kValue1, kValue2, false},
    {M_C_LogUploadURL, Dovra_LogUploadURL, kLength1, kNone, true},
    {M_C_PickupNotify, Dovra_EventHostPicking, kValue1, kNone, false},
    {M_C_BlackListFileURL, Dovra_NewBlackListFileURL, kLength1, kNone, true},
    {M_C_MeetingHost, Dovra_MeetingHost, kNone, kNone, false},
    {M_C_BRRegisterAck, Dovra_BRRegisterAck, kValue1, kNone, false},
    {M_C_BRMove, Dovra_BRMove, kLength1, kNone, true},
    {M_C_AddHostAck, Dovra_AddHostAck, kValue2, kValue1, false},
    {M_C_RemoveHostAck, Dovra_RemoveHostAck, kValue2, kValue1, false},
    {M_C_StopDTAck, Dovra_StopDTAck, kValue1, kNone, false},
    {M_C_StopDTNotify, Dovra_StopDTNotify, kNone, kNone, false},
    {M_C_BRRenameAck, Dovra_BRRenameAck, kValue1, kNone, false},
    {M_C_AddHost, Dovra_AddHostNotify, kValue1, kValue2, false},
    {M_C_RemoveHost, Dovra_RemoveHostNotify, kValue1, kValue2, false},
    {M_C_WRBack, Dovra_WRBackNotify, kValue1, kValue2, false},
    {M_C_WRBackAck, Dovra_WRBackAck, kValue1, kValue2, false},
    {M_C_StartRollCallAck, Dovra_StartRollCallAck, kValue1, kNone, false},
    {M_C_RollCallStop, Dovra_RollCallStopNotify, kNone, kNone, false},
    {M_C_UpdateRCDurAck, Dovra_UpdateRCDurAck, kValue1, kNone, false},
    {M_C_UpdateRCDur, Dovra_UpdateRCDurNotify, kValue1, kNone, false},
    {M_C_StopRollCallAck, Dovra_StopRollCallAck, kValue1, kNone, false},
};

}  // namespace

// Sends the present state rather than a stored request, so a repeated send, as from
// ResendUpdateMedia, picks up whatever has changed in the meantime.
void DovraNetwork::SendUpdateMediaNow() {
  RTCStreamSlot webcam, desktop, microphone;
  {
    // The three slots are copied under one lock so that they belong to the same moment; the lock
    // is released before the send.
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    webcam = m_webcamStream;
    desktop = m_desktopStream;
    microphone = m_micStream;
  }
  // Webcam and microphone count as on only when the slot is active and the device is enabled; the
  // desktop has no such switch. The slot values are sent even when the stream is reported as off.
  m_pWSHandler->SendUpdateMedia(webcam.active && m_bWebcamEnabled, webcam.value, desktop.active != 0, desktop.value,
                                microphone.active && m_bMicEnabled, microphone.value, m_bLaserPointerEnabled,
                                m_bWhiteBoardEnabled);
}

// Takes m_mtxParticipants itself, so it must not be called with that mutex held; a std::mutex
// cannot be locked twice by one thread.
int DovraNetwork::ParticipantCount() {
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  return m_nParticipantCount;
}

// Clearing m_bJoinActive makes JoinIdle true, upon which the worker drops its queued actions and
// stops its duties. The status is changed before m_bCallbackEnabled is cleared, so that
// _ChangeStatus still runs with callbacks enabled.
void DovraNetwork::EndJoin(Dovra_Status status, Dovra_Error_Code code) {
  m_bJoinActive = false;
  _ChangeStatus(status, false, code);
  m_bCallbackEnabled = false;
}

// What p1 to p3 point at, and whether l1 to l3 are lengths, counts or flags, depends on the type;
// a case must cast to exactly what the signalling client reports for it. The result is true on
// each path, for unknown types too.
bool DovraNetwork::OnReceiveWSMessage(VXServerMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2,
                                      void* p3, unsigned long l3) {
  // Whatever the type, a report postpones the next echo: RunDuties sends one after five seconds
  // without reports.
  m_swEcho.Restart();
  if (m_bLinkWatch) {
    // The watch restarts before the flag is cleared. In the other order the worker could see a
    // cleared flag with the old elapsed time and report a silence that has just ended.
    m_swSilence.Restart();
    m_bSilenceReported = false;
  }
  // Decoded once for the many types whose p1 points to an int. Cases whose p1 is a string, list or
  // structure cast p1 themselves and leave value1 unused.
  const int value1 = IntAt(p1);
  switch (static_cast<int>(type)) {
    case WS_Connected:
      // The devices are defined before the action is queued, so the worker does not start waiting
      // ahead of that call.
      _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, true);
      _setThreadAction(THREAD_WAIT_FOR_DEVICES, nullptr);
      return true;
    case WS_ConnectFailed:
      // A failed connection uses up one try of the same counter that closes, silences and relay
      // timeouts raise; HandleCloseEvent and RunDuties compare it with RetryLimit.
      ++m_nTestJoinRetries;
      m_bAddiSleep = true;
      _setThreadAction(THREAD_TEST_JOIN, nullptr);
      return true;
    case M_C_JoinAck:
      // l1 carries the prejoin flag here, not a length. Without the server information the answer
      // is dropped, since the handler takes it by reference.
      if (p3) HandleJoinAckMessage(value1, l1 == 1, IntAt(p2), *static_cast<const SServerInfo*>(p3));
      return true;
    case M_C_UpdateRTCInfoAck3:
      printlogger("M_C_UpdateRTCInfoAck3 result = %d.\n", value1);
      if (p2) _HandleUpdateRTCInfoAck(value1, *static_cast<const SServerInfo*>(p2));
      return true;
    case M_C_ReinitRTC:
      HandleReinitRTC();
      return true;
    case M_C_UpdateConnection:
      // Both numbers are stored before the action is queued, because UpdateRTCDownload reads them:
      // the first as a lower bound for the download count, the second as the rate. During a media
      // reconnect they are just kept.
      m_nUpdateConnection[0] = value1;
      m_nUpdateConnection[1] = IntAt(p2);
      if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
      return true;
    case M_C_ConfirmJoinAck:
      HandleConfirmJoinAck(value1);
      return true;
    case M_C_ClientConfig:
      // p1 is a std::string object, not its characters, and l1 serves as the sign that there is
      // text; an empty one is not handled.
      if (p1 && l1) _HandleClientConfig(*static_cast<const std::string*>(p1));
      return true;
    case M_C_EventAttribute:
      if (p1 && l1) _HandleEventAttribute(*static_cast<const std::string*>(p1));
      return true;
    case M_C_AppVersionAck:
      _toCallBack(nullptr, Dovra_APPVersionTooOld, Dovra_ErrNone, U(value1), 0, nullptr);
      // A value of 1 ends the join as EndJoin does, but without a status change; the callback
      // above is the caller's sign of it. It must come before the flags are cleared.
      if (value1 == 1) {
        m_bJoinActive = false;
        m_bCallbackEnabled = false;
      }
      return true;
    case M_C_DuplicateJoined:
      printlogger("M_C_DuplicateJoined.\n");
      return true;
    case M_C_CloseEvent:
      // This form has no second number; M_C_CloseEvent2 has one, which HandleCloseEvent passes on
      // for reasons 12 and 13.
      HandleCloseEvent(value1, 0);
      return true;
    case M_C_CloseEvent2:
      HandleCloseEvent(value1, IntAt(p2));
      return true;
    case M_C_UpdateMediaAck:
      HandleUpdateMediaAck(value1);
      return true;
    case M_C_DeviceMuteStatusAck:
      // The own roster entry is brought in line before the caller hears of the success, so a
      // caller that reads the roster on this callback finds the new state.
      if (value1 == 1) UpdateOwnMuteStatus(true);
      _toCallBack(nullptr, Dovra_SetMuteResult, Dovra_ErrNone, U(value1), 0, nullptr);
      return true;
    case M_C_ResetAudioDsp:
      if (m_bMicEnabled) {
        m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP, nullptr, nullptr, nullptr);
      }
      return true;
    case M_C_PanelistHostID:
      m_nPanelistHostID = value1;
      _toCallBack(nullptr, Dovra_PanelistHostID, Dovra_ErrNone, U(value1), 0, nullptr);
      return true;
    case M_C_NotifyRejectUser:
      _toCallBack(nullptr, Dovra_NotifyRejectUser, Dovra_ErrNone, 0, 0, TextOf(p1));
      return true;
    case M_C_WRMsg:
      _toCallBack(nullptr, Dovra_WRMsg, Dovra_ErrNone, U(static_cast<int>(l1)), 0, TextOf(p1));
      return true;
    case M_C_RollCallStart: {
      // The callback gets the address of this local, which is good only until the case returns.
      int copy = IntAt(p3);
      _toCallBack(nullptr, Dovra_RollCallStartNotify, Dovra_ErrNone, U(value1), U(IntAt(p2)), &copy);
      return true;
    }
    case M_C_QueryChatMsgCountAck:
      _toCallBack(nullptr, Dovra_QueryChatCountAck, Dovra_ErrNone, U(value1), 0, nullptr);
      return true;
    case M_C_LocalNetworkTestReq:
      _toCallBack(nullptr, Dovra_LocalNetworkTestRequest, Dovra_ErrNone, 0, 0, nullptr);
      return true;
    case M_C_ConfigRecordingAck:
      printlogger("Dovra M_C_ConfigRecordingAck result = %d.\n", value1);
      return true;
    case M_C_MuteStatus:
      HandleMuteStatus(value1, ByteAt(p2) != 0, ByteAt(p3) != 0);
      return true;
    case M_C_ConfigMute:
      HandleConfigMute(value1, ByteAt(p2) != 0);
      return true;
    case M_C_ChangeDisplayNameAck:
      if (value1 == 1) {
        // Copied under m_mtxParams and used after its release, so the roster update does not run
        // inside that lock.
        std::string name;
        {
          std::lock_guard<std::mutex> lock(m_mtxParams);
          name = m_strDisplayName;
        }
        // An answer to no request of ours would blank the name.
        if (!name.empty()) _UpdateParticipantDisplayName(m_nClientID, &name[0]);
      }
      _toCallBack(nullptr, Dovra_ChangeDisplayNameResult, Dovra_ErrNone, U(value1), 0, nullptr);
      return true;
    case M_C_ChangeDisplayName:
      // p2 holds plain characters here, not a std::string, so TextOf would misread it. The caller
      // is told first, the roster changed second.
      _toCallBack(nullptr, Dovra_ChangeDisplayName, Dovra_ErrNone, U(value1), 0, p2);
      _UpdateParticipantDisplayName(value1, static_cast<char*>(p2));
      return true;
    case M_C_ChangeDisplayModeAck:
    case M_C_ChangeDisplayModeAck2:
      // The first two forms carry a result alone, so the extra arguments are filled with null and
      // 0; the third adds p2 and a number. The type goes along to tell them apart.
      _HandleChangeDisplaymodeAck(type, value1, nullptr, 0);
      return true;
    case M_C_ChangeDisplayModeAck3:
      _HandleChangeDisplaymodeAck(type, value1, p2, IntAt(p3));
      return true;
    case M_C_DisplayModeReset:
      HandleDisplayModeReset(value1);
      return true;
    case M_C_AddParticipant2:
      HandleParticipantUpdate();
      return true;
    case M_C_RemoveParticipant:
      _HandleRemoveParticipant();
      return true;
    case M_C_RecordingStatus:
      // With an empty roster nothing is queued; HandleParticipantUpdate queues the same action
      // when the list fills from empty.
      if (ParticipantCount() != 0) _setThreadAction(THREAD_POST_RECORDING_USER, nullptr);
      return true;
    case M_C_GetUserInfo:
      _UserinfoHandler(value1);
      return true;
    case M_C_GetUserInfo2: {
      if (value1 != 1) return true;
      std::string text = p2 ? static_cast<const char*>(p2) : "";
      _AppendJoinInfo(&text);
      // With l1 equal to 1 and a utility object present the test is started from here. Otherwise
      // the caller gets the completed text and its size, through a pointer that lasts until this
      // case ends.
      if (l1 == 1 && m_pUtility) {
        m_pUtility->StartServerTest(text.c_str());
      } else {
        _toCallBack(nullptr, Dovra_NetSpeedTestNotify, Dovra_ErrNone, static_cast<unsigned>(text.size()), 0,
                    const_cast<char*>(text.c_str()));
      }
      return true;
    }
    case M_C_NetWorkTestReq: {
      const uint8_t flags = ByteAt(p2);
      // Bit 8 must be set for the test to start: flags of 12 pass, flags of 4 do not. The whole
      // flag byte is handed on, not just that bit.
      if (p1 && m_pUtility && (flags & 8) != 0) {
        m_pUtility->StartServerTest2(*static_cast<const std::vector<std::vector<std::string>>*>(p1), flags);
      }
      return true;
    }
    case M_C_NetWorkTestReq3:
      if (p1 && m_pUtility) m_pUtility->StartServerTest3(*static_cast<const std::vector<std::vector<std::string>>*>(p1));
      return true;
    case M_C_RemoteControl:
      _remoteControlHandler(value1, static_cast<int>(l1), static_cast<int>(l2),
                            p3 ? *static_cast<const std::string*>(p3) : std::string());
      return true;
    case M_C_PhoneCallStatus:
      _HandlePhoneCallStatus(value1, IntAt(p2));
      return true;
    case M_C_ClientPropertiesAck:
      _HandleClientPropertiesAck(Pairs(p1));
      return true;
    case M_C_UserInfo:
      _HandleUserInfo(Pairs(p1));
      return true;
    case M_C_E2EEInitialMsg:
      HandleE2EEInitialMsg(value1, p2 ? *static_cast<const std::string*>(p2) : std::string());
      return true;
    case M_C_GeneralAck:
      HandleGeneralAck(value1, IntAt(p2));
      return true;
    case M_C_InfoNotify:
      HandleInfoNotify(value1, IntAt(p2), IntAt(p3));
      return true;
    case M_C_P2PMsg:
      HandleP2PMsg(value1, p2, p3, l3);
      return true;
    case M_C_MeetingHost2: {
      // A local copy gives the callback an array it may write to without touching the reported
      // list.
      std::vector<int> ids;
      if (p1) ids = *static_cast<const std::vector<int>*>(p1);
      if (ids.empty()) {
        _toCallBack(nullptr, Dovra_MeetingHost2, Dovra_ErrNone, 0, 0, nullptr);
      } else {
        // The callback gets the address of a pointer to the first id, so a receiver dereferences
        // twice; THREAD_POST_RECORDING_USER uses the same shape. An empty list is reported as
        // count 0 with null instead.
        int* first = ids.data();
        _toCallBack(nullptr, Dovra_MeetingHost2, Dovra_ErrNone, static_cast<unsigned>(ids.size()), 0, &first);
      }
      return true;
    }
    case M_C_BRMsg: {
      Dovra_ComboStructure combo{TextOf(p1), TextOf(p2), nullptr, nullptr};
      _toCallBack(nullptr, Dovra_BRMsg, Dovra_ErrNone, 0, 0, &combo);
      return true;
    }
    case M_C_CompleteFileUploadAck: {
      // The combo structure holds pointers, so the two lengths need locals whose addresses can be
      // taken; they last until the callback has returned.
      int file_length = static_cast<int>(l2), thumb_length = static_cast<int>(l3);
      Dovra_ComboStructure combo{&file_length, TextOf(p2), &thumb_length, TextOf(p3)};
      _toCallBack(nullptr, Dovra_CompleteFileUploadAck, Dovra_ErrNone, U(value1), static_cast<unsigned>(l2), &combo);
      return true;
    }
    case M_C_SendChatMsg:
    case M_C_EncryptChatMsg:
      // Both chat types share one handler, and the last argument tells it whether the message is
      // an encrypted one.
      _HandleChatMsg(static_cast<const char*>(p1), static_cast<int>(l1), static_cast<int*>(p2), static_cast<int>(l2),
                     static_cast<uint64_t*>(p3), static_cast<int>(l3), static_cast<int>(type) == M_C_EncryptChatMsg);
      return true;
    case M_C_AnonymousChatMsg:
      _HandleAnonymousChatMsg(static_cast<const char*>(p1), static_cast<int>(l1), static_cast<const char*>(p2),
                              static_cast<int>(l2), static_cast<uint64_t*>(p3), static_cast<int>(l3));
      return true;
    case M_C_ChatMessage3:
      _HandleChatMsg3(static_cast<ChatMsgs3*>(p1), l1);
      return true;
    case M_C_QueryMsgAckEx:
    case M_C_QueryEncryptMsgAckEx:
      _HandleQueryChatMsgs2(static_cast<int>(type) == M_C_QueryEncryptMsgAckEx);
      return true;
    case M_C_QueryMsgAck3:
      _HandleQueryChatMsgs3();
      return true;
    case M_C_QueryChatUserInfoAck:
      _HandleQueryChatUserInfo();
      return true;
    case M_C_BRAvailable: {
      if (!p1 || !p2) return true;
      const auto& times = *static_cast<const std::vector<int32_t>*>(p2);
      // A false result from the list handler also suppresses the host and time callbacks below.
      if (!_HandleBRList(*static_cast<const std::vector<std::pair<std::string, std::string>>*>(p1))) return true;
      // Three entries are needed: the first two are the event time, the third goes with the host
      // text. With {100, 200, 7} the caller gets the host with 7, then the time with 100 and 200;
      // with two entries neither callback is made, though the list has been handled.
      if (times.size() < 3) return true;
      if (l3 != 0) {
        _toCallBack(nullptr, Dovra_BRListHost, Dovra_ErrNone, static_cast<unsigned>(l3), U(times[2]), TextOf(p3));
      }
      _toCallBack(nullptr, Dovra_BREventTime, Dovra_ErrNone, U(times[0]), U(times[1]), nullptr);
      return true;
    }
    case M_C_BRStatus: {
      if (!p1) return true;
      // Rebuilt because the handler takes unsigned numbers. An empty list still goes through,
      // unlike a null one.
      std::vector<std::pair<std::string, uint32_t>> rooms;
      for (const auto& room : *static_cast<const std::vector<std::pair<std::string, int32_t>>*>(p1)) {
        rooms.emplace_back(room.first, static_cast<uint32_t>(room.second));
      }
      _HandleBRStatus(rooms);
      return true;
    }
    case M_C_BRRename:
      if (p1 && p2) {
        _HandleBRRename(*static_cast<const std::string*>(p1), *static_cast<const std::string*>(p2), IntAt(p3));
      }
      return true;
    case M_C_ForwardOption:
      if (p1 && p2) {
        const auto& numbers = *static_cast<const std::vector<int32_t>*>(p1);
        // The range constructor converts the numbers one by one from signed to unsigned; the two
        // vector types cannot be cast into each other.
        _HandleFowordOption(std::vector<uint32_t>(numbers.begin(), numbers.end()),
                            *static_cast<const std::vector<std::string>*>(p2));
      }
      return true;
    case M_C_InitFileUploadAck:
      if (p2) _HandleInitFileUploadAck(value1, *static_cast<const FileUploadInfo*>(p2));
      return true;
    case M_C_AnonymousChatMsgAck:
    case M_C_SendChatMsgAck2:
    case M_C_EncryptChatMsgAck:
    case M_C_ChatMessageAck3:
      // Four kinds of send acknowledgement end in one handler, so the type must go along. p3 is
      // read as a 64-bit number; IntAt would cut it to four bytes.
      _HandleMC_SendChatMsgAck2(value1, IntAt(p2), static_cast<int>(l2), LongAt(p3), static_cast<int>(type));
      return true;
    default:
      break;
  }
  // Reached by types without a case above. One that has no row either falls through the loop and
  // is ignored.
  for (const Forward& forward : kForwards) {
    if (forward.type != static_cast<int>(type)) continue;
    // An empty text ends the search without a callback, so the caller does not see a notification
    // with length 0.
    if (forward.text && l1 == 0) return true;
    // For M_C_LogUploadURL with l1 of 40 this gives 40 and then 0, and the text goes along as the
    // pointer.
    auto number = [&](Source source) -> unsigned {
      switch (source) {
        case kValue1: return U(value1);
        case kValue2: return U(IntAt(p2));
        case kLength1: return static_cast<unsigned>(l1);
        default: return 0;
      }
    };
    // The limit is stored before the callback, so it is already current when the caller is told.
    if (forward.type == M_C_RemainTimeInfo) m_nEventTimeLimit = IntAt(p2);
    _toCallBack(nullptr, forward.id, Dovra_ErrNone, number(forward.number1), number(forward.number2),
                forward.text ? TextOf(p1) : nullptr);
    return true;
  }
  return true;
}

void DovraNetwork::HandleJoinAckMessage(int result, bool prejoin, int client_id, const SServerInfo& info) {
  // Refused on the way back to the main room: the caller is asked to rejoin under its present id.
  // Returning here keeps m_bIsReconnectingToMInMainRoom set and leaves the stored join result and
  // client id untouched.
  if (result == 25 && m_bIsReconnectingToMInMainRoom) {
    printlogger("m_bIsReconnectingToMInMainRoom Join result = %d invoke Dovra_WRBackNotify to rejoin.\n", result);
    _toCallBack(nullptr, Dovra_WRBackNotify, Dovra_ErrNone, U(m_nClientID.load()), 0, nullptr);
    return;
  }
  // An accepted join sends the current media state to the server before the answer is processed
  // further; a failed one skips this but still reaches _HandleJoinAck.
  if (!_IsJoinedFailed(result)) {
    printlogger("enter main room SendUpdateMedia.\n");
    SendUpdateMediaNow();
  }
  m_nJoinResult = result;
  m_bIsReconnectingToMInMainRoom = false;
  bool user_id_changed = false;
  if (client_id != m_nClientID) {
    printlogger("User ID changed.\n");
    user_id_changed = true;
    m_nClientID = client_id;
    // A new id other than 0 rebuilds the peer connection, flushes the keys and then sets
    // encryption again. Going from 5 to 9 does all this; going from 5 to 0 just stores the id and
    // passes the change on.
    if (client_id != 0) {
      m_pRTCHandler->ReInitPeerConnection();
      m_pKeyHandler->FlushAllkeys();
      m_pRTCHandler->EnableE2EE(_IsEncryptEvent());
    }
  }
  printlogger("Join result = %d, client ID = %d.\n", result, client_id);
  _HandleJoinAck(info, prejoin, user_id_changed);
}

void DovraNetwork::HandleReinitRTC() {
  // Raised before the rebuild: while it is set, UpdateRTCDownload returns at once and the handlers
  // here queue no download update, so neither reaches the peer connection in between.
  m_bRTCReconnectPending = true;
  m_pRTCHandler->ReInitPeerConnection();
  m_pRTCHandler->EnableE2EE(_IsEncryptEvent());
  m_nLowBandwidthCount = 0;
  m_bAnnounceLaserPointer = true;
  m_bAnnounceWhiteBoard = true;
  m_bAnnounceUndo = true;
  // THREAD_WAIT_FOR_UPDATE_RTCINFO measures its first waiting time from this stamp, so a fresh one
  // prolongs that wait.
  m_tLastSServerInfo = vx_utility::MonotonicTimeInMicroseconds();
  // A reconnect is shown as a status only when at least two participants are present.
  if (ParticipantCount() >= 2) _ChangeStatus(NStatus_ReconnectingToServer, true, Dovra_ErrNone);
  if (m_bPrejoin || m_bInLobby) {
    WaitingDeviceSet();
  } else {
    const Dovra_Mode_type current = m_Dovramode;
    // A presenting panelist gets the devices of the discussion mode during the rebuild;
    // m_Dovramode itself is left as it is.
    const Dovra_Mode_type mode = current == Dovra_Panelist_Present ? Dovra_Panelist_Discuss : current;
    _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), mode, true);
  }
  // Queued last, once the devices are prepared. It is also one of the states that end the wait for
  // new relay information.
  _setThreadAction(THREAD_RTCINFO_UPDATED, nullptr);
}

void DovraNetwork::HandleConfirmJoinAck(int result) {
  // These four are reset whatever the result says: an answer, good or bad, ends the confirmation
  // phase and its resends.
  m_bPrejoin = false;
  m_bInLobby = false;
  m_bConfirmJoinRequested = false;
  m_nConfirmJoinResendCount = 0;
  // Result 7 starts another join attempt and keeps the join active; the other results except 1 end
  // it through EndJoin.
  if (result == 7) {
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
    return;
  }
  if (result != 1) {
    switch (result) {
      case 3: EndJoin(NStatus_ReachParticipantLimit, Dovra_ErrNone); break;
      case 4: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered); break;
      case 5: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDeviceReject); break;
      case 6: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDeviceBusy); break;
      default: EndJoin(NStatus_ErrorStops, Dovra_Call_ConfirmJoin_Fail); break;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    m_myInfo.is_active = true;
  }
  // A confirmed call goes on as a meeting and keeps its encryption: an encrypted group call
  // becomes Dovra_Encrypt_Meeting. _IsEncryptEvent is evaluated before the type is overwritten.
  if (_IsCallEvent()) m_nEventType = _IsEncryptEvent() ? Dovra_Encrypt_Meeting : Dovra_Meeting;
  // A small call stays small with fewer than three participants, and the flag sets the retry limit
  // too: with two present RetryLimit gives 3, with three it gives 6.
  const bool small = m_bSmallCall && ParticipantCount() < 3;
  m_bSmallCall = small;
  g_test_join_times = small;
  // Must follow the change of event type above, since the type is an argument here.
  _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, false);
  if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
  _toCallBack(nullptr, Dovra_ConfirmJoinSucceed, Dovra_ErrNone, 0, 0, nullptr);
  _setThreadAction(THREAD_SEND_MODE_CHANGE, nullptr);
  // The active list held back during the prejoin is reported now, and clearing the flag keeps it
  // from being reported twice.
  if (m_bPrejoinRelayMap) {
    _Report_ActiveList();
    m_bPrejoinRelayMap = false;
  }
  _toCallBack(nullptr, Dovra_IsLaserPointerEnabled, Dovra_ErrNone, m_bLaserPointerEnabled, 0, nullptr);
  _toCallBack(nullptr, Dovra_IsWhiteBoardEnabled, Dovra_ErrNone, m_bWhiteBoardEnabled, 0, nullptr);
  _toCallBack(nullptr, Dovra_AnnotationUndoEnabled, Dovra_ErrNone, m_bUndoEnabled, 0, nullptr);
}

void DovraNetwork::HandleCloseEvent(int reason, int number) {
  printlogger("M_C_CloseEvent type = %d.\n", reason);
  // Used at the very end for the reasons that have no status of their own; those that return
  // earlier ignore it.
  const Dovra_Status status = _MappingCloseReasonToState(reason);
  if (reason == 2 || reason == 99) {
    // With a limit of 3, counts 0 to 3 still lead to a new attempt and 4 gives up. The count
    // includes tries made after failed connections and silences.
    if (m_nTestJoinRetries > RetryLimit()) {
      // Both end on the worker: the link is not closed from its own thread.
      _setThreadAction(THREAD_CLOSEEVENT_BY_NETCLOSE, nullptr);
    } else {
      _ChangeStatus(NStatus_ReconnectingToServer, true, Dovra_ErrNone);
      ++m_nTestJoinRetries;
      _setThreadAction(THREAD_TEST_JOIN, nullptr);
    }
    return;
  }
  switch (reason) {
    case 6: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered); return;
    case 7: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDeviceReject); return;
    case 8: EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDeviceBusy); return;
    case 9: EndJoin(NStatus_ErrorStops, Dovra_Call_Callee_Timeout); return;
    case 10: EndJoin(NStatus_ErrorStops, Dovra_Call_Server_Error); return;
    // Reasons 11 to 13 send their own notification first, while callbacks are still enabled, and
    // then end the join with the mapped status.
    case 11: _toCallBack(nullptr, Dovra_EventHostHangup, Dovra_ErrNone, 0, 0, nullptr); break;
    case 12: _toCallBack(nullptr, Dovra_MeetingHadBeenClosed, Dovra_ErrNone, U(number), 0, nullptr); break;
    case 13: _toCallBack(nullptr, Dovra_YouHaveBeenkickedout, Dovra_ErrNone, U(number), 0, nullptr); break;
    default: break;
  }
  EndJoin(status, Dovra_ErrNone);
}

void DovraNetwork::HandleUpdateMediaAck(int result) {
  if (result == 1) {
    // A success gives the next change its full number of resends again.
    m_nMediaUpdateRetries = 0;
    UpdateOwnMuteStatus(true);
    _toCallBack(nullptr, Dovra_SetMuteResult, Dovra_ErrNone, 1, 0, nullptr);
    m_bMuteSyncPending = false;
    if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
    _toCallBack(nullptr, Dovra_DeviceSwitchResult, Dovra_ErrNone, 1, 0, nullptr);
    return;
  }
  // Failures with the count at 0 to 3 queue a resend; the next one finds 4 and reports the error.
  // The count then stays at 4, so further failures are reported at once until a success resets it.
  if (m_nMediaUpdateRetries < 4) {
    ++m_nMediaUpdateRetries;
    _setThreadAction(THREAD_RESEND_UPDATE_MEDIA, nullptr);
  } else {
    _toCallBack(nullptr, Dovra_DeviceSwitchResult, Dovra_UploadMediaNotUpdated, U(result), 0, nullptr);
  }
}

// The caller's generic settings and requests (video and audio parameter
// ids), the local device switches, and the replay of the stored settings
// into the engine after every engine initialisation.
#include <cstring>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "vx_utility/base64.h"
#include "vx_utility/thread.h"

namespace {

constexpr size_t kMaxAppVersion = 49;
constexpr size_t kMaxRecordingPath = 249;
constexpr size_t kMaxDeviceName = 249;
constexpr int kMuteSyncWaits = 500;

template <typename T>
T At(void* pointer) {
  return *static_cast<const T*>(pointer);
}

// Ids that need no value.
bool TakesNoValue(int id) {
  switch (id) {
    case Dovra_SetDebugLoggerinterface:
    case Dovra_SetForceReconneting:
    case Dovra_PrintDebugTag:
    case Dovra_RequestMeetingRecord:
    case Dovra_SetAppSharingHwnd:
    case Dovra_HangupAll:
    case Dovra_RequestCloseMeeting:
    case Dovra_ForceLowResolutionDT:
    case Dovra_StopDT:
      return true;
    default:
      return false;
  }
}

bool Decode(const void* text, size_t wanted, uint8_t* out) {
  const char* chars = static_cast<const char*>(text);
  std::vector<unsigned char> bytes;
  const int flags = vx_utility::Base64::DO_PARSE_STRICT | vx_utility::Base64::DO_PAD_YES |
                    vx_utility::Base64::DO_TERM_BUFFER;
  if (!vx_utility::Base64::DecodeFromArray(chars, std::strlen(chars), flags, &bytes, nullptr)) return false;
  // A short key would leave stale bytes behind: refused.
  if (bytes.size() < wanted) return false;
  std::memcpy(out, bytes.data(), wanted);
  return true;
}

}  // namespace

using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_FORCE_LOW_RESOLUTION_DESKTOP;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_DX9CAPSTYPE;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_ENCTYPE;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION;
using vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE;

bool DovraNetwork::StoreDeviceName(char* field, const char* name) {
  if (std::strlen(name) > kMaxDeviceName) return false;
  std::lock_guard<std::mutex> lock(m_mtxStreams);
  if (std::strcmp(field, name) == 0) return false;
  std::strcpy(field, name);
  return true;
}

bool DovraNetwork::SetLocalEncryptionInfo(const Dovra_ComboStructure& value) {
  bool result = true;
  if (value.p_arg1 && value.p_arg2) {
    uint8_t public_key[CKeyHandler::kKeySize];
    uint8_t private_key[CKeyHandler::kPrivateKeySize];
    // Both keys or neither: a half-decoded pair changes nothing.
    if (!Decode(value.p_arg1, sizeof(public_key), public_key) ||
        !Decode(value.p_arg2, sizeof(private_key), private_key)) {
      printlogger("Dovra_SetLocalEncryptionInfo : key decoding failed.\n");
      return false;
    }
    std::lock_guard<std::mutex> lock(m_mtxParams);
    std::memcpy(m_LocalIdentityPublic, public_key, sizeof(public_key));
    std::memcpy(m_LocalIdentityPrivate, private_key, sizeof(private_key));
    m_bLocalIdentity = true;
  }
  if (m_pKeyHandler) {
    uint8_t public_key[CKeyHandler::kKeySize];
    uint8_t private_key[CKeyHandler::kPrivateKeySize];
    {
      std::lock_guard<std::mutex> lock(m_mtxParams);
      std::memcpy(public_key, m_LocalIdentityPublic, sizeof(public_key));
      std::memcpy(private_key, m_LocalIdentityPrivate, sizeof(private_key));
    }
    m_pKeyHandler->SetMyIK(public_key, private_key);
  }
  return result;
}

void DovraNetwork::SetRotation(int angle, int source) {
  const bool angle_ok = angle == 0 || angle == 90 || angle == 180 || angle == 270;
  const bool source_ok = source == 0 || source == 1 || source == 10;
  if (!angle_ok || !source_ok) {
    printlogger("Rotation video angle or src is invalid, angle : %d, src : %d.\n", angle, source);
    return;
  }
  printlogger("Rotation video angle : %d, src : %d.\n", angle, source);
  {
    // Only the last rotation of a source matters to a replay.
    std::lock_guard<std::mutex> lock(m_mtxParams);
    for (auto it = m_RotationList.begin(); it != m_RotationList.end(); ++it) {
      if (it->second == source) {
        m_RotationList.erase(it);
        break;
      }
    }
    m_RotationList.emplace_back(angle, source);
  }
  if (m_peerInitialized) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE, &angle,
                                                 &source, nullptr);
}

void DovraNetwork::SetPinList(const Dovra_ComboStructure& value) {
  printlogger("Dovra_SetVideoPinList in.\n");
  int request = value.p_arg1 ? At<int>(value.p_arg1) : 0;
  unsigned count = value.p_arg2 ? At<unsigned>(value.p_arg2) : 0;
  const uint32_t* ids = static_cast<const uint32_t*>(value.p_arg3);
  if (!ids) count = 0;
  printlogger("Dovra_SetVideoPinList request_id = %d.\n", request);
  printlogger("Dovra_SetVideoPinList pin_list_count = %d.\n", static_cast<int>(count));
  for (unsigned i = 0; i < count; ++i) {
    printlogger("Dovra_SetVideoPinList pin_list[%d] = %d.\n", static_cast<int>(i), static_cast<int>(ids[i]));
  }
  printlogger("Dovra_SetVideoPinList request_id : %d, pin_list_count : %d.\n", request, static_cast<int>(count));
  std::vector<uint32_t> list(ids, ids + count);
  {
    std::lock_guard<std::mutex> lock(m_mtxParams);
    m_nPinRequestId = request;
    m_PinList = list;
  }
  if (m_peerInitialized) {
    m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST, &request, &count,
                            list.empty() ? nullptr : list.data());
  }
}

bool DovraNetwork::SetVideoParam(Dovra_Video_Effect id, void* value) {
  printlogger("SetVideoParam : id %d.\n", static_cast<int>(id));
  if (!value && !TakesNoValue(id)) {
    // The recording refusal needs its flag; without it nothing is changed.
    return false;
  }
  return SetVideoParamValue(id, value);
}

bool DovraNetwork::SetVideoParamValue(Dovra_Video_Effect id, void* value) {
  const bool joined = m_bInMeeting;
  const bool waiting = m_bPrejoin || m_bInLobby;
  const bool ready = m_peerInitialized;
  const Dovra_Event_Type event = static_cast<Dovra_Event_Type>(m_nEventType.load());
  switch (id) {
    case Dovra_DisplayMode:
      _ChangeDisplayMode(static_cast<Dovra_Mode_type>(At<int>(value)), true);
      return true;
    case Dovra_SetDesktopDevice:
      if (StoreDeviceName(m_szDesktopName, static_cast<const char*>(value)) && m_bDesktopSharing &&
          !m_bDesktopReceived && !waiting) {
        _defineRTCdevices(event, m_Dovramode, true);
      }
      return true;
    case Dovra_SetVideoDevice:
      if (StoreDeviceName(m_szWebcamName, static_cast<const char*>(value)) && m_bWebcamEnabled && !waiting) {
        _defineRTCdevices(event, m_Dovramode, true);
      }
      return true;
    case Dovra_SetAPPVersion: {
      const char* text = static_cast<const char*>(value);
      if (std::strlen(text) > kMaxAppVersion) {
        printlogger("Dovra_SetAPPVersion : size too big.\n");
        return true;
      }
      {
        std::lock_guard<std::mutex> lock(m_mtxParams);
        m_strAppVersion = text;
      }
      if (joined) {
        m_pWSHandler->SendAppVersion(text);
      } else {
        m_bAppVersionPending = true;
      }
      return true;
    }
    case Dovra_SetDebugLoggerinterface:
      DbgSetLogSink(value);
      m_pRTCHandler->SetLoggerSinkInterface(value);
      if (m_pKeyHandler) m_pKeyHandler->SetLoggerSinkInterface(value);
      return true;
    case Dovra_SetForceReconneting:
      m_bRTCReconnectPending = true;
      if (joined) {
        _ChangeStatus(NStatus_ReconnectingToServer, false, Dovra_ErrNone);
        ++m_nTestJoinRetries;
        _setThreadAction(THREAD_TEST_JOIN, nullptr);
      }
      return true;
    case Dovra_SetIsUsingTervicam:
    case Dovra_SetIsTervicamInstalled:
      if (joined) m_pWSHandler->SendUserInfo(id == Dovra_SetIsUsingTervicam ? 1 : 2, At<bool>(value), nullptr, true);
      return true;
    case Dovra_SetRecordingPath: {
      const char* text = static_cast<const char*>(value);
      if (std::strlen(text) > kMaxRecordingPath) {
        printlogger("Dovra_SetRecordingPath : size too big.\n");
        return true;
      }
      std::lock_guard<std::mutex> lock(m_mtxParams);
      m_strRecordingPath = text;
      return true;
    }
    case Dovra_StartRecord: {
      const bool on = At<bool>(value);
      m_bRecording = on;
      m_pRTCHandler->EnableRecording(on, m_nRecordingMode);
      if (!joined) {
        m_bRecordingPending = true;
        return true;
      }
      m_pWSHandler->SendRecordingStatus(on);
      const bool changed =
          on ? m_pWSHandler->AddMyselftoRecordingUsers() : m_pWSHandler->RemoveMyselffromRecordingUsers();
      if (!changed) return false;
      _setThreadAction(THREAD_POST_RECORDING_USER, nullptr);
      return true;
    }
    case Dovra_SetRecordingMode:
      m_nRecordingMode = At<int>(value);
      return true;
    case Dovra_SendAnonymousChat: {
      printlogger(
          "!!! Dovra_SendAnonymousChat is deprecated !!! Please use SendAnonymousChatMsg3 for instead. \n");
      Dovra_ChatMessageEx message = At<Dovra_ChatMessageEx>(value);
      message.chat_Msg[sizeof(message.chat_Msg) - 1] = '\0';
      message.user_name[sizeof(message.user_name) - 1] = '\0';
      // The anonymous message has no encryption flag: never in the clear in
      // an encrypted meeting.
      if (_IsEncryptEvent()) {
        printlogger("Dovra_SendAnonymousChat refused in an encrypted event.\n");
        return true;
      }
      if (joined) {
        m_pWSHandler->SendAnonymousChatMessage(message.chat_Msg, message.user_name, message.msg_id,
                                               message.is_private);
        if (message.like_count > 0) m_pWSHandler->SendChatLikeCounts(message.msg_id, message.like_count);
      }
      return true;
    }
    case Dovra_SetChatMsgLikeCount: {
      const Dovra_ChatMessageEx& message = *static_cast<const Dovra_ChatMessageEx*>(value);
      if (joined && message.like_count >= 1) m_pWSHandler->SendChatLikeCounts(message.msg_id, message.like_count);
      return true;
    }
    case Dovra_ConfigUserRecord:
      if (joined) m_pWSHandler->SendConfigRecording(At<int>(value));
      return true;
    case Dovra_SetUserDeviceID: {
      std::lock_guard<std::mutex> lock(m_mtxParams);
      m_strDeviceID = static_cast<const char*>(value);
      return true;
    }
    case Dovra_PrintDebugTag:
      printlogger("Dovra_PrintDebugTag, have issue around here?\n");
      return true;
    case Dovra_SetUserDeviceInfo: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      std::lock_guard<std::mutex> lock(m_mtxParams);
      if (combo.p_arg1) m_strOSInfo = static_cast<const char*>(combo.p_arg1);
      if (combo.p_arg2) m_strCPUInfo = static_cast<const char*>(combo.p_arg2);
      if (combo.p_arg3) m_strGPUInfo = static_cast<const char*>(combo.p_arg3);
      return true;
    }
    case Dovra_SetLowResolutionCamEnable: {
      bool on = At<bool>(value);
      m_bLowResWebcam = on;
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM, &on,
                                         nullptr, nullptr);
      return true;
    }
    case Dovra_SendClientStatusToServer:
      m_pRTCHandler->SendUIMsg(At<unsigned>(value));
      return true;
    case Dovra_SetLocalEncryptionInfo:
      return SetLocalEncryptionInfo(*static_cast<const Dovra_ComboStructure*>(value));
    case Dovra_ParticipantEncryptVerified:
      _HandleParticipantIKList(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_ForbidMeetingRecord: {
      const bool forbid = At<bool>(value);
      {
        std::lock_guard<std::mutex> lock(m_mtxParticipants);
        m_myInfo.is_forbid_record = forbid;
      }
      if (joined) m_pWSHandler->SendUserInfo(9, forbid, nullptr, true);
      return true;
    }
    case Dovra_RequestMeetingRecord:
      if (joined) m_pWSHandler->SendUserInfo(10, 0, nullptr, true);
      return true;
    case Dovra_ParticipantVerifyFailed:
      _SendVerifyFailedList(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_RequestLaserPointer:
    case Dovra_RequestWhiteBoardPen: {
      const bool on = At<bool>(value);
      const bool laser = id == Dovra_RequestLaserPointer;
      (laser ? m_bLaserPointerRequested : m_bWhiteBoardPenRequested) = on;
      if (joined) m_pWSHandler->SendUserRequestMsg(laser ? 1 : 2, on, 0);
      return true;
    }
    case Dovra_BroadcastDesktopAspect: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      if (!combo.p_arg1 || !combo.p_arg2) return true;
      m_nDesktopWidth = At<int>(combo.p_arg1);
      m_nDesktopHeight = At<int>(combo.p_arg2);
      if (m_Dovramode == Dovra_Desktop) _BroadcastDesktopAspectRatio(m_nDesktopWidth, m_nDesktopHeight);
      return true;
    }
    case Dovra_EnableLaserPointer:
    case Dovra_EnableWhiteBoard:
      (id == Dovra_EnableLaserPointer ? m_bLaserPointerEnabled : m_bWhiteBoardEnabled) = At<bool>(value);
      if (joined) SendUpdateMediaNow();
      return true;
    case Dovra_SetAppSharingHwnd:
      m_hAppSharingWindow = value;
      return true;
    case Dovra_BroadcastAPPPosition: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      if (combo.p_arg1 && combo.p_arg2 && combo.p_arg3 && combo.p_arg4) _BroadcastAPPPosition(combo);
      return true;
    }
    case Dovra_SetDesktopResoltion: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      if (!combo.p_arg1 || !combo.p_arg2) return true;
      int width = At<int>(combo.p_arg1), height = At<int>(combo.p_arg2);
      m_nDesktopWidth = width;
      m_nDesktopHeight = height;
      if (joined) m_pWSHandler->SendDesktopResolution(width, height);
      return true;
    }
    case Dovra_SetDTShareReadingOn:
      m_bDTShareReadingOn = At<bool>(value);
      return true;
    case Dovra_SetNetworkInfo:
      m_pWSHandler->SendUserInfo(12, 0, static_cast<const char*>(value), true);
      return true;
    case Dovra_PickingUser: {
      int user = At<int>(value);
      m_pWSHandler->SendPickupUser(user);
      return true;
    }
    case Dovra_HangupUser:
    case Dovra_HangupAll: {
      int user = id == Dovra_HangupUser ? At<int>(value) : 0;
      m_pWSHandler->SendHangupUser(id == Dovra_HangupUser ? 1 : 2, user);
      return true;
    }
    case Dovra_EnableUndo: {
      const bool on = At<bool>(value);
      m_bUndoEnabled = on;
      if (joined) m_pWSHandler->SendUserRequestMsg(3, on, 0);
      return true;
    }
    case Dovra_SetBlackListVersion: {
      m_nBlackListVersion = At<int>(value);
      int version = m_nBlackListVersion;
      if (joined) m_pWSHandler->SendBlackListVer(version);
      return true;
    }
    case Dovra_RegisterViewerInfo: {
      Dovra_WebinarViewerInfo info = At<Dovra_WebinarViewerInfo>(value);
      info.corporate[sizeof(info.corporate) - 1] = '\0';
      info.department[sizeof(info.department) - 1] = '\0';
      info.title[sizeof(info.title) - 1] = '\0';
      std::string text;
      _BuildCorpInfo(info, &text);
      {
        std::lock_guard<std::mutex> lock(m_mtxParams);
        m_strViewerInfo = text;
      }
      if (joined) m_pWSHandler->SendClientProperties(text);
      return true;
    }
    case Dovra_QueryViewerInfo:
      _HandleQueryClientProperties(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_RequestCloseMeeting:
      if (joined) m_pWSHandler->SendUserRequestMsg(4, 0, 0);
      return true;
    case Dovra_RequestKickUser:
      if (joined) m_pWSHandler->SendUserRequestMsg(5, At<int>(value), 0);
      return true;
    case Dovra_ReportEmotion:
      _HandleReportEmotion(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_ForceLowResolutionDT:
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_FORCE_LOW_RESOLUTION_DESKTOP, nullptr,
                                         nullptr, nullptr);
      return true;
    case Dovra_AddHost:
    case Dovra_RemoveHost: {
      int user = At<int>(value);
      if (id == Dovra_AddHost) {
        m_pWSHandler->SendAddHost(user);
      } else {
        m_pWSHandler->SendRemoveHost(user);
      }
      return true;
    }
    case Dovra_StopDT:
      m_pWSHandler->SendStopDT();
      return true;
    case Dovra_WRAllow:
      m_pWSHandler->SendWRAllow(At<int>(value));
      return true;
    case Dovra_WRBack:
      m_pWSHandler->SendWRBack(At<int>(value));
      return true;
    case Dovra_WRAllowList:
      _HandleWRAllowList(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_RotationVideo: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      if (combo.p_arg1 && combo.p_arg2) SetRotation(At<int>(combo.p_arg1), At<int>(combo.p_arg2));
      return true;
    }
    case Dovra_SetUseVirtualBK: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      if (!combo.p_arg1 || !combo.p_arg2) return true;
      int kind = At<int>(combo.p_arg1);
      std::string path = static_cast<const char*>(combo.p_arg2);
      {
        std::lock_guard<std::mutex> lock(m_mtxParams);
        m_nVirtualBKKind = kind;
        m_strVirtualBKPath = path;
      }
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND, &kind,
                                         &path[0], nullptr);
      return true;
    }
    case Dovra_SetGoogleHead: {
      int head = At<int>(value);
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD, &head, nullptr, nullptr);
      return true;
    }
    case Dovra_SetEnableSendLogToS: {
      int on = At<bool>(value) ? 1 : 0;
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S, &on, nullptr,
                                         nullptr);
      return true;
    }
    case Dovra_SetD3DManger:
      printlogger("Dovra_SetD3DManger, m_peerInitialized : %d.\n", ready);
      return true;
    case Dovra_SetVideoPinList:
      SetPinList(*static_cast<const Dovra_ComboStructure*>(value));
      return true;
    case Dovra_SetRemoteVideoResolution: {
      const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
      printlogger("Dovra_SetRemoteVideoResolution in.\n");
      int width = combo.p_arg1 ? At<int>(combo.p_arg1) : -1;
      int height = combo.p_arg2 ? At<int>(combo.p_arg2) : -1;
      printlogger("Dovra_SetRemoteVideoResolution width : %d, height : %d.\n", width, height);
      m_nRemoteVideoWidth = width;
      m_nRemoteVideoHeight = height;
      if (ready) m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION, &width,
                                         &height, nullptr);
      return true;
    }
    case Dovra_SendLocalNetworkTestResult:
      m_pWSHandler->SendLocalNetworkTestResult(At<bool>(value));
      return true;
    default:
      return true;
  }
}

bool DovraNetwork::SetAudioParam(Dovra_Audio_Effect id, void* value) {
  printlogger("SetAudioParam : id %d.\n", static_cast<int>(id));
  if (!value) return false;
  return SetAudioParamValue(id, value);
}

bool DovraNetwork::SetAudioParamValue(Dovra_Audio_Effect id, void* value) {
  const bool ready = m_peerInitialized;
  auto level_pack = [&](LevelPack* pack) {
    const Dovra_ComboStructure& combo = *static_cast<const Dovra_ComboStructure*>(value);
    std::lock_guard<std::mutex> lock(m_mtxParams);
    if (combo.p_arg1) pack->enable = At<bool>(combo.p_arg1);
    if (combo.p_arg2) pack->max_db = At<int>(combo.p_arg2);
    if (combo.p_arg3) pack->min_db = At<int>(combo.p_arg3);
    return *pack;
  };
  auto feature = [&](std::atomic<bool>* flag, vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID control, bool apply) {
    bool on = At<bool>(value);
    *flag = on;
    if (ready && apply) m_pRTCHandler->Backdoor(control, &on, nullptr, nullptr);
  };
  switch (id) {
    case Dovra_SetMicrophoneDevice:
      if (StoreDeviceName(m_szMicName, static_cast<const char*>(value)) && m_bMicEnabled && !m_bPrejoin &&
          !m_bInLobby) {
        _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, true);
      }
      return true;
    case Dovra_SetAllAudioMute:
      m_pWSHandler->SendConfigMicMute(0, At<bool>(value));
      return true;
    case Dovra_SetPinkNoisePack: {
      const LevelPack pack = level_pack(&m_PinkNoise);
      if (ready) m_pRTCHandler->EnablePinkNoise(pack.enable, pack.max_db, pack.min_db);
      return true;
    }
    case Dovra_SetPoorConnectionAudioPack: {
      const LevelPack pack = level_pack(&m_PoorConnection);
      if (ready) m_pRTCHandler->EnablePoorConnectionAudioIndicator(pack.enable, pack.max_db, pack.min_db);
      return true;
    }
    case Dovra_SetSystemVolume:
      m_nSystemVolume = At<int>(value);
      if (ready) m_pRTCHandler->UpdateSystemVolume(m_nSystemVolume);
      return true;
    case Dovra_SetLoopBackMixingEnable:
      feature(&m_bLoopBackMixing, PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING, true);
      return true;
    case Dovra_SetLoopBackAECEnable:
      feature(&m_bLoopBackAEC, PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC, true);
      return true;
    case Dovra_SetIsWebinarVoice:
      feature(&m_bWebinarVoice, PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE,
              m_nEventType == Dovra_Webinar_Asking_Host);
      return true;
    case Dovra_SetDefaultAudioSpeakerState:
      m_bSpeakerMuted = At<bool>(value);
      return true;
    case Dovra_SetEnableDeclick:
      feature(&m_bDeclick, PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK, true);
      return true;
    default:
      return true;
  }
}

bool DovraNetwork::GetVideoParam(Dovra_Video_Effect id, void* out) {
  printlogger("GetVideoParam effect_id : %d.\n", static_cast<int>(id));
  if (!out && id != Dovra_GetChatUserInfo && id != Dovra_GetDx9CapsTypeReq && id != Dovra_GetEncTypeReq) return false;
  switch (id) {
    case Dovra_GetVideoDeviceStatus: {
      bool on = m_bWebcamEnabled;
      if (m_bInMeeting && !m_bPrejoin && !m_bInLobby && !m_bDesktopReceived) on = on && m_bWebcamActive;
      *static_cast<bool*>(out) = on;
      return true;
    }
    case Dovra_GetMeetingStatus: {
      std::lock_guard<std::mutex> lock(m_mtxStatus);
      *static_cast<int*>(out) = m_nStatus;
      return true;
    }
    case Dovra_GetErrorCodeWithStatus: {
      std::lock_guard<std::mutex> lock(m_mtxStatus);
      *static_cast<int*>(out) = m_nStatusError;
      return true;
    }
    case Dovra_GetChatUserInfo:
      m_pWSHandler->SendQueryChatUserInfo();
      return true;
    case Dovra_GetParticipantLimit:
      *static_cast<int*>(out) = m_nParticipantLimit;
      return true;
    case Dovra_GetEventTimeLimit:
      *static_cast<int*>(out) = m_nEventTimeLimit;
      return true;
    case Dovra_GetDx9CapsTypeReq:
    case Dovra_GetEncTypeReq: {
      const bool dx9 = id == Dovra_GetDx9CapsTypeReq;
      printlogger(dx9 ? "Dovra_GetDx9CapsReq m_peerInitialized : %d.\n" : "Dovra_GetEncTypeReq m_peerInitialized : %d.\n",
                  m_peerInitialized.load());
      if (m_peerInitialized) {
        m_pRTCHandler->Backdoor(dx9 ? PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_DX9CAPSTYPE
                                    : PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_ENCTYPE,
                                nullptr, nullptr, nullptr);
      } else {
        _toCallBack(nullptr, dx9 ? Dovra_Dx9CapsTypeResult : Dovra_EncTypeResult, Dovra_ErrNone,
                    static_cast<unsigned>(-1), static_cast<unsigned>(-1), nullptr);
      }
      return true;
    }
    default:
      return true;
  }
}

bool DovraNetwork::GetAudioParam(Dovra_Audio_Effect id, void* out) {
  if (!out && id != Dovra_GetAudioDataforLog) return false;
  switch (id) {
    case Dovra_GetAudioDeviceStatus: {
      bool on = m_bMicEnabled;
      if (m_bInMeeting && !m_bPrejoin && !m_bInLobby) on = on && m_bMicActive;
      *static_cast<bool*>(out) = on;
      return true;
    }
    case Dovra_GetAudioDataforLog:
      if (m_peerInitialized) RequestAudioDump(4);
      return true;
    default:
      return true;
  }
}

bool DovraNetwork::SetActiveParticipantNum(int count) {
  printlogger("SetActiveParticipantNum = %d.\n", count);
  m_nMaxDownloadCount = count;
  if (m_bInMeeting) m_pWSHandler->SendNewDownloadCount(count);
  return true;
}

bool DovraNetwork::SetLocalEnabledDevice(bool webcam, bool, bool microphone) {
  printlogger("SetLocalEnabledDevice.\n");
  for (int i = 0; i < kMuteSyncWaits && m_bMuteSyncPending; ++i) vx_utility::Thread::Sleep(1);
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    if (m_myInfo.id == 0) {
      m_myInfo.video_mute = !webcam;
      m_myInfo.audio_mute = !microphone;
    }
  }
  if (webcam == m_bWebcamEnabled && microphone == m_bMicEnabled) return true;
  m_bWebcamEnabled = webcam;
  m_bWebcamEnabledSaved = webcam;
  m_bMicEnabled = microphone;
  if ((m_bInMeeting && !m_bPrejoin && !m_bInLobby) || m_bPreviewRequested) {
    return _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, true);
  }
  return true;
}

bool DovraNetwork::SendUserMsg(int user_id, const char* data, unsigned int length) {
  return m_pRTCHandler->SendUserMsg(user_id, data, length);
}

void DovraNetwork::_SetRTCInitBackdoors() {
  if (!m_peerInitialized) return;
  LevelPack pink, poor;
  std::vector<std::pair<int, int>> rotations;
  int background_kind, pin_request;
  std::string background_path;
  std::vector<uint32_t> pins;
  {
    std::lock_guard<std::mutex> lock(m_mtxParams);
    pink = m_PinkNoise;
    poor = m_PoorConnection;
    rotations = m_RotationList;
    background_kind = m_nVirtualBKKind;
    background_path = m_strVirtualBKPath;
    pin_request = m_nPinRequestId;
    pins = m_PinList;
  }
  m_pRTCHandler->EnablePinkNoise(pink.enable, pink.max_db, pink.min_db);
  m_pRTCHandler->EnablePoorConnectionAudioIndicator(poor.enable, poor.max_db, poor.min_db);
  m_pRTCHandler->UpdateSystemVolume(m_nSystemVolume);
  bool flag = m_bLoopBackMixing;
  m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING, &flag, nullptr, nullptr);
  flag = m_bLoopBackAEC;
  m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC, &flag, nullptr, nullptr);
  if (m_bLowResWebcam) {
    flag = true;
    m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM, &flag, nullptr, nullptr);
  }
  if (m_nEventType == Dovra_Webinar_Asking_Host) {
    flag = m_bWebinarVoice;
    m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE, &flag, nullptr, nullptr);
  }
  flag = m_bDeclick;
  m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK, &flag, nullptr, nullptr);
  for (auto& rotation : rotations) {
    m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE, &rotation.first,
                            &rotation.second, nullptr);
  }
  m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND, &background_kind,
                          &background_path[0], nullptr);
  unsigned count = static_cast<unsigned>(pins.size());
  m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST, &pin_request, &count,
                          pins.empty() ? nullptr : pins.data());
  int width = m_nRemoteVideoWidth, height = m_nRemoteVideoHeight;
  if (width != -1 && height != -1) {
    m_pRTCHandler->Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION, &width, &height,
                            nullptr);
  }
}

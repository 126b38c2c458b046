// Session events into calls of the Python event callable.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "modules/VXMShell/shell/py_values.h"
#include "modules/VXMShell/shell/user_message.h"
#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"

namespace {

using vxm::AppendStolen;
using vxm::DecimalOf;
using vxm::SetStolen;
using vxm::TextIn;
using vxm::TextOf;

constexpr unsigned kLastMessageId = Dovra_LocalNetworkTestRequest;
constexpr int kLowBandwidthFromRelay = -23;
constexpr int kErrorStops = 22;
constexpr int kLaserSlots = 6;

// How a message that carries only numbers reaches Python and the log.
struct PlainCase {
  int id;
  int values;        // -1: no call; 0: (id); 1: (id, first); 2: (id, first, second)
  char log;          // 'D' debug print, 'L' meeting log, 0 none
  const char* line;  // after "[VXMShell] "; may print first and second
};

const PlainCase kPlainCases[] = {
    {Dovra_ReceiveRTCErrors, -1, 'D', "Dovra_ReceiveRTCErrors\n"},
    {Dovra_DeviceSwitchResult, 1, 'D', "Dovra_DeviceSwitchResult\n"},
    {Dovra_SetMuteResult, 1, 'D', "Dovra_SetMuteResult\n"},
    {Dovra_ChangeDisplayNameResult, 1, 'D', "Dovra_ChangeDisplayNameResult\n"},
    {Dovra_EventTime, 2, 'D', "Dovra_EventTime"},
    {Dovra_QueryChatCountAck, 1, 'D', "Dovra_QueryChatCountAck: %d"},
    {Dovra_NotifyRejectUser, 0, 'D', "Dovra_NotifyRejectUser"},
    {Dovra_CreateDeviceTimeout, -1, 'D', "Dovra_CreateDeviceTimeout"},
    {Dovra_APPVersionTooOld, 1, 'D', "Dovra_APPVersionTooOld"},
    {Dovra_RTCEventNotify, -1, 'D', "Dovra_RTCEventNotify"},
    {Dovra_YourMuteStatusChanged, 2, 'D', "Dovra_YourMuteStatusChanged by %d"},
    {Dovra_SendAnonymousChatmsgAck, -1, 'D', "Dovra_SendAnonymousChatmsgAck"},
    {Dovra_ChatLikeCountUpdate, -1, 'D', "Dovra_ChatLikeCountUpdate"},
    {Dovra_PanelistHostStatus, 1, 'D', "Dovra_PanelistHostStatus"},
    {Dovra_YourRecordStatusChanged, 1, 'D', "Dovra_YourRecordStatusChanged"},
    {Dovra_UploadTestProgress, -1, 'D', "Dovra_UploadTestProgress"},
    {Dovra_UploadTestResult, -1, 'D', "Dovra_UploadTestResult"},
    {Dovra_DownloadTestProgress, -1, 'D', "Dovra_DownloadTestProgress"},
    {Dovra_DownloadTestResult, -1, 'D', "Dovra_DownloadTestResult"},
    {Dovra_PanelistHostID, -1, 'D', "Dovra_PanelistHostID"},
    {Dovra_CollectLogAndSend, 0, 'D', "Dovra_CollectLogAndSend"},
    {Dovra_PreJoinSucceed, 2, 'D', "Dovra_PreJoinSucceed"},
    {Dovra_PrejoinUserState, 2, 'D', "Dovra_PrejoinUserState"},
    {Dovra_CollectPastLogAndSend, 0, 'D', "Dovra_CollectPastLogAndSend"},
    {Dovra_HeadPhoneDetectNotify, -1, 'D', "Dovra_HeadPhoneDetectNotify"},
    {Dovra_MicFxEnabled, -1, 'D', "Dovra_MicFxEnabled"},
    {Dovra_UserRequestRecord, 1, 'D', "Dovra_UserRequestRecord:%d"},
    {Dovra_E2EEVerifyFailedNotify, -1, 'D', "Dovra_E2EEVerifyFailedNotify:%d"},
    {Dovra_CollectLogImmediately, 0, 'D', "Dovra_CollectLogImmediately"},
    {Dovra_CollectLogwithNotify, 0, 'D', "Dovra_CollectLogwithNotify"},
    {Dovra_RequestLaserPointerAck, 1, 0, nullptr},
    {Dovra_DesktopHostAspectNotify, 2, 0, nullptr},
    {Dovra_IsLaserPointerEnabled, 1, 0, nullptr},
    {Dovra_APPSharingRegionNotify, -1, 'D', "Dovra_APPSharingRegionNotify"},
    {Dovra_IsSystemSpeakerMuted, -1, 'D', "Dovra_IsSystemSpeakerMuted:%d"},
    {Dovra_EventHostPicking, 1, 'D', "Dovra_EventHostPicking"},
    {Dovra_EventHostHangup, 1, 'D', "Dovra_EventHostHangup"},
    {Dovra_IsWhiteBoardEnabled, 1, 0, nullptr},
    {Dovra_RequestWhiteBoardPenAck, 1, 0, nullptr},
    {Dovra_AnnotationUndoEnabled, 1, 0, nullptr},
    {Dovra_MeetingHadBeenClosed, 1, 0, nullptr},
    {Dovra_YouHaveBeenkickedout, 1, 0, nullptr},
    {Dovra_QueryViewerInfoAck, -1, 'D', "Dovra_QueryViewerInfoAck"},
    {Dovra_AnUserHadBeenKicked, 2, 0, nullptr},
    {Dovra_KickOldUserFailed, 1, 0, nullptr},
    {Dovra_PotEchoDetected, 0, 0, nullptr},
    {Dovra_IsLowResWebcamEnabled, 1, 0, nullptr},
    {Dovra_DowngradeVideoQualityNotify, 0, 0, nullptr},
    {Dovra_IsLowDesktopQualityEnabled, 1, 0, nullptr},
    {Dovra_PhonelineInviteResult, 1, 0, nullptr},
    {Dovra_UsingSpeakerDeviceLost, 0, 0, nullptr},
    {Dovra_DesktopCaptureStopped, 0, 0, nullptr},
    {Dovra_MeetingHost, 0, 'L', "Dovra_MeetingHost\n"},
    {Dovra_BRRegisterAck, 1, 'L', "Dovra_BRRegisterAck arg1=%d\n"},
    {Dovra_BREventTime, 2, 'L', "Dovra_BREventTime arg1=%d, arg2=%d\n"},
    {Dovra_AddHostAck, 2, 'L', "Dovra_AddHostAck arg1=%d, arg2=%d\n"},
    {Dovra_RemoveHostAck, 2, 'L', "Dovra_RemoveHostAck arg1=%d, arg2=%d\n"},
    {Dovra_StopDTAck, 1, 'L', "Dovra_StopDTAck arg1=%d\n"},
    {Dovra_StopDTNotify, 0, 'L', "Dovra_StopDTNotify\n"},
    {Dovra_AddHostNotify, 2, 'L', "Dovra_AddHostNotify arg1=%d, arg2=%d\n"},
    {Dovra_RemoveHostNotify, 2, 'L', "Dovra_RemoveHostNotify arg1=%d, arg2=%d\n"},
    {Dovra_BRRenameAck, 1, 'L', "Dovra_BRRenameAck arg1=%d\n"},
    {Dovra_WRBackAck, 2, 'L', "Dovra_WRBackAck arg1=%d, arg2=%d\n"},
    {Dovra_WRBackNotify, 2, 'L', "Dovra_WRBackNotify arg1=%d, arg2=%d\n"},
    {Dovra_WRHasWaitingRoom, 1, 'L', "Dovra_WRHasWaitingRoom arg1=%d\n"},
    {Dovra_StartRollCallAck, 1, 'L', "Dovra_StartRollCallAck arg1=%d\n"},
    {Dovra_RollCallStopNotify, 0, 'L', "Dovra_RollCallStopNotify\n"},
    {Dovra_UpdateRCDurAck, 1, 'L', "Dovra_UpdateRCDurAck arg1=%d\n"},
    {Dovra_UpdateRCDurNotify, 1, 'L', "Dovra_UpdateRCDurNotify arg1=%d\n"},
    {Dovra_StopRollCallAck, 1, 'L', "Dovra_StopRollCallAck arg1=%d\n"},
    {Dovra_PinVideoResult, 2, 'L', "Dovra_PinVideoResult arg1=%d, arg2=%d\n"},
    {Dovra_ParticipantReset, 0, 'L', "Dovra_ParticipantReset\n"},
    {Dovra_ParticipantUpdateDone, 0, 'L', "Dovra_ParticipantUpdateDone\n"},
    {Dovra_CancelFileUploadAck, 1, 'L', "Dovra_CancelFileUploadAck: res=%d"},
    {Dovra_EncTypeResult, 2, 'L', "Dovra_EncTypeResult arg1=%d, arg2=%d\n"},
    {Dovra_LocalNetworkTestRequest, 0, 'L', "Dovra_LocalNetworkTestRequest\n"},
};

const PlainCase* FindPlainCase(int id) {
  for (const auto& entry : kPlainCases) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The elements of a sequence payload: its first member is the address of
// the first element.
template <typename T>
const T* Elements(const void* payload) {
  return *static_cast<const T* const*>(payload);
}

unsigned Address(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

// The two texts of a completed file upload, each with its length.
struct FileUploadCompletion {
  int32_t length1;
  const char* text1;
  int32_t length2;
  const char* text2;
};

PyObject* ParticipantItem(const Dovra_ParticipantInfo& p) {
  int quality = std::max(static_cast<int>(p.network_quality[0]), static_cast<int>(p.network_quality[1]));
  PyObject* item = PyList_New(0);
  if (!item) return nullptr;
  AppendStolen(item, PyLong_FromLong(p.id));
  AppendStolen(item, TextIn(p.nickname));
  AppendStolen(item, TextIn(p.vx_account));
  AppendStolen(item, PyBool_FromLong(p.audio_mute));
  AppendStolen(item, PyBool_FromLong(p.video_mute));
  AppendStolen(item, TextIn(p.encrypt_fingerprint));
  AppendStolen(item, PyLong_FromLong(quality));
  AppendStolen(item, PyLong_FromLong(p.platform));
  AppendStolen(item, PyLong_FromLong(static_cast<signed char>(p.state)));
  return item;
}

PyObject* ChatItem(int type, bool with_type, int user_id, PyObject* text, uint64_t time_stamp) {
  PyObject* item = PyList_New(0);
  if (!item) {
    Py_XDECREF(text);
    return nullptr;
  }
  if (with_type) AppendStolen(item, PyLong_FromLong(type));
  AppendStolen(item, PyLong_FromLong(user_id));
  AppendStolen(item, text);
  AppendStolen(item, PyUnicode_FromString(DecimalOf(time_stamp).c_str()));
  return item;
}

// A chat history of either plain generation as Python lists of (user,
// text, time).
template <typename Message>
PyObject* PlainChatHistory(const void* payload, unsigned count) {
  const Message* items = Elements<Message>(payload);
  PyObject* list = PyList_New(0);
  for (unsigned i = 0; list && items && i < count; ++i) {
    AppendStolen(list, ChatItem(0, false, items[i].user_id, TextIn(items[i].chat_Msg), items[i].time_stamp));
  }
  return list;
}

PyObject* TextList(const char* const* texts, int count) {
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (int i = 0; texts && i < count; ++i) AppendStolen(list, TextIn(texts[i], SIZE_MAX));
  return list;
}

}  // namespace

void VXMShell::onDovraCallback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                               unsigned int number2, void* payload) {
  if (context) static_cast<VXMShell*>(context)->onCallback(context, id, code, number1, number2, payload);
}

void VXMShell::CallWithObject(const char* format, int id, PyObject* value) {
  CallBack(format, id, value ? value : Py_None);
  Py_XDECREF(value);
}

void VXMShell::onCallback(void* /*context*/, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                          unsigned int number2, void* payload) {
  if (code != Dovra_ErrNone) {
    dprintf("[VXMShell] onCallback msg_id=%d, error_code=%d\n", id, code);
  } else {
    dprintf("[VXMShell] onCallback msg_id=%d\n", id);
  }
  const int first = static_cast<int>(number1);
  const int second = static_cast<int>(number2);
  // Delivered alike whatever its error code.
  if (id == Dovra_DisplayModeChangeResult) {
    CallBack("ii", id, first);
    return;
  }
  if (code != Dovra_ErrNone) {
    dprintf("[VXMShell] onCallback Error(%d)\n", code);
    if (code == Dovra_Notify_RTCError || code == Dovra_JoinFailed || code == Dovra_RTCError) {
      if (first == kLowBandwidthFromRelay) {
        int level = payload ? *static_cast<const unsigned char*>(payload) : 0;
        CallBack("iii", VXM_Error, kLowBandwidthFromRelay, level);
      } else {
        CallBack("iii", VXM_Error, code, first);
      }
    } else {
      CallBack("iii", VXM_Error, code, -1);
    }
    return;
  }
  if (static_cast<unsigned>(id) > kLastMessageId || id == Dovra_NewBlackListFileURL ||
      id == Dovra_Dx9CapsTypeResult) {
    CallBack("iii", VXM_Error, VXM_MsgNotHandle, id);
    return;
  }
  if (const PlainCase* plain = FindPlainCase(id)) {
    if (plain->log) {
      char line[256];
      snprintf(line, sizeof(line), plain->line, first, second);
      if (plain->log == 'D') dprintf("[VXMShell] %s", line);
      if (plain->log == 'L') dumpLog2Logger("[VXMShell] %s", line);
    }
    switch (plain->values) {
      case 0: CallBack("i", id); break;
      case 1: CallBack("ii", id, first); break;
      case 2: CallBack("iii", id, first, second); break;
      default: break;
    }
    return;
  }
  DispatchPayload(id, number1, number2, payload);
}

void VXMShell::DispatchPayload(Dovra_Msg_ID id, unsigned int number1, unsigned int number2, void* payload) {
  const int first = static_cast<int>(number1);
  const int second = static_cast<int>(number2);
  switch (id) {
    case Dovra_JoinResult:
      dprintf("[VXMShell] Dovra_JoinResult:%i User ID: %i\n", first, second);
      CallBack("i[ii]", id, first, second);
      return;
    case Dovra_ConfirmJoinSucceed:
      dprintf("[VXMShell] Dovra_ConfirmJoinSucceed");
      CallBack("ii", id, 1);
      return;
    case Dovra_VideoCaptureEvent:
      if (number1 == 2) {
        dprintf("[VXMShell] Dovra_VideoCaptureEvent Notify: %d\n", second);
        CallBack("ii", id, second);
      } else if (number1 == 1) {
        dprintf("[VXMShell] Dovra_VideoCaptureEvent Error: %d\n", second);
        CallBack("ii", VXM_VideoCaptureError, second);
      } else {
        dprintf("[VXMShell] Dovra_VideoCaptureEvent Error: unknown type\n");
      }
      return;
    case Dovra_AudioCaptureEvent:
      if (number1 == 1) {
        dprintf("[VXMShell] Dovra_AudioCaptureEvent Error: %d\n", second);
        CallBack("ii", id, second);
      } else {
        dprintf("[VXMShell] Dovra_AudioCaptureEvent Error: unknown type\n");
      }
      return;
    case Dovra_StatusChange:
      OnStatusChange();
      return;
    case Dovra_SaveAudioDataAndSend:
      CallbackSaveAudioDataAndSend(id, "Dovra_SaveAudioDataAndSend", first, payload);
      return;
    case Dovra_SaveAudioDataImmediately:
      CallbackSaveAudioDataAndSend(id, "Dovra_SaveAudioDataImmediately", first, payload);
      return;
    case Dovra_SaveAudioDatawithNotify:
      CallbackSaveAudioDataAndSend(id, "Dovra_SaveAudioDatawithNotify", first, payload);
      return;
    case Dovra_SaveAudioDataToLocal:
      CallbackSaveAudioDataAndSend(id, "Dovra_SaveAudioDataToLocal", first, payload);
      return;
    case Dovra_UserMessageArrived:
      OnUserMessage(first, payload, number2);
      return;
    case Dovra_WRMsg:
      dumpLog2Logger("[VXMShell] Dovra_WRMsg arg1=%d, p_arg3=0x%X\n", first, Address(payload));
      if (payload) {
        PyAutoLock lock;
        CallWithObject("iO", id, TextIn(static_cast<const char*>(payload), SIZE_MAX));
      }
      return;
    case Dovra_InitFileUploadAck:
      // Only a success carries the upload record.
      if (first == 0) break;
      dumpLog2Logger("[VXMShell] Dovra_InitFileUploadAck: res=%d", first);
      CallBack("ii", id, first);
      return;
    case Dovra_SServerInfo:
      if (payload) {
        PyAutoLock lock;
        CallWithObject("iO", id, TextIn(static_cast<const char*>(payload), SIZE_MAX));
      }
      return;
    default:
      break;
  }
  // Everything below reads the payload.
  if (!payload) {
    dprintf("[VXMShell] onCallback msg_id=%d without its data, dropped\n", id);
    return;
  }
  switch (id) {
    case Dovra_UpdateParticipant:
      dprintf("[VXMShell] Dovra_UpdateParticipant count=%d\n", first);
      OnParticipants(Elements<Dovra_ParticipantInfo>(payload), number1);
      return;
    case Dovra_SendChatmsgAck: {
      dprintf("[VXMShell] Dovra_SendChatmsgAck\n");
      std::string time = DecimalOf(*static_cast<const uint64_t*>(payload));
      CallBack("i[iis]", id, first, second, time.c_str());
      return;
    }
    case Dovra_UpdateActiveList: {
      dprintf("[VXMShell] Dovra_UpdateActiveList arg1=%d\n", first);
      const uint32_t* ids = Elements<uint32_t>(payload);
      for (unsigned i = 0; ids && i < number1; ++i) dprintf("[VXMShell] Stream id: %d User id: %d\n", i, ids[i]);
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && ids && i < number1; ++i) AppendStolen(list, PyLong_FromUnsignedLong(ids[i]));
      PyObject* value = list ? Py_BuildValue("[OO]", list, second ? Py_True : Py_False) : nullptr;
      Py_XDECREF(list);
      CallWithObject("iO", id, value);
      return;
    }
    case Dovra_SpeechStatusChange: {
      dprintf("[VXMShell] Dovra_SpeechStatusChange arg1=%d\n", first);
      const Dovra_VoiceActivity* items = Elements<Dovra_VoiceActivity>(payload);
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && items && i < number1; ++i) {
        AppendStolen(list, Py_BuildValue("(ii)", static_cast<int>(items[i].user_id), items[i].voice_active ? 1 : 0));
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_ChangeDisplayName: {
      dprintf("[VXMShell] Dovra_ChangeDisplayName id=%d\n", first);
      PyAutoLock lock;
      PyObject* name = TextIn(static_cast<const char*>(payload), SIZE_MAX);
      CallBack("iiO", id, first, name ? name : Py_None);
      Py_XDECREF(name);
      return;
    }
    case Dovra_QueryChatAck: {
      dprintf("[VXMShell] Dovra_QueryChatAck: %d", first);
      PyAutoLock lock;
      CallWithObject("iO", Dovra_QueryChatAck, PlainChatHistory<Dovra_ChatMessage>(payload, number1));
      return;
    }
    case Dovra_QueryChatAck2: {
      dprintf("[VXMShell] Dovra_QueryChatAck2: %d", first);
      PyAutoLock lock;
      // Both generations of the history reach Python as one event.
      CallWithObject("iO", Dovra_QueryChatAck, PlainChatHistory<Dovra_ChatMessageEx>(payload, number1));
      return;
    }
    case Dovra_QueryChatAck3: {
      dprintf("[VXMShell] Dovra_QueryChatAck3: %d", first);
      const Dovra_ChatMessage3* items = Elements<Dovra_ChatMessage3>(payload);
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && items && i < number1; ++i) {
        AppendStolen(list, ChatItem(items[i].type, true, items[i].user_id, TextIn(items[i].chat_Msg),
                                    items[i].time_stamp));
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_ChatUserInfoAck: {
      dprintf("[VXMShell] Dovra_ChatUserInfoAck: %d", first);
      const Dovra_ChatUserInfo* items = Elements<Dovra_ChatUserInfo>(payload);
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && items && i < number1; ++i) {
        PyObject* item = PyList_New(0);
        if (item) {
          AppendStolen(item, PyLong_FromLong(items[i].user_id));
          AppendStolen(item, TextIn(items[i].nickname));
          AppendStolen(item, TextIn(items[i].vx_account));
        }
        AppendStolen(list, item);
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_MeetingUnderRecording:
    case Dovra_MeetingHost2:
    case Dovra_RequestVerifyUser: {
      // 46 points straight at its array of |second| ids.
      const bool direct = id == Dovra_RequestVerifyUser;
      const unsigned count = direct ? number2 : number1;
      const int32_t* ids = direct ? static_cast<const int32_t*>(payload) : Elements<int32_t>(payload);
      if (id == Dovra_MeetingUnderRecording) dprintf("[VXMShell] Dovra_MeetingUnderRecording");
      if (id == Dovra_RequestVerifyUser) dprintf("[VXMShell] Dovra_RequestVerifyUser");
      if (id == Dovra_MeetingHost2) {
        dumpLog2Logger("[VXMShell] Dovra_MeetingHost2 arg1=%d\n", first);
        for (unsigned i = 0; ids && i < count; ++i) dumpLog2Logger("[VXMShell] Dovra id:%d\n", ids[i]);
      }
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && ids && i < count; ++i) {
        AppendStolen(list, id == Dovra_MeetingHost2 ? PyLong_FromUnsignedLong(static_cast<uint32_t>(ids[i]))
                                                    : PyLong_FromLong(ids[i]));
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_ReceiveNewChatMSGfromServer2: {
      const auto* message = static_cast<const Dovra_ChatMessageEx*>(payload);
      std::string time = DecimalOf(message->time_stamp);
      {
        PyAutoLock lock;
        PyObject* text = TextIn(message->chat_Msg);
        CallBack("i[iOs]", id, message->user_id, text ? text : Py_None, time.c_str());
        Py_XDECREF(text);
      }
      dprintf("[VXMShell] Dovra_ReceiveNewChatMSGfromServer2");
      return;
    }
    case Dovra_ReceiveChatMSG3: {
      dumpLog2Logger("[VXMShell] Dovra_ReceiveChatMSG3: res=%d", first);
      const auto* message = static_cast<const Dovra_ChatMessage3*>(payload);
      std::string time = DecimalOf(message->time_stamp);
      PyAutoLock lock;
      PyObject* text = TextIn(message->chat_Msg);
      CallBack("i[iiOs]", id, message->type, message->user_id, text ? text : Py_None, time.c_str());
      Py_XDECREF(text);
      return;
    }
    case Dovra_LogUploadURL:
    case Dovra_NetSpeedTestNotify:
    case Dovra_BRMove:
    case Dovra_DefaultMicDeviceChange: {
      const char* text = static_cast<const char*>(payload);
      if (id == Dovra_LogUploadURL) dprintf("[VXMShell] Dovra_LogUploadURL");
      if (id == Dovra_NetSpeedTestNotify) dprintf("[VXMShell] Dovra_NetSpeedTestNotify");
      if (id == Dovra_BRMove) dumpLog2Logger("[VXMShell] Dovra_BRMove arg1=%d\n", first);
      // The text is not terminated: only its first bytes are printed.
      if (id == Dovra_DefaultMicDeviceChange) {
        dprintf("[VXMShell] Dovra_DefaultMicDeviceChange arg1=%d, p_arg3 : %.*s\n", first,
                static_cast<int>(std::min<unsigned>(number1, INT32_MAX)), text);
      }
      PyAutoLock lock;
      CallWithObject("iO", id, TextOf(text, number1));
      return;
    }
    case Dovra_BRListHost: {
      dumpLog2Logger("[VXMShell] Dovra_BRListHost arg1=%d, arg2=%d\n", first, second);
      PyAutoLock lock;
      PyObject* text = TextOf(static_cast<const char*>(payload), number1);
      CallBack("iiO", id, second, text ? text : Py_None);
      Py_XDECREF(text);
      return;
    }
    case Dovra_NetWorkQualityNotify: {
      const auto* combo = static_cast<const Dovra_ComboStructure*>(payload);
      auto value = [](const void* p) { return p ? *static_cast<const int32_t*>(p) : 0; };
      CallBack("iiiiiii", id, first, second, value(combo->p_arg3), value(combo->p_arg4), value(combo->p_arg1),
               value(combo->p_arg2));
      return;
    }
    case Dovra_BRList:
    case Dovra_BRRename: {
      const bool one = id == Dovra_BRRename;
      const Dovra_BRListInfo* rooms = one ? static_cast<const Dovra_BRListInfo*>(payload)
                                          : Elements<Dovra_BRListInfo>(payload);
      const unsigned count = one ? 1 : number1;
      dumpLog2Logger(one ? "[VXMShell] Dovra_BRRename arg1=%d\n" : "[VXMShell] Dovra_BRList arg1=%d\n", first);
      for (unsigned i = 0; rooms && i < count; ++i) {
        dumpLog2Logger("[VXMShell] Event id:%.*s,  title=%.*s\n", static_cast<int>(sizeof(rooms[i].event_id)),
                       rooms[i].event_id, static_cast<int>(sizeof(rooms[i].title)), rooms[i].title);
      }
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && rooms && i < count; ++i) {
        PyObject* room = PyDict_New();
        if (room) {
          SetStolen(room, "eventId", TextIn(rooms[i].event_id));
          SetStolen(room, "title", TextIn(rooms[i].title));
        }
        AppendStolen(list, room);
      }
      if (!one) {
        CallWithObject("iO", id, list);
        return;
      }
      PyObject* room = list && PyList_GET_SIZE(list) == 1 ? PyList_GET_ITEM(list, 0) : Py_None;
      CallBack("iiO", id, first, room);
      Py_XDECREF(list);
      return;
    }
    case Dovra_BRStatus: {
      const Dovra_BRStatusInfo* rooms = Elements<Dovra_BRStatusInfo>(payload);
      dumpLog2Logger("[VXMShell] Dovra_BRStatus arg1=%d\n", first);
      for (unsigned i = 0; rooms && i < number1; ++i) {
        dumpLog2Logger("[VXMShell] Event id:%.*s,  count=%d\n", static_cast<int>(sizeof(rooms[i].event_id)),
                       rooms[i].event_id, rooms[i].participant_count);
      }
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && rooms && i < number1; ++i) {
        PyObject* room = PyDict_New();
        if (room) {
          SetStolen(room, "eventId", TextIn(rooms[i].event_id));
          SetStolen(room, "count", PyLong_FromLong(rooms[i].participant_count));
        }
        AppendStolen(list, room);
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_BRMsg: {
      const auto* combo = static_cast<const Dovra_ComboStructure*>(payload);
      dumpLog2Logger("[VXMShell] Dovra_BRMsg p_arg3=0x%X\n", Address(payload));
      dumpLog2Logger("[VXMShell] p_message:0x%X,  p_hostname=0x%X\n", Address(combo->p_arg1),
                     Address(combo->p_arg2));
      PyAutoLock lock;
      PyObject* message = PyDict_New();
      if (message) {
        SetStolen(message, "msg", TextIn(static_cast<const char*>(combo->p_arg1), SIZE_MAX));
        SetStolen(message, "host name", TextIn(static_cast<const char*>(combo->p_arg2), SIZE_MAX));
      }
      CallWithObject("iO", id, message);
      return;
    }
    case Dovra_WRUserInfoNotify: {
      const Dovra_WRUserInfo* users = Elements<Dovra_WRUserInfo>(payload);
      dumpLog2Logger("[VXMShell] Dovra_WRUserInfoNotify arg1=%d, p_arg3=0x%X\n", first, Address(payload));
      for (unsigned i = 0; users && i < number1; ++i) {
        dumpLog2Logger("[VXMShell] user id:%d,  info=%.*s\n", users[i].user_id,
                       static_cast<int>(sizeof(users[i].info)), users[i].info);
      }
      PyAutoLock lock;
      PyObject* list = PyList_New(0);
      for (unsigned i = 0; list && users && i < number1; ++i) {
        PyObject* user = PyDict_New();
        if (user) {
          SetStolen(user, "userId", PyLong_FromLong(users[i].user_id));
          SetStolen(user, "info", TextIn(users[i].info));
        }
        AppendStolen(list, user);
      }
      CallWithObject("iO", id, list);
      return;
    }
    case Dovra_RollCallStartNotify: {
      dumpLog2Logger("[VXMShell] Dovra_RollCallStartNotify arg1=%d, arg2=%d, p_arg3=0x%X\n", first, second,
                     Address(payload));
      int32_t value = *static_cast<const int32_t*>(payload);
      CallBack("iiii", id, first, second, value == INT32_MAX ? -1 : value);
      return;
    }
    case Dovra_ForwardOption: {
      dumpLog2Logger("[VXMShell] Dovra_ForwardOption p_arg3=0x%X\n", Address(payload));
      const auto* option = static_cast<const Dovra_ForwardOptionInfo*>(payload);
      const int count = std::max(option->option_value_count, 0);
      PyAutoLock lock;
      PyObject* info = PyDict_New();
      if (info) {
        SetStolen(info, "srcUserId", PyLong_FromLong(option->src_user_id));
        SetStolen(info, "optionId", PyLong_FromLong(option->option_id));
        SetStolen(info, "operation", PyLong_FromLong(option->operation));
        SetStolen(info, "flag", PyLong_FromLong(option->flag));
        SetStolen(info, "optionValueCount", PyLong_FromLong(option->option_value_count));
        SetStolen(info, "optionValueList", TextList(option->option_value_list, count));
      }
      CallWithObject("iO", id, info);
      return;
    }
    case Dovra_QosQualityNotify: {
      dumpLog2Logger("[VXMShell] Dovra_QosQualityNotify p_arg3=0x%X\n", Address(payload));
      const auto* q = static_cast<const Dovra_QosQuality*>(payload);
      const std::pair<const char*, uint32_t> fields[] = {
          {"webcam_bitrate_kbps", q->webcam_bitrate_kbps},   {"webcam_framerate", q->webcam_framerate},
          {"webcam_width", q->webcam_width},                 {"webcam_height", q->webcam_height},
          {"desktop_bitrate_kbps", q->desktop_bitrate_kbps}, {"desktop_framerate", q->desktop_framerate},
          {"desktop_width", q->desktop_width},               {"desktop_height", q->desktop_height},
          {"microphone_bitrate_kbps", q->microphone_bitrate_kbps}};
      PyAutoLock lock;
      PyObject* quality = PyDict_New();
      for (const auto& field : fields) {
        if (quality) SetStolen(quality, field.first, PyLong_FromUnsignedLong(field.second));
      }
      CallWithObject("iO", id, quality);
      return;
    }
    case Dovra_InitFileUploadAck: {
      dumpLog2Logger("[VXMShell] Dovra_InitFileUploadAck: res=%d", first);
      const auto* info = static_cast<const Dovra_ChatFileUploadInfo*>(payload);
      PyAutoLock lock;
      PyObject* files = TextList(info->file_upload_url_list, std::max(info->file_upload_url_count, 0));
      PyObject* thumbs = TextList(info->thumb_upload_url_list, std::max(info->thumb_upload_url_count, 0));
      PyObject* expiry = TextOf(info->expiry, info->expiry_string_length);
      CallBack("iiOOO", id, 0, files ? files : Py_None, thumbs ? thumbs : Py_None, expiry ? expiry : Py_None);
      Py_XDECREF(files);
      Py_XDECREF(thumbs);
      Py_XDECREF(expiry);
      return;
    }
    case Dovra_CompleteFileUploadAck: {
      dumpLog2Logger("[VXMShell] Dovra_CompleteFileUploadAck: res=%d", first);
      const auto* done = static_cast<const FileUploadCompletion*>(payload);
      PyAutoLock lock;
      PyObject* text1 = TextOf(done->text1, done->length1);
      PyObject* text2 = TextOf(done->text2, done->length2);
      CallBack("iiOO", id, first, text1 ? text1 : Py_None, text2 ? text2 : Py_None);
      Py_XDECREF(text1);
      Py_XDECREF(text2);
      return;
    }
    default:
      // Every id up to the last has a case above.
      CallBack("iii", VXM_Error, VXM_MsgNotHandle, id);
      return;
  }
}

void VXMShell::OnParticipants(const Dovra_ParticipantInfo* entries, unsigned count) {
  PyAutoLock lock;
  PyObject* active = PyList_New(0);
  PyObject* connecting = PyList_New(0);
  PyObject* inactive = PyList_New(0);
  PyObject* authenticating = PyList_New(0);
  PyObject* waiting = PyList_New(0);
  PyObject* lasers = PyList_New(kLaserSlots);
  if (!active || !connecting || !inactive || !authenticating || !waiting || !lasers) {
    PyErr_Clear();
  } else {
    for (int i = 0; i < kLaserSlots; ++i) {
      Py_INCREF(Py_None);
      PyList_SET_ITEM(lasers, i, Py_None);
    }
    for (unsigned i = 0; entries && i < count; ++i) {
      const Dovra_ParticipantInfo& p = entries[i];
      if (p.state & 4) {
        PyObject* person = PyDict_New();
        if (person) {
          SetStolen(person, "dovraId", PyLong_FromLong(p.id));
          SetStolen(person, "name", TextIn(p.nickname));
          SetStolen(person, "friendId", TextIn(p.vx_account));
          SetStolen(person, "state", PyLong_FromLong(static_cast<signed char>(p.state)));
        }
        AppendStolen(waiting, person);
        continue;
      }
      if (!p.is_active) {
        AppendStolen(inactive, ParticipantItem(p));
        continue;
      }
      AppendStolen(active, ParticipantItem(p));
      if (!p.connected_with_S) AppendStolen(connecting, PyLong_FromLong(p.id));
      if (!p.is_authenticate) AppendStolen(authenticating, PyLong_FromLong(p.id));
      if (p.laser_pointer_idx >= 1 && p.laser_pointer_idx < kLaserSlots) {
        PyObject* id = PyLong_FromLong(p.id);
        if (id) PyList_SetItem(lasers, p.laser_pointer_idx, id);
      }
    }
  }
  const std::pair<int, PyObject*> calls[] = {
      {Dovra_UpdateParticipant, active},   {VXM_UpdateConnectingList, connecting},
      {VXM_UpdateUnActiveList, inactive},  {VXM_AuthenticatingList, authenticating},
      {VXM_UpdateLaserPointerList, lasers}, {VXM_UpdateWaitingRoomList, waiting}};
  for (const auto& call : calls) CallWithObject("iO", call.first, call.second);
}

void VXMShell::OnStatusChange() {
  int32_t status = 0;
  if (m_pDovraNetwork) m_pDovraNetwork->GetVideoParam(Dovra_GetMeetingStatus, &status);
  dprintf("[VXMShell] Dovra_StatusChange:%d", status);
  if (status != kErrorStops) {
    CallBack("ii", Dovra_StatusChange, status);
    return;
  }
  int32_t error = 0;
  if (m_pDovraNetwork) m_pDovraNetwork->GetVideoParam(Dovra_GetErrorCodeWithStatus, &error);
  dprintf("[VXMShell] Dovra_GetErrorCodeWithStatus:%d", error);
  CallBack("ii", VXM_ErrorReport, error);
}

void VXMShell::OnUserMessage(int sender, const void* data, unsigned int length) {
  vxm::UserMessage message;
  // Sent by another participant: dropped unless it is whole.
  if (!vxm::DecodeUserMessage(data, length, &message)) return;
  switch (message.kind) {
    case vxm::kLaserPenPosition:
      CallBack("ihiff", Dovra_UserMessageArrived, static_cast<short>(message.kind), sender,
               static_cast<double>(message.x), static_cast<double>(message.y));
      return;
    case vxm::kWhiteboardCommand:
      CallBack("ihih", Dovra_UserMessageArrived, static_cast<short>(message.kind), sender,
               static_cast<short>(message.command));
      return;
    case vxm::kHandwriting: {
      PyAutoLock lock;
      PyObject* points = PyList_New(0);
      for (const auto& point : message.points) {
        if (points) AppendStolen(points, Py_BuildValue("(dd)", point.first, point.second));
      }
      CallBack("ihihhIO", Dovra_UserMessageArrived, static_cast<short>(message.kind), sender,
               static_cast<short>(message.value_a), static_cast<short>(message.value_b),
               static_cast<unsigned int>(message.value_c), points ? points : Py_None);
      Py_XDECREF(points);
      return;
    }
    default:
      return;
  }
}

void VXMShell::CallbackSaveAudioDataAndSend(int id, const char* name, int size, void* data) {
  dprintf("[VXMShell][CallbackSaveAudioDataAndSend] %s >>", name);
  int32_t dropped = 0;
  int32_t serial = m_dumps.Add(data, static_cast<unsigned int>(size), &dropped);
  if (dropped) dumpLog2Logger("[VXMShell] CallbackSaveAudioDataAndSend drops audio data %d\n", dropped);
  CallBack("iii", VXM_SaveAudioDataAndSend, id, serial);
  dprintf("[VXMShell][CallbackSaveAudioDataAndSend] %s <<", name);
}

void VXMShell::DumpAudioData(int serial, const char* path) {
  PyAutoUnlock unlock;
  dprintf("[VXMShell] DumpAudioData %d\n", serial);
  switch (m_dumps.Write(serial, path)) {
    case vxm::VoiceDumpStore::kNotFound:
      dumpLog2Logger("[VXMShell] DumpAudioData audio data not found");
      break;
    case vxm::VoiceDumpStore::kCannotCreate:
      dumpLog2Logger("[VXMShell] DumpAudioData cannot write %s", path ? path : "(null)");
      break;
    case vxm::VoiceDumpStore::kWritten:
      break;
  }
  dprintf("[VXMShell] DumpAudioData end");
}

void VXMShell::RequestDumpAudioData() {
  if (!m_pDovraNetwork) return;
  dprintf("[VXMShell]RequestDumpAudioData");
  m_pDovraNetwork->GetAudioParam(Dovra_GetAudioDataforLog, nullptr);
}

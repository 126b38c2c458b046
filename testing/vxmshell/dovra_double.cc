// Meeting network library double: records what the shell calls, fires
// session events from its own threads and, during a join, renders a frame
// through the device double.
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <new>
#include <thread>
#include <vector>

#include "dovra/session/api/dovra_network.h"
#include "testing/vxmshell/double_trace.h"

namespace {

// How deep each thread is inside the shell's callback. The session object
// cannot leave or be released from there: it would wait for, or free, the
// code that called it. Kept by thread in one locked map, not in thread-local
// storage, which a module loaded at run time frees unseen by the thread
// checker as its threads end.
class CallbackDepths {
 public:
  void Enter() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_depth[std::this_thread::get_id()];
  }
  void Leave() {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_depth.find(std::this_thread::get_id());
    if (it != m_depth.end() && --it->second == 0) m_depth.erase(it);
  }
  bool Inside() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_depth.count(std::this_thread::get_id()) != 0;
  }

 private:
  std::mutex m_lock;
  std::map<std::thread::id, int> m_depth;
};

CallbackDepths g_inCallback;

class InCallback {
 public:
  InCallback() { g_inCallback.Enter(); }
  ~InCallback() { g_inCallback.Leave(); }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
};

void TraceIfNested(const char* call) {
  if (g_inCallback.Inside()) vxm_double::Trace("NESTED %s", call);
}

class SessionDouble : public IDovraNetwork {
 public:
  SessionDouble() {
    for (int i = vxm_double::EnvInt("VX_DOUBLE_EVENT_THREADS", 0); i > 0; --i) {
      m_threads.emplace_back([this] { FireEvents(); });
    }
  }
  ~SessionDouble() override {
    m_stop = true;
    for (auto& thread : m_threads) thread.join();
  }

  bool SetMediaFactory(void* video_factory, void* audio_factory) override {
    vxm_double::Trace("SetMediaFactory %p %p", video_factory, audio_factory);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_videoFactory = video_factory;
    return true;
  }
  bool JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                 const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                 int company_id, const char* user_info) override {
    return Join("JoinEvent", server_url, join_token, account, event_id, user_name, join_text, join_flags,
                event_type, company_id, user_info);
  }
  bool PreJoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                    const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                    int company_id, const char* user_info) override {
    return Join("PreJoinEvent", server_url, join_token, account, event_id, user_name, join_text, join_flags,
                event_type, company_id, user_info);
  }
  bool LeaveEvent() override {
    TraceIfNested("LeaveEvent");
    return Called("LeaveEvent");
  }
  bool ConfirmJoin() override { return Called("ConfirmJoin"); }
  bool PreviewTest() override { return Called("PreviewTest"); }
  void SetDovraNetworkCallback(DovraNetworkCallback callback, void* context) override {
    vxm_double::Trace("SetDovraNetworkCallback %s", callback ? "set" : "null");
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_callback = callback;
    m_context = context;
  }
  bool SetVideoParam(Dovra_Video_Effect id, void* value) override {
    vxm_double::Trace("SetVideoParam %d %s gil=%d", static_cast<int>(id), DescribeVideo(id, value).c_str(), Gil());
    return true;
  }
  bool SetAudioParam(Dovra_Audio_Effect id, void* value) override {
    vxm_double::Trace("SetAudioParam %d %s gil=%d", static_cast<int>(id), DescribeAudio(id, value).c_str(), Gil());
    return value != nullptr;
  }
  bool GetVideoParam(Dovra_Video_Effect id, void* out) override {
    vxm_double::Trace("GetVideoParam %d gil=%d", static_cast<int>(id), Gil());
    const char* answer = nullptr;
    if (id == Dovra_GetMeetingStatus) answer = "VX_DOUBLE_STATUS";
    if (id == Dovra_GetErrorCodeWithStatus) answer = "VX_DOUBLE_STATUS_ERROR";
    if (id == Dovra_GetParticipantLimit) answer = "VX_DOUBLE_PARTICIPANT_LIMIT";
    if (answer && out) *static_cast<int32_t*>(out) = vxm_double::EnvInt(answer, 0);
    // The encoder-type answer comes at once, on the caller's thread.
    if (vxm_double::EnvInt("VX_DOUBLE_SYNC_CALLBACK", 0)) CallBackNow(Dovra_EncTypeResult, 0xFFFFFFFF, 0xFFFFFFFF, nullptr);
    return true;
  }
  bool GetAudioParam(Dovra_Audio_Effect id, void*) override {
    vxm_double::Trace("GetAudioParam %d gil=%d", static_cast<int>(id), Gil());
    if (id == Dovra_GetAudioDataforLog && vxm_double::EnvInt("VX_DOUBLE_SYNC_CALLBACK", 0)) {
      char dump[] = "local dump";
      CallBackNow(Dovra_SaveAudioDataToLocal, sizeof(dump) - 1, 0, dump);
    }
    return true;
  }
  bool SetParticipantInfo(int target, Dovra_ParticipantInfo* info) override {
    vxm_double::Trace("SetParticipantInfo %d nickname=%s video_mute=%d audio_mute=%d gil=%d", target,
                      info ? Field(info->nickname).c_str() : "null", info ? info->video_mute : -1,
                      info ? info->audio_mute : -1, Gil());
    return true;
  }
  bool SetActiveParticipantNum(int count) override { return Record("SetActiveParticipantNum %d", count); }
  bool SetLocalEnabledDevice(bool camera, bool screen, bool microphone) override {
    return Record("SetLocalEnabledDevice camera=%d screen=%d microphone=%d", camera, screen, microphone);
  }
  bool QueryChatMsgCount() override { return Called("QueryChatMsgCount"); }
  bool QueryChatMsg(int first, int second, char** reply) override {
    return Record("QueryChatMsg %d %d %s", first, second, reply ? "reply" : "null");
  }
  bool SendChatMsg(unsigned int target, char* text, int a, int b) override {
    return Record("SendChatMsg %u %s %d %d", target, Text(text).c_str(), a, b);
  }
  bool Base64KeytoFingerprint(const char* key, int length, char* out, int* capacity) override {
    vxm_double::Trace("Base64KeytoFingerprint %s %d capacity=%d gil=%d", Text(key).c_str(), length,
                      capacity ? *capacity : -1, Gil());
    if (!key || !out || !capacity) return false;
    snprintf(out, static_cast<size_t>(*capacity), "fp:%s", key);
    return true;
  }
  bool SendUserMsg(int destination, const char* data, unsigned int length) override {
    return Record("SendUserMsg %d %u %s", destination, length, Hex(data, length).c_str());
  }
  bool PhonelineInvite(char* a, char* b, char* c, int d, char* e, char* f) override {
    return Record("PhonelineInvite %s %s %s %d %s %s", Text(a).c_str(), Text(b).c_str(), Text(c).c_str(), d,
                  Text(e).c_str(), Text(f).c_str());
  }
  bool PhonelineCancel() override { return Called("PhonelineCancel"); }
  bool PhonelineDTMF(int code) override { return Record("PhonelineDTMF %d", code); }
  bool PhonelineCalleeReadyInMeeting() override { return Called("PhonelineCalleeReadyInMeeting"); }
  bool SetProxyInfo(char* host, unsigned int port, char* user, char* password) override {
    return Record("SetProxyInfo %s %u %s %s", Text(host).c_str(), port, Text(user).c_str(), Text(password).c_str());
  }
  bool BRRegister(int count, Dovra_BRListInfo* rooms, int seconds) override {
    std::string list = rooms ? "" : "null";
    for (int i = 0; rooms && i < count; ++i) list += "[" + Field(rooms[i].event_id) + "|" + Field(rooms[i].title) + "]";
    return Record("BRRegister %d %s %d", count, list.c_str(), seconds);
  }
  bool BRMoveUser(int count, int* ids, char* target) override {
    return Record("BRMoveUser %d %s %s", count, Ints(ids, count).c_str(), Text(target).c_str());
  }
  bool BRMoveRoom(int count, char** ids, char* target) override {
    return Record("BRMoveRoom %d %s %s", count, Texts(ids, count).c_str(), Text(target).c_str());
  }
  bool BRRename(char* event_id, char* title) override {
    return Record("BRRename %s %s", Text(event_id).c_str(), Text(title).c_str());
  }
  bool BRBroadcastMsg(char* text) override { return Record("BRBroadcastMsg %s", Text(text).c_str()); }
  bool StartRollCall(int duration, int count, Dovra_RollCallFieldInfo* fields) override {
    std::string list = fields ? "" : "null";
    for (int i = 0; fields && i < count; ++i) {
      list += "[" + Field(fields[i].field_name) + "|" + std::to_string(fields[i].field_type) + "]";
    }
    return Record("StartRollCall %d %d %s", duration, count, list.c_str());
  }
  bool StopRollCall() override { return Called("StopRollCall"); }
  bool UpdateRCDur(int duration) override { return Record("UpdateRCDur %d", duration); }
  bool ForwardOption(int user_count, int* ids, int option, int value_count, char** values, int operation,
                     int flag) override {
    return Record("ForwardOption %d %s %d %d %s %d %d", user_count, Ints(ids, user_count).c_str(), option,
                  value_count, Texts(values, value_count).c_str(), operation, flag);
  }
  bool QueryChatMsgCount3() override { return Called("QueryChatMsgCount3"); }
  bool QueryChatMsg3(int first, int second, char** reply) override {
    return Record("QueryChatMsg3 %d %d %s", first, second, reply ? "reply" : "null");
  }
  bool SendChatMsg3(Dovra_ChatMessage3*) override { return Called("SendChatMsg3"); }
  bool SendChatMsg3(unsigned int target, char* text, int a, int b) override {
    // As the session object: more than 2000 characters are refused.
    bool ok = text && strlen(text) <= 2000;
    Record("SendChatMsg3 %u %zu %d %d", target, text ? strlen(text) : 0, a, b);
    return ok;
  }
  bool SendAnonymousChatMsg3(unsigned int, char*, char*, int) override { return Called("SendAnonymousChatMsg3"); }
  bool SendFileMsg3(unsigned int target, char* text, int a, int b) override {
    return Record("SendFileMsg3 %u %s %d %d", target, Text(text).c_str(), a, b);
  }
  bool InitFileUpload(char* name, char* format, int first, int second) override {
    return Record("InitFileUpload %s %s %d %d", Text(name).c_str(), Text(format).c_str(), first, second);
  }
  bool CompleteFileUpload() override { return Called("CompleteFileUpload"); }
  bool CancelFileUpload() override { return Called("CancelFileUpload"); }

 private:
  static int Gil() { return vxm_double::HoldsInterpreterLock() ? 1 : 0; }
  bool Called(const char* name) {
    vxm_double::Trace("%s gil=%d", name, Gil());
    return true;
  }
  bool Record(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[1800];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    vxm_double::Trace("%s gil=%d", line, Gil());
    return true;
  }
  // Texts as recorded: "null" for a null pointer, blanks shown as "_".
  static std::string Text(const char* text) {
    if (!text) return "null";
    std::string shown = *text ? text : "''";
    for (char& c : shown) {
      if (c == ' ') c = '_';
    }
    return shown;
  }
  template <size_t N>
  static std::string Field(const char (&field)[N]) {
    return Text(std::string(field, strnlen(field, N)).c_str());
  }
  static std::string Ints(const int* values, int count) {
    if (!values) return "null";
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(values[i]);
    return "[" + list + "]";
  }
  static std::string Texts(char** values, int count) {
    if (!values) return "null";
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + Text(values[i]);
    return "[" + list + "]";
  }
  static std::string Hex(const void* data, size_t length) {
    std::string hex;
    char byte[3];
    for (size_t i = 0; data && i < length; ++i) {
      snprintf(byte, sizeof(byte), "%02x", static_cast<const unsigned char*>(data)[i]);
      hex += byte;
    }
    return hex.empty() ? "-" : hex;
  }
  template <typename T>
  static std::string Number(const void* value) {
    if (!value) return "null";
    return std::to_string(*static_cast<const T*>(value));
  }
  // What SetVideoParam got behind its pointer, by parameter id.
  static std::string DescribeVideo(Dovra_Video_Effect id, const void* value) {
    const auto* combo = static_cast<const Dovra_ComboStructure*>(value);
    switch (id) {
      case Dovra_SetAPPVersion:
      case Dovra_SetRecordingPath:
      case Dovra_SetUserDeviceID:
      case Dovra_SetVideoDevice:
      case Dovra_SetDesktopDevice:
        return "text=" + Text(static_cast<const char*>(value));
      case Dovra_RotationVideo:
        if (!combo) return "null";
        return "{" + Number<uint32_t>(combo->p_arg1) + "," + Number<uint32_t>(combo->p_arg2) + "," +
               (combo->p_arg3 ? "set" : "null") + "," + (combo->p_arg4 ? "set" : "null") + "}";
      case Dovra_SetUseVirtualBK: {
        if (!value) return "null";
        const void* const* pair = static_cast<const void* const*>(value);
        return "{" + Number<int32_t>(pair[0]) + "," + Text(static_cast<const char*>(pair[1])) + "}";
      }
      case Dovra_StartRecord:
      case Dovra_SetLowResolutionCamEnable:
      case Dovra_ForbidMeetingRecord:
      case Dovra_RequestLaserPointer:
      case Dovra_EnableLaserPointer:
      case Dovra_SetDTShareReadingOn:
      case Dovra_RequestWhiteBoardPen:
      case Dovra_EnableWhiteBoard:
      case Dovra_EnableUndo:
      case Dovra_SetEnableSendLogToS:
      case Dovra_SendLocalNetworkTestResult:
        return "bool=" + (value ? std::to_string(*static_cast<const unsigned char*>(value)) : "null");
      case Dovra_DisplayMode:
      case Dovra_SetRecordingMode:
      case Dovra_ConfigUserRecord:
      case Dovra_RequestKickUser:
      case Dovra_AddHost:
      case Dovra_RemoveHost:
      case Dovra_WRAllow:
      case Dovra_WRBack:
      case Dovra_SetGoogleHead:
        return "int=" + Number<int32_t>(value);
      case Dovra_SendClientStatusToServer:
        return "uint=" + Number<uint32_t>(value);
      case Dovra_SetLocalEncryptionInfo:
        if (!combo) return "null";
        return "{" + Text(static_cast<const char*>(combo->p_arg1)) + "," +
               Text(static_cast<const char*>(combo->p_arg2)) + "," + (combo->p_arg3 ? "set" : "null") + "," +
               (combo->p_arg4 ? "set" : "null") + "}";
      case Dovra_ParticipantEncryptVerified:
      case Dovra_ParticipantVerifyFailed:
      case Dovra_ReportEmotion:
      case Dovra_WRAllowList: {
        if (!combo || !combo->p_arg1) return "null";
        int count = *static_cast<const int32_t*>(combo->p_arg1);
        return "{" + std::to_string(count) + "," + Ints(static_cast<const int*>(combo->p_arg2), count) + "," +
               (combo->p_arg3 ? "set" : "null") + "," + (combo->p_arg4 ? "set" : "null") + "}";
      }
      case Dovra_SetVideoPinList: {
        if (!combo || !combo->p_arg1 || !combo->p_arg2) return "null";
        int count = *static_cast<const int32_t*>(combo->p_arg2);
        return "{" + Number<uint32_t>(combo->p_arg1) + "," + std::to_string(count) + "," +
               Ints(static_cast<const int*>(combo->p_arg3), count) + "," + (combo->p_arg4 ? "set" : "null") + "}";
      }
      case Dovra_SetDesktopResoltion:
      case Dovra_BroadcastDesktopAspect:
        if (!combo) return "null";
        return "{" + Number<int32_t>(combo->p_arg1) + "," + Number<int32_t>(combo->p_arg2) + "," +
               (combo->p_arg3 ? "set" : "null") + "," + (combo->p_arg4 ? "set" : "null") + "}";
      case Dovra_SetRemoteVideoResolution:
        if (!combo) return "null";
        return "{" + Number<uint32_t>(combo->p_arg1) + "," + Number<uint32_t>(combo->p_arg2) + "," +
               (combo->p_arg3 ? "set" : "null") + "," + (combo->p_arg4 ? "set" : "null") + "}";
      case Dovra_RegisterViewerInfo: {
        const auto* info = static_cast<const Dovra_WebinarViewerInfo*>(value);
        if (!info) return "null";
        return "{" + std::to_string(info->user_id) + "," + Field(info->corporate) + "," + Field(info->department) +
               "," + Field(info->title) + "}";
      }
      default: {
        char pointer[32];
        snprintf(pointer, sizeof(pointer), "%p", value);
        return pointer;
      }
    }
  }
  static std::string DescribeAudio(Dovra_Audio_Effect id, const void* value) {
    const auto* combo = static_cast<const Dovra_ComboStructure*>(value);
    switch (id) {
      case Dovra_EchoCancellation:
      case Dovra_StreamingByAudio:
      case Dovra_SetSystemVolume:
        return "int=" + Number<int32_t>(value);
      case Dovra_SetMicrophoneDevice:
        return "text=" + Text(static_cast<const char*>(value));
      case Dovra_SetDefaultAudioSpeakerState:
      case Dovra_SetAllAudioMute:
      case Dovra_SetLoopBackMixingEnable:
      case Dovra_SetLoopBackAECEnable:
      case Dovra_SetEnableDeclick:
        return "bool=" + (value ? std::to_string(*static_cast<const unsigned char*>(value)) : "null");
      case Dovra_SetPinkNoisePack:
      case Dovra_SetPoorConnectionAudioPack:
        if (!combo) return "null";
        return "{" + (combo->p_arg1 ? std::to_string(*static_cast<const unsigned char*>(combo->p_arg1)) : "null") +
               "," + Number<int32_t>(combo->p_arg2) + "," + Number<int32_t>(combo->p_arg3) + "," +
               (combo->p_arg4 ? "set" : "null") + "}";
      default: {
        char pointer[32];
        snprintf(pointer, sizeof(pointer), "%p", value);
        return pointer;
      }
    }
  }
  // A callback on the calling thread, as the session object makes for a
  // few requests.
  void CallBackNow(Dovra_Msg_ID id, unsigned int first, unsigned int second, void* payload) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    InCallback inside;
    if (m_callback) m_callback(m_context, id, Dovra_ErrNone, first, second, payload);
  }
  bool Join(const char* name, const char* server_url, const char* join_token, const char* account,
            const char* event_id, const char* user_name, const char* join_text, int join_flags,
            Dovra_Event_Type event_type, int company_id, const char* user_info) {
    vxm_double::Trace("%s gil=%d [%s][%s][%s][%s][%s][%s][%d][%d][%d][%s]", name,
                      vxm_double::HoldsInterpreterLock() ? 1 : 0, server_url, join_token, account, event_id,
                      user_name, join_text, join_flags, static_cast<int>(event_type), company_id, user_info);
    void* factory = nullptr;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      factory = m_videoFactory;
    }
    // A frame whose announcement reaches Python while the join runs.
    if (factory) static_cast<vxm_double::DoubleVideoFactory*>(static_cast<vxrtc::VideoFactory*>(factory))->RenderOnThreadAndWait("join");
    return true;
  }
  void FireEvents() {
    const bool with_data = vxm_double::EnvInt("VX_DOUBLE_EVENT_DATA", 0) != 0;
    unsigned int count = 0;
    while (!m_stop) {
      {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Under the lock: once unregistered, no call reaches the shell.
        InCallback inside;
        if (m_callback) {
          if (with_data) {
            FireWithData(count);
          } else {
            m_callback(m_context, static_cast<Dovra_Msg_ID>(count % 121), Dovra_ErrNone, count, 0, nullptr);
          }
        }
      }
      ++count;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Participants, chats, voice dumps and user messages in turn, each with
  // its payload as the session object passes it.
  void FireWithData(unsigned int count) {
    switch (count % 4) {
      case 0: {
        std::vector<Dovra_ParticipantInfo> people(3);
        for (size_t i = 0; i < people.size(); ++i) {
          people[i].id = static_cast<int>(i + 1);
          snprintf(people[i].nickname, sizeof(people[i].nickname), "user %u", count);
          people[i].is_active = i != 2;
          people[i].connected_with_S = true;
          people[i].laser_pointer_idx = static_cast<int>(i);
        }
        m_callback(m_context, Dovra_UpdateParticipant, Dovra_ErrNone, 3, 0, &people);
        break;
      }
      case 1: {
        std::vector<Dovra_ChatMessage3> chats(2);
        for (auto& chat : chats) {
          chat.type = 1;
          chat.user_id = 7;
          snprintf(chat.chat_Msg, sizeof(chat.chat_Msg), "chat %u \xff", count);
          chat.time_stamp = count;
        }
        m_callback(m_context, Dovra_QueryChatAck3, Dovra_ErrNone, 2, 0, &chats);
        break;
      }
      case 2: {
        std::string dump(64, static_cast<char>(count));
        m_callback(m_context, Dovra_SaveAudioDataImmediately, Dovra_ErrNone, 64, 0, &dump[0]);
        break;
      }
      default: {
        // Laser pen (0.5, 0.25), version 1.
        const unsigned char message[12] = {0, 1, 0, 1, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E};
        m_callback(m_context, Dovra_UserMessageArrived, Dovra_ErrNone, 9, sizeof(message),
                   const_cast<unsigned char*>(message));
        break;
      }
    }
  }

  std::recursive_mutex m_lock;
  DovraNetworkCallback m_callback = nullptr;
  void* m_context = nullptr;
  void* m_videoFactory = nullptr;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) IDovraNetwork* CreateDovraNetworkObject() {
  vxm_double::Trace("CreateDovraNetworkObject");
  if (vxm_double::EnvInt("VX_DOUBLE_NO_SESSION", 0)) return nullptr;
  return new (std::nothrow) SessionDouble;
}

__attribute__((visibility("default"))) void ReleaseDovraNetworkObject(IDovraNetwork** session) {
  vxm_double::Trace("ReleaseDovraNetworkObject");
  TraceIfNested("ReleaseDovraNetworkObject");
  if (!session) return;
  delete *session;
  *session = nullptr;
}

}  // extern "C"

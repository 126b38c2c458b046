// Meeting network library double: records what the shell calls, fires
// session events from its own threads and, during a join, renders a frame
// through the device double.
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dovra/session/api/dovra_network.h"
#include "testing/vxmshell/double_trace.h"

namespace {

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
    std::lock_guard<std::mutex> hold(m_lock);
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
  bool LeaveEvent() override { return Called("LeaveEvent"); }
  bool ConfirmJoin() override { return Called("ConfirmJoin"); }
  bool PreviewTest() override { return Called("PreviewTest"); }
  void SetDovraNetworkCallback(DovraNetworkCallback callback, void* context) override {
    vxm_double::Trace("SetDovraNetworkCallback %s", callback ? "set" : "null");
    std::lock_guard<std::mutex> hold(m_lock);
    m_callback = callback;
    m_context = context;
  }
  bool SetVideoParam(Dovra_Video_Effect id, void* value) override {
    vxm_double::Trace("SetVideoParam %d %p", static_cast<int>(id), value);
    return true;
  }
  bool SetAudioParam(Dovra_Audio_Effect, void*) override { return Called("SetAudioParam"); }
  bool GetVideoParam(Dovra_Video_Effect, void*) override { return Called("GetVideoParam"); }
  bool GetAudioParam(Dovra_Audio_Effect, void*) override { return Called("GetAudioParam"); }
  bool SetParticipantInfo(int, Dovra_ParticipantInfo*) override { return Called("SetParticipantInfo"); }
  bool SetActiveParticipantNum(int) override { return Called("SetActiveParticipantNum"); }
  bool SetLocalEnabledDevice(bool, bool, bool) override { return Called("SetLocalEnabledDevice"); }
  bool QueryChatMsgCount() override { return Called("QueryChatMsgCount"); }
  bool QueryChatMsg(int, int, char**) override { return Called("QueryChatMsg"); }
  bool SendChatMsg(unsigned int, char*, int, int) override { return Called("SendChatMsg"); }
  bool Base64KeytoFingerprint(const char*, int, char*, int*) override { return Called("Base64KeytoFingerprint"); }
  bool SendUserMsg(int, const char*, unsigned int) override { return Called("SendUserMsg"); }
  bool PhonelineInvite(char*, char*, char*, int, char*, char*) override { return Called("PhonelineInvite"); }
  bool PhonelineCancel() override { return Called("PhonelineCancel"); }
  bool PhonelineDTMF(int) override { return Called("PhonelineDTMF"); }
  bool PhonelineCalleeReadyInMeeting() override { return Called("PhonelineCalleeReadyInMeeting"); }
  bool SetProxyInfo(char*, unsigned int, char*, char*) override { return Called("SetProxyInfo"); }
  bool BRRegister(int, Dovra_BRListInfo*, int) override { return Called("BRRegister"); }
  bool BRMoveUser(int, int*, char*) override { return Called("BRMoveUser"); }
  bool BRMoveRoom(int, char**, char*) override { return Called("BRMoveRoom"); }
  bool BRRename(char*, char*) override { return Called("BRRename"); }
  bool BRBroadcastMsg(char*) override { return Called("BRBroadcastMsg"); }
  bool StartRollCall(int, int, Dovra_RollCallFieldInfo*) override { return Called("StartRollCall"); }
  bool StopRollCall() override { return Called("StopRollCall"); }
  bool UpdateRCDur(int) override { return Called("UpdateRCDur"); }
  bool ForwardOption(int, int*, int, int, char**, int, int) override { return Called("ForwardOption"); }
  bool QueryChatMsgCount3() override { return Called("QueryChatMsgCount3"); }
  bool QueryChatMsg3(int, int, char**) override { return Called("QueryChatMsg3"); }
  bool SendChatMsg3(Dovra_ChatMessage3*) override { return Called("SendChatMsg3"); }
  bool SendChatMsg3(unsigned int, char*, int, int) override { return Called("SendChatMsg3"); }
  bool SendAnonymousChatMsg3(unsigned int, char*, char*, int) override { return Called("SendAnonymousChatMsg3"); }
  bool SendFileMsg3(unsigned int, char*, int, int) override { return Called("SendFileMsg3"); }
  bool InitFileUpload(char*, char*, int, int) override { return Called("InitFileUpload"); }
  bool CompleteFileUpload() override { return Called("CompleteFileUpload"); }
  bool CancelFileUpload() override { return Called("CancelFileUpload"); }

 private:
  bool Called(const char* name) {
    vxm_double::Trace("%s gil=%d", name, vxm_double::HoldsInterpreterLock() ? 1 : 0);
    return true;
  }
  bool Join(const char* name, const char* server_url, const char* join_token, const char* account,
            const char* event_id, const char* user_name, const char* join_text, int join_flags,
            Dovra_Event_Type event_type, int company_id, const char* user_info) {
    vxm_double::Trace("%s gil=%d [%s][%s][%s][%s][%s][%s][%d][%d][%d][%s]", name,
                      vxm_double::HoldsInterpreterLock() ? 1 : 0, server_url, join_token, account, event_id,
                      user_name, join_text, join_flags, static_cast<int>(event_type), company_id, user_info);
    void* factory = nullptr;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      factory = m_videoFactory;
    }
    // A frame whose announcement reaches Python while the join runs.
    if (factory) static_cast<vxm_double::DoubleVideoFactory*>(factory)->RenderOnThreadAndWait("join");
    return true;
  }
  void FireEvents() {
    unsigned int count = 0;
    while (!m_stop) {
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // Under the lock: once unregistered, no call reaches the shell.
        if (m_callback) m_callback(m_context, static_cast<Dovra_Msg_ID>(count % 121), Dovra_ErrNone, count, 0, nullptr);
      }
      ++count;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::mutex m_lock;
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
  return new (std::nothrow) SessionDouble;
}

__attribute__((visibility("default"))) void ReleaseDovraNetworkObject(IDovraNetwork** session) {
  vxm_double::Trace("ReleaseDovraNetworkObject");
  if (!session) return;
  delete *session;
  *session = nullptr;
}

}  // extern "C"

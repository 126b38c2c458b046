// DovraNetwork: the session object behind IDovraNetwork. It owns the five
// components (engine adapter, key handler, signalling client, diagnostics
// object, phone-line client), runs one worker thread that executes queued
// actions and the time-driven duties of a meeting, and delivers every
// notification upward through _toCallBack.
#ifndef DOVRA_SESSION_DOVRA_NETWORK_OBJECT_H_
#define DOVRA_SESSION_DOVRA_NETWORK_OBJECT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dovra/protocols/phone_line_handler.h"
#include "dovra/protocols/server_messages.h"
#include "dovra/protocols/signal_records.h"
#include "dovra/protocols/sserver_health_test.h"
#include "dovra/protocols/utility.h"
#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/api/dovra_network.h"
#include "dovra/session/api/dovra_utility.h"
#include "dovra/session/callback_gate.h"
#include "dovra/session/join_texts.h"
#include "dovra/session/key_handler.h"
#include "dovra/session/rtc_handler.h"
#include "vx_utility/Clock.h"


// Worker actions; the names are the worker's log names.
enum DovraThreadState : int {
  THREAD_SEND_MODE_CHANGE = 2,
  THREAD_RTCINFO_UPDATED = 5,
  THREAD_WAIT_FOR_UPDATE_RTCINFO = 6,
  THREAD_TEST_JOIN = 7,
  THREAD_UPDATE_RTC_DOWNLOAD = 8,
  THREAD_WAIT_JOINACK = 9,
  THREAD_WAIT_FOR_DEVICES = 10,
  THREAD_RESEND_UPDATE_MEDIA = 11,
  THREAD_POST_RECORDING_USER = 12,
  THREAD_RESEND_CONFIRM_JOIN = 13,
  THREAD_WAIT_CONFIRMJOINACK = 14,
  THREAD_GET_HWCAPSFROMENV = 15,
  THREAD_PHONELINE_TEST_CONNECT = 16,
  THREAD_PHONELINE_INVITE = 17,
  THREAD_CLOSEEVENT_BY_NETCLOSE = 20,
  THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP = 21,
  THREAD_UPDATERTCINFOACK_WAIT_SSERVER_HEALTH_IP = 22,
  THREAD_EXIT_REQUEST = 98,
  THREAD_EXITED = 99,
};

struct DovraThreadAction {
  int action;
  void* payload;
};

namespace dovra {

// A stop watch that one thread restarts while another reads it.
class SharedStopWatch {
 public:
  SharedStopWatch() { Restart(); }
  void Restart() { m_start = vx_utility::MonotonicTimeInMicroseconds(); }
  int64_t TimeInSeconds() const { return (vx_utility::MonotonicTimeInMicroseconds() - m_start) / 1000000; }

 private:
  std::atomic<int64_t> m_start{0};
};

}  // namespace dovra

// Set for prejoins and small calls: their test joins give up sooner.
extern std::atomic<bool> g_test_join_times;

template <typename Queue>
void clearQueue(Queue& queue) {
  Queue empty;
  std::swap(queue, empty);
}

class DovraNetwork : public IDovraNetwork {
 public:
  DovraNetwork();
  ~DovraNetwork() override;

  DovraNetwork(const DovraNetwork&) = delete;
  DovraNetwork& operator=(const DovraNetwork&) = delete;

  // False when the worker thread could not be started.
  bool WorkerStarted() const { return m_bWorkerStarted; }

  // IDovraNetwork.
  bool SetMediaFactory(void* video_factory, void* audio_factory) override;
  bool JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                 const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                 int company_id, const char* user_info) override;
  bool LeaveEvent() override;
  void SetDovraNetworkCallback(DovraNetworkCallback callback, void* context) override;
  bool SetVideoParam(Dovra_Video_Effect id, void* value) override;
  bool SetAudioParam(Dovra_Audio_Effect id, void* value) override;
  bool GetVideoParam(Dovra_Video_Effect id, void* out) override;
  bool GetAudioParam(Dovra_Audio_Effect id, void* out) override;
  bool SetParticipantInfo(int user_id, Dovra_ParticipantInfo* info) override;
  bool SetActiveParticipantNum(int count) override;
  bool SetLocalEnabledDevice(bool webcam, bool unused, bool microphone) override;
  bool QueryChatMsgCount() override;
  bool QueryChatMsg(int first, int second, char** unused) override;
  bool SendChatMsg(unsigned int message_id, char* text, int user_id, int is_private) override;
  bool PreJoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                    const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                    int company_id, const char* user_info) override;
  bool ConfirmJoin() override;
  bool Base64KeytoFingerprint(const char* key, int length, char* fingerprint, int* fingerprint_length) override;
  bool SendUserMsg(int user_id, const char* data, unsigned int length) override;
  bool PhonelineInvite(char* invite1, char* q_server_host, char* invite2, int invite_number, char* invite3,
                       char* invite4) override;
  bool PhonelineCancel() override;
  bool PhonelineDTMF(int tone) override;
  bool PhonelineCalleeReadyInMeeting() override;
  bool SetProxyInfo(char* host, unsigned int port, char* user, char* password) override;
  bool BRRegister(int count, Dovra_BRListInfo* rooms, int closing) override;
  bool BRMoveUser(int count, int* user_ids, char* destination_event_id) override;
  bool BRMoveRoom(int count, char** source_event_ids, char* destination_event_id) override;
  bool BRRename(char* event_id, char* title) override;
  bool BRBroadcastMsg(char* text) override;
  bool StartRollCall(int duration, int count, Dovra_RollCallFieldInfo* fields) override;
  bool StopRollCall() override;
  bool UpdateRCDur(int duration) override;
  bool ForwardOption(int user_count, int* user_ids, int option_id, int value_count, char** values, int operation,
                     int flag) override;
  bool QueryChatMsgCount3() override;
  bool QueryChatMsg3(int first, int second, char** unused) override;
  bool SendChatMsg3(Dovra_ChatMessage3* message) override;
  bool SendChatMsg3(unsigned int message_id, char* text, int user_id, int is_private) override;
  bool SendAnonymousChatMsg3(unsigned int message_id, char* text, char* user_name, int like_count) override;
  bool SendFileMsg3(unsigned int message_id, char* text, int user_id, int is_private) override;
  bool InitFileUpload(char* file_name, char* thumbnail_format, int first, int second) override;
  bool CompleteFileUpload() override;
  bool CancelFileUpload() override;
  bool PreviewTest() override;

  // The components' messages, through the static shims.
  bool OnReceiveWSMessage(VXServerMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2, void* p3,
                          unsigned long l3);
  bool OnReceiveRTCMessage(RTCMessageType type, void* payload, unsigned long length);
  bool OnReceiveUtilMessage(UtilityMessageType type, void* a, void* b, void* c, void* d);
  bool OnReceiveQMessage(VXQMessages type, void* payload, unsigned long length);
  bool OnReceiveKeyHolderMessage(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2,
                                 void* p3, unsigned long l3);

  // Delivers one notification when a callback is set and notifications are
  // enabled. The callback and its context are read together, so `context`
  // is only the caller's copy of the stored one.
  void _toCallBack(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1, unsigned int number2,
                   void* payload);
  void _setThreadAction(int action, void* payload);
  void _ClearWorkerQueue();
  // No join runs, or it ended: the worker drops what is queued.
  bool JoinIdle();
  // Drops the queue only if the join is still idle once the queue is locked.
  void ClearQueueWhileIdle();

  // Read by tests of the worker and the shims.
  int ThreadState();
  // The state as the relay wait reads it: THREAD_RTCINFO_UPDATED once that
  // was queued after the wait's own action, whatever came after it.
  int RelayWaitState();
  size_t QueuedActions();

  // Lets tests drive and inspect the controller's handlers directly.
  friend class DovraNetworkTestPeer;

 private:
  struct Callback {
    DovraNetworkCallback function = nullptr;
    void* context = nullptr;
    explicit operator bool() const { return function != nullptr; }
  };

  // Worker thread.
  static void _fireDovraListenProc(DovraNetwork* self);
  void WorkerThread();
  bool TakeAction(DovraThreadAction* out);
  void RunAction(const DovraThreadAction& action);
  void RunDuties(unsigned pass);
  bool ExitRequested();
  int RetryLimit() const;
  void SendModeChange();
  void UpdateRTCDownload();
  void ResendUpdateMedia();
  void CloseEventByNetClose();
  void PhonelineTestConnect();
  void PhonelineInvite();

  // Join, rejoin and leave.
  bool _TestJoin();
  bool _TestPreview();
  void _KeepJoinInfo(const char* server_url, const char* join_token, const char* account, const char* event_id,
                     const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                     int company_id, const char* user_info);
  void _ChangeStatus(Dovra_Status status, bool gate, Dovra_Error_Code code);
  Dovra_Status _MappingJoinResultToState(int result, int value, std::string* text);
  Dovra_Status _MappingCloseReasonToState(int reason);
  Dovra_Status _MappingRTCErrorToState(int code);
  bool _IsJoinedFailed(int result);
  bool _IsEncryptEvent();
  bool _IsCallEvent();
  bool _IsBuildWithPhone();
  std::string _BuildDeviceInfo2json();
  void _AppendJoinInfo(std::string* text);
  void _BuildCorpInfo(const Dovra_WebinarViewerInfo& info, std::string* text);
  void _UpdateSServerHealthTestInst(CSServerHealthTest* instance);
  // The acknowledgements of the M server: the relay record, the prejoin flag
  // and the user-id-changed flag of a join answer; the result of an
  // update-RTC-info answer.
  void _HandleJoinAck(const SServerInfo& info, bool prejoin, bool user_id_changed);
  void _HandleJoinAck2(bool prejoin, bool user_id_changed);
  void _HandleJoinAck3(const SServerInfo& info, bool prejoin, bool user_id_changed, const std::string& address);
  void _HandleUpdateRTCInfoAck(int result, const SServerInfo& info);
  void _HandleUpdateRTCInfoAck2(int result);
  void _HandleUpdateRTCInfoAck3(const SServerInfo& info, const std::string& address);
  // Hands the engine the relay address once per relay port.
  void _HandleUpdateRTCInfoAck3Relay(const SServerInfo& info, const std::string& address);
  // Worker actions of the join road.
  void TestJoinAction();
  void WaitForDevices();
  void WaitJoinAck();
  void WaitHealthAddress(int action, CSServerHealthTest* instance);
  void ResendConfirmJoin();
  void WaitConfirmJoinAck();
  // Creates and initialises the engine instance with the session's factories.
  bool InitEngine();
  // Waits in 100-ms steps until `ms` have passed since `since_us`, the join
  // ended or an exit was requested.
  void WaitSpacing(int64_t since_us, int ms);
  void ResetMyInfo();
  Dovra_Status ReadStatus();
  void _RegisterShims();
  void _UnregisterShims();

  // Signalling events.
  void _HandleClientConfig(const std::string& text);
  void _HandleEventAttribute(const std::string& text);
  void HandleJoinAckMessage(int result, bool prejoin, int client_id, const SServerInfo& info);
  void HandleReinitRTC();
  void HandleConfirmJoinAck(int result);
  // `number` is the second value of the two-value close, 0 otherwise.
  void HandleCloseEvent(int reason, int number);
  void HandleUpdateMediaAck(int result);
  // The media update with the engine's last stream report.
  void SendUpdateMediaNow();
  int ParticipantCount();
  // A terminal state: the join ends and the caller hears nothing more.
  void EndJoin(Dovra_Status status, Dovra_Error_Code code);

  // Engine adapter and engine events.
  void _RTCDisconnectHandler(RTCMessageType type, int code);
  void _SetRTCInitBackdoors();
  void HandleRTCError(const RTCErrorRecord& error);
  void RelayFailureCheck(int code);
  void HandleMediaAttributes(const RTCMediaAttributes& media);
  void HandOverStreams(const RTCMediaAttributes& media);
  // Sends the join with these streams unless the last one went out within
  // the safe interval; *elapsed_us gets the time since that one.
  bool SendJoinAfterSafeInterval(const RTCMediaAttributes& media, int64_t* elapsed_us);
  // The join of this attempt that a report within the safe interval held
  // back, sent by the worker with the kept streams once the interval passed.
  void SendDeferredJoin();
  void HandleAudioCapturerEvent(int id, void* payload);
  void HandleRTCEvent(const RTCEventRecord& event);
  void ReportRelayJoined();
  void ClearMicName();
  void HandleCaptureNotify(const RTCCaptureRecord& record);
  void HandleNetworkQualityLevel(const RTCQualityRecord& record);

  // Session parameters, display modes and devices.
  void _ChangeDisplayMode(Dovra_Mode_type mode, bool remember);
  bool _defineRTCdevices(Dovra_Event_Type event, Dovra_Mode_type mode, bool force);
  bool _CheckDesktopHWCaps();
  void _HandleChangeDisplaymodeAck(int type, int answer, void* table, int index);
  int _TranslateVideoCaptureMsg(int notify, int& kind);
  uint16_t _TranslateNetworkQualityReverse(int level_one, int level_two);
  void _BroadcastDesktopAspectRatio(const int& width, const int& height);
  void _BroadcastAPPPosition(const Dovra_ComboStructure& value);
  // Only the microphone, while waiting in a prejoin or the lobby.
  bool WaitingDeviceSet();
  // The display-mode message with the current mode and flags.
  void AnnounceDisplayMode();
  void ApplyDesktopEncodeTable(const std::vector<DesktopEncodeTable>* table, int index);
  void HandleDisplayModeReset(int value);
  // Parameters.
  bool SetVideoParamValue(Dovra_Video_Effect id, void* value);
  bool SetAudioParamValue(Dovra_Audio_Effect id, void* value);
  bool SetLocalEncryptionInfo(const Dovra_ComboStructure& value);
  void SetRotation(int angle, int source);
  void SetPinList(const Dovra_ComboStructure& value);
  // Copies a device name of at most 249 characters; true when it changed.
  bool StoreDeviceName(char* field, const char* name);
  void RequestAudioDump(int kind);

  // Participants.
  void _HandleAddParticipant2();
  void _HandleRemoveParticipant();
  void _UpdateParticipantMuteStatus(int user_id, bool video_mute, bool audio_mute, bool report);
  void _UpdateParticipantDisplayName(int user_id, char* name);
  void _Report_ActiveList();
  void _ExtractRegisterdUsers(const std::vector<uint32_t>& user_ids);
  void _UserinfoHandler(const int& kind);
  void _remoteControlHandler(int kind, int value, int unused, const std::string& key);
  void _HandlePhoneCallStatus(int status, int user_id);
  void _HandleUserInfo(const std::vector<std::pair<uint32_t, std::string>>& info);
  void _HandleQueryClientProperties(const Dovra_ComboStructure& value);
  void _HandleClientPropertiesAck(const std::vector<std::pair<uint32_t, std::string>>& answers);
  void HandleParticipantUpdate();
  void HandleMuteStatus(int user_id, bool video_mute, bool audio_mute);
  void HandleConfigMute(int value, bool flag);
  // The local user's mute state from the local switches.
  void UpdateOwnMuteStatus(bool report);
  // Under m_mtxParticipants: the key step of one roster record.
  void KeyStepLocked(Dovra_ParticipantInfo& record, const UserInfo& entry, int* fingerprint_length,
                     std::vector<int>* verify, std::queue<uint32_t>* generate);
  void HandleP2PMsg(int kind, void* p2, void* p3, unsigned long l3);
  void HandleGeneralAck(int kind, int value);
  void HandleInfoNotify(int kind, int value2, int value3);
  void HandleE2EEInitialMsg(int user_id, const std::string& text);

  // Chat.
  void _HandleChatMsg(const char* text, int length, int* sender, int msg_id, uint64_t* time_stamp, int is_private,
                      bool encrypted);
  void _HandleAnonymousChatMsg(const char* text, int is_private, const char* sender_name, int msg_id,
                               uint64_t* time_stamp, int size);
  void _HandleChatMsg3(ChatMsgs3* record, unsigned long size);
  void _HandleQueryChatMsgs2(bool encrypted);
  void _HandleQueryChatMsgs3();
  void _HandleQueryChatUserInfo();
  void _HandleMC_SendChatMsgAck2(int result, int first, int second, unsigned long long time_stamp, int type);

  // End-to-end keys.
  void _HandleParticipantIKList(const Dovra_ComboStructure& value);
  void _SendVerifyFailedList(const Dovra_ComboStructure& value);
  void _UpdateAuthenticationState(const uint32_t& user_id);
  void _UpdateAuthenticationStatebatch(const std::vector<uint32_t>& user_ids);
  // Under m_mtxParticipants.
  void MarkAuthenticatedLocked(uint32_t user_id);
  // |info| is the first record of |user_id|, or null when there is none.
  void MarkAuthenticatedLocked(uint32_t user_id, Dovra_ParticipantInfo* info);
  void ReportParticipantsLocked();

  // Rooms, roll call, options, uploads, phone line and emotions.
  bool _HandleBRList(const std::vector<std::pair<std::string, std::string>>& rooms);
  void _HandleBRStatus(const std::vector<std::pair<std::string, uint32_t>>& rooms);
  void _HandleBRRename(const std::string& event_id, const std::string& title, int host_id);
  void _HandleWRAllowList(const Dovra_ComboStructure& value);
  void _HandleFowordOption(const std::vector<uint32_t>& values, const std::vector<std::string>& texts);
  void _HandleInitFileUploadAck(int result, const FileUploadInfo& info);
  void _HandleReportEmotion(const Dovra_ComboStructure& value);
  void _CollectEmotion();
  void _SendEmotionReport();

  // Components.
  CRTCHandler* m_pRTCHandler = nullptr;
  CKeyHandler* m_pKeyHandler = nullptr;
  CWebSocketHandler* m_pWSHandler = nullptr;
  Utility* m_pUtility = nullptr;
  PhoneLineHandler* m_pPhoneLine = nullptr;

  dovra::CallbackGate<Callback> m_callback;
  std::atomic<bool> m_bCallbackEnabled{true};

  // Worker.
  std::thread m_worker;
  bool m_bWorkerStarted = false;
  std::mutex m_mtxQueue;
  std::condition_variable m_cvQueue;
  std::deque<DovraThreadAction> m_actions;
  int m_nThreadState = 0;  // guarded by m_mtxQueue
  // Set when THREAD_RTCINFO_UPDATED is queued, cleared when
  // THREAD_WAIT_FOR_UPDATE_RTCINFO is: the relay wait must see the update
  // even when another action is queued right after it (guarded by m_mtxQueue).
  bool m_bRTCInfoUpdatedQueued = false;
  std::atomic<bool> m_bJoinActive{false};
  std::atomic<bool> m_bWorkerIdle{false};
  std::atomic<bool> m_bLinkWatch{false};
  std::atomic<bool> m_bPreviewRequested{false};
  std::atomic<int> m_nTestJoinRetries{0};
  std::atomic<int> m_nRTCInfoResendCount{0};
  std::atomic<int> m_nConfirmJoinResendCount{0};
  vx_utility::StopWatch m_swEmotion;
  // Restarted by every server report on the signalling thread, read by the
  // worker.
  dovra::SharedStopWatch m_swEcho;
  dovra::SharedStopWatch m_swSilence;
  vx_utility::StopWatch m_swPhoneLine;
  std::atomic<bool> m_bEmotionReport{false};
  // The watchdog reports one silence once; a message from the server re-arms it.
  std::atomic<bool> m_bSilenceReported{false};

  // Status.
  std::mutex m_mtxStatus;
  Dovra_Status m_nStatus = NStatus_NotJoined;
  Dovra_Error_Code m_nStatusError = Dovra_ErrNone;
  std::atomic<int64_t> m_tLastReconnectReport{0};

  // Join state. The join information is written by the caller's thread and
  // read by the worker: under m_mtxJoinInfo.
  std::mutex m_mtxJoinInfo;
  std::string m_strServerUrl;
  std::string m_strJoinToken;
  std::string m_strAccount;
  std::string m_strEventId;
  std::string m_strUserName;
  std::string m_strJoinText;
  std::string m_strUserInfo;
  int m_nJoinFlags = 0;
  int m_nCompanyId = 0;
  std::atomic<int> m_nEventType{Dovra_Meeting};
  void* m_pVideoFactory = nullptr;
  void* m_pAudioFactory = nullptr;
  std::atomic<bool> m_bInMeeting{false};
  std::atomic<bool> m_bPrejoin{false};
  std::atomic<bool> m_bInLobby{false};
  std::atomic<bool> m_peerInitialized{false};
  std::atomic<bool> m_bRTCReconnectPending{false};
  // The join of the running attempt went out (cleared by each test join).
  std::atomic<bool> m_bJoinSent{false};
  // A report within the safe interval found no join of this attempt sent.
  std::atomic<bool> m_bJoinDeferred{false};
  // Makes the safe-interval check and the join's send one step.
  std::mutex m_mtxJoinSend;
  std::atomic<bool> m_bWaitingJoinAck{false};
  std::atomic<bool> m_bAddiSleep{false};
  int m_addisleep_time = 0;
  std::atomic<bool> m_bIsReconnectingToMInMainRoom{false};
  std::atomic<bool> m_bConfirmJoinRequested{false};
  std::atomic<bool> m_bConfirmJoinRetry{true};
  std::atomic<bool> m_bSmallCall{false};
  std::atomic<int> m_nCallRole{0};
  std::atomic<int> m_nJoinResult{0};
  std::atomic<int64_t> m_tLastTestJoin{0};
  std::atomic<int64_t> m_tLastJoinSend{0};
  std::atomic<int64_t> m_tLastSServerInfo{0};
  std::atomic<bool> m_bAppVersionPending{true};
  std::mutex m_mtxHealthTest;
  CSServerHealthTest* m_pHealthTest = nullptr;
  // Relay addresses probed from one join answer; the rest are dropped.
  size_t m_nMaxRelayAddresses = CSServerHealthTest::kDefaultMaxAddresses;
  std::list<std::thread> m_healthTestReleasers;  // guarded by m_mtxHealthTest
  // The relay record of the last accepted answer, under m_mtxHealthTest.
  SServerInfo m_SServerInfo;
  std::atomic<bool> m_bAckPrejoin{false};
  std::atomic<bool> m_bAckUserIdChanged{false};
  // The relay address the engine was given last (worker and leave only).
  std::string m_strLastSServerIP;
  dovra::DeviceInfoBuilder m_deviceInfo;
  std::string m_strDeviceID;
  std::string m_strOSInfo;
  std::string m_strCPUInfo;
  std::string m_strGPUInfo;
  std::string m_strQueryIPPath;
  std::string m_strSendLogPath;
  std::string m_strAppVersion;
  std::string m_strRecordingPath;
  std::string m_strDisplayName;
  std::string m_strViewerInfo;
  std::atomic<int> m_nParticipantLimit{0};
  std::atomic<int> m_nEventTimeLimit{0};
  std::atomic<int> m_nPanelistHostID{0};
  uint8_t m_AnonymousPrivateKey[CKeyHandler::kPrivateKeySize] = {};
  bool m_bAnonymousKey = false;
  uint8_t m_AnonymousKey[CKeyHandler::kKeySize] = {};
  uint8_t m_PublicPreKey[CKeyHandler::kKeySize] = {};
  uint8_t m_LocalIdentityPublic[CKeyHandler::kKeySize] = {};
  uint8_t m_LocalIdentityPrivate[CKeyHandler::kPrivateKeySize] = {};
  bool m_bLocalIdentity = false;

  // Display modes, devices and media.
  std::atomic<Dovra_Mode_type> m_Dovramode{Dovra_Gallery};
  std::atomic<Dovra_Mode_type> m_nPrevDisplayMode{Dovra_Gallery};
  std::atomic<bool> m_get_abnormal_stop_desktop{false};
  std::atomic<bool> m_bDesktopSharing{false};
  std::atomic<bool> m_bWebcamEnabled{true};
  std::atomic<bool> m_bWebcamEnabledSaved{true};
  std::atomic<bool> m_bMicEnabled{true};
  // The three device names are guarded by m_mtxStreams.
  char m_szWebcamName[250] = {};
  char m_szDesktopName[250] = {};
  char m_szMicName[250] = {};
  std::atomic<bool> m_bWebcamHWEncode{false};
  std::atomic<bool> m_bDesktopHWEncode{false};
  std::atomic<bool> m_bDesktopHWReported{false};
  std::atomic<bool> m_bDTShareReadingOn{false};
  std::atomic<void*> m_hAppSharingWindow{nullptr};
  // The two values of the last update-connection message from the M server.
  std::atomic<int> m_nUpdateConnection[2] = {{0}, {0}};
  std::atomic<int> m_nDesktopWidth{1280};
  std::atomic<int> m_nDesktopHeight{720};
  std::atomic<int> m_nBlackListVersion{-1};
  // The engine's last stream report, the microphone's name and the relay
  // address given to the engine: written on engine and worker threads.
  std::mutex m_mtxStreams;
  std::string m_strStreamInfo[3];
  RTCStreamSlot m_webcamStream;
  RTCStreamSlot m_desktopStream;
  RTCStreamSlot m_micStream;
  std::atomic<bool> m_bWebcamActive{false};
  std::atomic<bool> m_bDesktopActive{false};
  std::atomic<bool> m_bMicActive{false};
  std::atomic<bool> m_bStreamingStarted{false};
  std::atomic<bool> m_bRelayConnected{false};
  std::atomic<bool> m_bPrejoinRelayMap{false};
  std::atomic<int> m_nLowBandwidthCount{0};
  std::atomic<int> m_nRelayFailCount{0};
  std::atomic<bool> m_bPlayDuettoPending{true};
  std::atomic<int64_t> m_tLastDuettoPlay{0};
  std::atomic<bool> m_bSpeakerMuted{false};
  std::atomic<bool> m_bDuettoDetectEnabled{true};
  std::atomic<bool> m_bMuteSyncPending{false};
  std::atomic<int> m_nMediaUpdateRetries{0};
  std::mutex m_mtxAudioDump;
  std::queue<int> m_AudioDumpRequests;  // guarded by m_mtxAudioDump

  // Participants.
  std::mutex m_mtxParticipants;
  std::vector<Dovra_ParticipantInfo> m_participantInfos;
  int m_nParticipantCount = 0;
  Dovra_ParticipantInfo m_myInfo{};
  std::atomic<int> m_nClientID{0};
  std::atomic<int> m_nDesktopHostID{0};
  std::atomic<bool> m_bDesktopHostWebcam{false};
  // Annotation switches: the desktop host's permissions as last reported,
  // also set by the parameters 34, 44 and 46.
  std::atomic<bool> m_bLaserPointerEnabled{false};
  std::atomic<bool> m_bWhiteBoardEnabled{false};
  std::atomic<bool> m_bUndoEnabled{false};
  std::atomic<bool> m_bAnnounceLaserPointer{false};
  std::atomic<bool> m_bAnnounceWhiteBoard{false};
  std::atomic<bool> m_bAnnounceUndo{false};
  std::atomic<int> m_nLatestNewcomerID{0};
  std::atomic<int> m_nMaxDownloadCount{5};
  std::atomic<bool> m_bDesktopReceived{false};
  std::mutex m_mtxActiveList;
  std::vector<std::pair<uint32_t, uint32_t>> m_RelayMap;
  int m_bDesktopFirstInRelayMap = 0;

  // Session parameters: texts and lists under m_mtxParams (the application
  // version, recording path and device texts above as well).
  std::mutex m_mtxParams;
  std::atomic<bool> m_bRecording{false};
  std::atomic<bool> m_bRecordingPending{false};
  std::atomic<int> m_nRecordingMode{2};
  std::atomic<bool> m_bLowResWebcam{false};
  std::atomic<bool> m_bLaserPointerRequested{false};
  std::atomic<bool> m_bWhiteBoardPenRequested{false};
  // One (angle, source) per source, in the order last set.
  std::vector<std::pair<int, int>> m_RotationList;
  int m_nVirtualBKKind = 0;
  std::string m_strVirtualBKPath;
  int m_nPinRequestId = 0;
  std::vector<uint32_t> m_PinList;
  std::atomic<int> m_nRemoteVideoWidth{-1};
  std::atomic<int> m_nRemoteVideoHeight{-1};
  struct LevelPack {
    bool enable = false;
    int max_db = 0;
    int min_db = 0;
  };
  LevelPack m_PinkNoise;
  LevelPack m_PoorConnection;
  std::atomic<int> m_nSystemVolume{0};
  std::atomic<bool> m_bLoopBackMixing{false};
  std::atomic<bool> m_bLoopBackAEC{false};
  std::atomic<bool> m_bWebinarVoice{false};
  std::atomic<bool> m_bDeclick{false};

  // Chat: the last live message, valid until the next one is reported.
  Dovra_ChatMessageEx m_lastChatMessage{};

  // Phone line, proxy, emotions.
  // Written by the caller's thread and the phone-line connection's thread.
  std::atomic<bool> m_bPhonelineInviting{false};
  std::atomic<bool> m_bPhonelineConnected{false};
  std::atomic<bool> m_bPhonelineCanceled{false};
  std::atomic<int16_t> m_nPhonelinePortIndex{0};
  char* m_szProxyHost = nullptr;
  char* m_szProxyUser = nullptr;
  char* m_szProxyPassword = nullptr;
  unsigned m_nProxyPort = 0;
  std::mutex m_mtxEmotion;
  uint32_t m_nEmotionSamples[5] = {};
  uint32_t m_nEmotionReport[5] = {};
};

#endif  // DOVRA_SESSION_DOVRA_NETWORK_OBJECT_H_

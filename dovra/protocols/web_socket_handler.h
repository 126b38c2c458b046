// CWebSocketHandler: the signalling client of the M server. One WebSocket
// connection carries one binary signalling message per WebSocket message;
// the handler connects, sends the join and every other request, and reports
// what happens through one upward callback.
#ifndef DOVRA_PROTOCOLS_WEB_SOCKET_HANDLER_H_
#define DOVRA_PROTOCOLS_WEB_SOCKET_HANDLER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dovra/protocols/proxy_setting.h"
#include "dovra/protocols/server_messages.h"
#include "dovra/protocols/signal_records.h"
#include "dovra/session/api/dovra_network.h"
#include "zorvik/net/base_net.h"

class SignalMessage;

// Relay-server information of the join answer.
struct SServerInfo {
  std::vector<std::string> SserverIP;
  std::vector<uint32_t> SserverPort;
  std::string SserverText1;
  std::string SserverText2;
};

class CWebSocketHandler : public dovra::net::ISocketDumpoConnectionCallback {
 public:
  // Longest texts the join takes, in bytes.
  static constexpr size_t kMaxUserName = 750;
  static constexpr size_t kMaxUserInfo = 750;
  static constexpr size_t kMaxJoinText = 499;
  static constexpr size_t kKeySize = 44;

  explicit CWebSocketHandler(unsigned int unused);

  void OnServerConnected(bool ok, void** ppTracker, dovra::net::INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, dovra::net::INetSend* link) override;
  void OnNetClosed(void* tracker) override;
  virtual ~CWebSocketHandler();

  virtual bool SetJoinInformation(const char* url, const char* join_token, const char* account, const char* event_id,
                                  const char* user_name, const char* join_text, int client_flags,
                                  int video_download_count, int audio_download_count, int event_type,
                                  const std::string& device_information, const unsigned char* identity_key,
                                  const unsigned char* pre_key, unsigned company_id, const char* user_info);
  virtual bool SetStreamInformation(const std::string& first, const std::string& second, bool webcam,
                                    uint32_t webcam_value, bool desktop, uint32_t desktop_value, bool microphone,
                                    uint32_t microphone_value);
  virtual bool InitialWSConnection();
  virtual bool SendLeaveEvent();
  virtual void CloseWSLink(bool reset);
  virtual bool SendJoinEvent(bool prejoin);
  // List getters; the participant lists are copied under their locks.
  virtual bool GetUserInfoList(UserInfoList_t* out);
  virtual unsigned GetUserInfoListCount();
  virtual bool GetChatUserInfoList(UserInfoList_t* out);
  virtual bool GetChatMsgList(std::list<ChatMsgs>* out);
  virtual bool GetChatMsgListEx(std::list<ChatMsgsEx>* out);
  virtual bool GetChatMsgList3(std::list<ChatMsgs3>* out);
  virtual bool GetRecordingUsers(std::list<int>* out);
  virtual bool GetRemovedUsers(std::vector<int>* out);
  virtual bool GetModifiedUserIDs(std::vector<int>* out);
  virtual bool GetNewUserIDs(std::vector<int>* out);
  virtual bool GetModifiedUsers(int id, UserInfo& out);
  virtual bool AddMyselftoRecordingUsers();
  virtual bool RemoveMyselffromRecordingUsers();
  // Calls |visit| with the user of each id, in the order of the ids; ids
  // not in the list are left out. One pass over the list, under the lists'
  // lock: |visit| must not call back into this client.
  void VisitUsersByID(const std::vector<int>& ids, const std::function<void(const UserInfo&)>& visit);
  // The chat users of the last answer, compact.
  void GetChatUsers(std::vector<ChatUser>* out);

  virtual bool SendChatMessage(const char* text, int length, int user_id, int msg_id, int is_private,
                               bool encrypted);
  virtual bool SendQueryChatMessageCount();
  virtual bool SendQueryChatMessage(int first, int second, bool encrypted);
  virtual bool SendNewDownloadCount(int count);
  virtual bool SendNewAudioDownloadCount(int count);
  virtual bool SendDisplaymode(int mode);
  virtual bool SendDisplaymode2(int& a, int& b, int& c);
  virtual bool SendDisplaymode3(int mode, bool& first_flag, bool second_flag, bool discuss);
  virtual bool SendDeviceMuteStatus(bool webcam, bool desktop, bool microphone);
  virtual bool SendUpdateMedia(bool webcam, uint32_t webcam_value, bool desktop, uint32_t desktop_value,
                               bool microphone, uint32_t microphone_value, bool fourth, bool fifth);
  virtual bool SendChangeDisplayName(const char* name);
  virtual bool SendUpdateRTCInfo();
  virtual bool SendQueryChatUserInfo();
  virtual bool SendSserverDisconnect();
  virtual bool SendEchoMsg();
  virtual bool SendAppVersion(const char* version);
  virtual bool SendUserInfo(int kind, int value, const char* text, bool update);
  virtual bool SendConfigMicMute(int user_id, bool mute);
  virtual bool SendAnonymousChatMessage(const char* text, const char* user_name, int msg_id, int is_private);
  virtual bool SendRecordingStatus(bool recording);
  virtual bool SendChatLikeCounts(int msg_id, int like_count);
  virtual bool SendConfigRecording(int value);
  virtual bool SendConfirmJoin();
  virtual bool SendNetworkQuality(const std::string& text, unsigned char level1, int first1, int second1,
                                  unsigned char level2, int first2, int second2, unsigned char level3, int first3,
                                  int second3, bool test_report);
  virtual bool SendSpeedTest3(const std::string& first_text, const std::string& second_text, int first_number,
                              int second_number, const std::vector<unsigned char>& data);
  virtual bool ChangeCalleeStatus(const int* user_ids, int count);
  virtual bool SendGeneralAck(int kind, int value);
  virtual bool SendE2EEInitialMsg(int user_id, const std::string& text);
  virtual bool SendP2PMsg(int kind, int& target_user_id, int first, int second, const std::string& text);
  virtual bool SendQryE2EEInitialMsg(const std::vector<int>& user_ids);
  virtual bool SendUserRequestMsg(int kind, int first, int second);
  virtual bool SendDesktopResolution(int& width, int& height);
  virtual bool SendPickupUser(int& user_id);
  virtual bool SendHangupUser(int kind, int& user_id);
  virtual bool SendBlackListVer(int& version);
  virtual bool SendClientProperties(const std::string& text);
  virtual bool SendGetClientProperties(const std::vector<int>& property_ids);
  virtual bool SendEmotionReport(const std::vector<int>& values);
  virtual bool SendReadyInMeeting();
  virtual bool SendBRRegister(int count, const std::vector<std::pair<std::string, std::string>>& rooms,
                              int closing_value);
  virtual bool SendBRMove(int user_count, const std::vector<int>& user_ids, int source_count,
                          const std::vector<std::string>& sources, const std::string& destination);
  virtual bool SendAddHost(int& user_id);
  virtual bool SendRemoveHost(int& user_id);
  virtual bool SendStopDT();
  virtual bool SendBRRename(const char* event_id, const char* title);
  virtual bool SendBRBroadcastMsg(const char* text);
  virtual bool SendWRAllow(int user_id);
  virtual bool SendWRBack(int user_id);
  virtual bool SendWRAllowList(int count, const std::vector<int>& user_ids);
  virtual bool SendStartRollCall(int duration, int count,
                                 const std::vector<std::pair<std::string, RollCall_Field_Type>>& fields);
  virtual bool SendStopRollCall();
  virtual bool SendUpdateRCDur(int duration);
  virtual bool SendForwardOption(int user_count, const std::vector<int>& user_ids, int option_id, int value_count,
                                 const std::vector<std::string>& values, int operation, int flag);
  virtual bool SendQueryChatMessageCount3();
  virtual bool SendQueryChatMessage3(int first, int second, bool encrypted);
  virtual bool SendChatMessage3(const ChatMsgs3* record);
  virtual bool SendChatMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                                bool encrypted);
  virtual bool SendAnonymousChatMessage3(const char* text, const char* user_name, int msg_id);
  virtual bool SendFileMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                                bool encrypted);
  virtual bool SendInitFileUpload(const char* file_name, const char* thumb_format, int first, int second);
  virtual bool SendCompleteFileUpload();
  virtual bool SendLocalNetworkTestResult(bool passed);
  virtual bool SetProxyInfo(const char* host, unsigned port, const char* user, const char* password);

  bool SetWSMessageCallback(WSMessageCallback callback);
  bool _SendMessagetoServer(const unsigned char* data, size_t length);
  void _WrapJoin(SignalMessage* message, bool prejoin);
  void _ResetParameters();
  // The receive side's entry: every message of 4 bytes or more.
  void _ClientMsgDispatch(unsigned char* data, unsigned size);

  // Participant entries and chat users taken from one message; each costs a
  // record of more than a kilobyte.
  static constexpr unsigned kMaxEntriesPerMessage = 100000;

  // Read by the session controller and the receive side. The participant
  // lists, id vectors and count are guarded by m_UsersLock.
  UserInfoList_t UserInfoList;
  std::vector<int> ModifiedUserIDs;
  std::vector<int> NewUserIDs;
  std::vector<int> RemovedUsers;
  std::list<int> RecordingUsers;  // guarded by m_RecordingLock
  std::atomic<bool> IAmRecording{false};
  int MyClientID = 0;
  int m_currentUserCount = 0;
  std::list<ChatMsgsEx> ChatMsgListEx;
  std::list<ChatMsgs3> ChatMsgList3;
  std::vector<ChatUser> ChatUserInfoList;
  std::list<ChatMsgs> ChatMsgList;
  SServerInfo m_SServerInfo;
  std::string m_PreviousDisplayName;

  // What the join information parsed from the URL.
  const std::string& host() const { return m_Host; }
  const std::string& path() const { return m_Path; }
  int port() const { return m_nPort; }
  bool tls() const { return m_bTLS; }

 private:
  // Sends a built message; logs `failure` when it did not all go out.
  bool SendBuilt(SignalMessage& message, const char* failure);
  bool SendFixed(int type, const char* failure);
  bool SendInts(int type, std::initializer_list<int> values, const char* failure);
  bool SendThirdChat(int kind, int is_private, int encrypted, int user_id, const std::string& user_name,
                     int msg_id, const char* text, int length, const char* failure_new);
  // The byte forms of the chat (kind 1) and file (kind 3) messages.
  bool SendTextMessage3(int kind, const char* text, int length, int user_id, int msg_id, int is_private,
                        bool encrypted);
  void Report(int type, void* p1 = nullptr, unsigned len1 = 0, void* p2 = nullptr, unsigned len2 = 0,
              void* p3 = nullptr, unsigned len3 = 0);
  bool _UpdateRecordingList(int id, bool remove);
  // The same for (id, remove) pairs in order, under one lock and without a
  // search per pair; one log line per pair as above.
  bool _UpdateRecordingList(const std::vector<std::pair<int, bool>>& changes);
  // MyClientID read under the lists' lock, for threads other than the
  // receive thread.
  int ClientID();

  // Receive side: the meeting-level messages.
  void _ReportWSstring(const unsigned char* data, unsigned size, int type);
  void _ReceiveJoinAck(const unsigned char* data, unsigned size, int type);
  void _ReceiveUpdateRTCInfoAck(const unsigned char* data, unsigned size);
  void _ReceiveConfirmJoinAck(const unsigned char* data, unsigned size);
  void _ReceiveMEchoMsg(const unsigned char* data, unsigned size);
  void _ReceiveResetAudioDsp(const unsigned char* data, unsigned size);
  void _ReceiveInfoNotify(const unsigned char* data, unsigned size);
  void _ReceiveNetWorkTestReq(const unsigned char* data, unsigned size, bool third);
  void _ReceiveNetworkQualityList(const unsigned char* data, unsigned size);
  void _ReceiveUpdateRCDur(const unsigned char* data, unsigned size);
  void _DumpMessage(const unsigned char* data, unsigned size);
  // Participants.
  bool _ReceiveAddParticipant2(const unsigned char* data, unsigned size);
  void _ReceiveRemoveParticipant(const unsigned char* data, unsigned size);
  void _ReceiveRecordingStatus(const unsigned char* data, unsigned size);
  void _ReceiveMuteStatus(const unsigned char* data, unsigned size);
  void _ReceiveConfigMute(const unsigned char* data, unsigned size);
  void _ReceiveChangeDisplayName(const unsigned char* data, unsigned size);
  void _ReceiveChangeDisplayNameAck(const unsigned char* data, unsigned size);
  void _ReceivePhoneCallStatus(const unsigned char* data, unsigned size);
  void _ReceiveGetUserInfo(const unsigned char* data, unsigned size);
  void _ReceiveGetUserInfo2(const unsigned char* data, unsigned size);
  void _ReceiveUserInfo(const unsigned char* data, unsigned size);
  void _ReceiveRemoteControl(const unsigned char* data, unsigned size);
  void _ReceiveE2EEInitialMsg(const unsigned char* data, unsigned size);
  void _ReceiveP2PMsg(const unsigned char* data, unsigned size);
  void _ReceiveHostPair(const unsigned char* data, unsigned size, int type);
  void _ReceiveMeetingHost2(const unsigned char* data, unsigned size);
  void _ReceiveChangeDisplayModeAck3(const unsigned char* data, unsigned size);
  void _ReceiveClientPropertiesAck(const unsigned char* data, unsigned size);
  // Chat, rooms, roll call, options and uploads.
  void _ReceiveChatMessage(const unsigned char* data, unsigned size, bool encrypted);
  void _ReceiveChatMessageAck(const unsigned char* data, unsigned size, int type);
  void _ReceiveAnonymousChatMessage(const unsigned char* data, unsigned size);
  void _ReceiveQueryMsgAckEx(const unsigned char* data, unsigned size, bool encrypted);
  void _ReceiveQueryMsgAck3(const unsigned char* data, unsigned size);
  void _ReceiveChatMessage3(const unsigned char* data, unsigned size);
  void _ReceiveQueryChatUserInfoAck(const unsigned char* data, unsigned size);
  bool _ReceiveBRAvailable(const unsigned char* data, unsigned size);
  bool _ReceiveBRStatus(const unsigned char* data, unsigned size);
  bool _ReceiveBRRename(const unsigned char* data, unsigned size);
  bool _ReceiveBRMsg(const unsigned char* data, unsigned size);
  bool _ReceiveIntList(const unsigned char* data, unsigned size, int type);
  bool _ReceiveForwardOption(const unsigned char* data, unsigned size);
  bool _ReceiveInitFileUploadAck(const unsigned char* data, unsigned size);
  bool _ReceiveCompleteFileUploadAck(const unsigned char* data, unsigned size);
  bool ParseUrl(const char* url);

  std::atomic<WSMessageCallback> m_Callback{nullptr};
  std::string m_UserName;
  std::string m_EventID;
  std::string m_JoinToken;
  std::string m_Account;
  std::string m_JoinText;
  std::string m_ServerToken;
  std::string m_LocalAddress;
  // Guards m_EventID, m_Account and m_LocalAddress: the engine's quality
  // reports read them while the worker sets and clears them.
  mutable std::mutex m_IdentityLock;
  uint32_t m_uClientFlags = 0;
  uint32_t m_uCompanyID = 0;
  std::string m_UserInfo;
  int32_t m_nVideoDownloadCount = 0;
  int32_t m_nAudioDownloadCount = 0;
  std::string m_DeviceInformation;
  unsigned char m_KeyBlock[2 * kKeySize] = {};
  std::string m_FirstStream;
  std::string m_SecondStream;
  unsigned char m_DeviceFlags = 0;
  uint32_t m_uWebcamValue = 0;
  uint32_t m_uDesktopValue = 0;
  uint32_t m_uMicrophoneValue = 0;
  std::string m_URL;
  std::string m_Host;
  std::string m_Path;
  int32_t m_nPort = 0;
  int32_t m_nReceiveValue = 0;
  dovra::net::IBaseNet* m_pTransport = nullptr;
  dovra::net::INetSend* m_pSession = nullptr;
  std::atomic<bool> m_bLinkClosed{true};
  bool m_bTLS = false;
  int32_t m_nUserValues[2] = {0, 0};
  int32_t m_nEventType = 1;
  std::atomic<bool> m_bReportConnect{true};
  std::mutex m_SendLock;
  std::mutex m_UsersLock;
  std::mutex m_RecordingLock;
  std::mutex m_TransportLock;
  ProxySetting m_Proxy;
};

#endif  // DOVRA_PROTOCOLS_WEB_SOCKET_HANDLER_H_

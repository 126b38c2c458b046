// Contract between the meeting network library and the meeting shell: the
// session interface, its upward callback, the codes it reports and the plain
// records that cross the boundary. The shell registers every enumerator for
// Python under the same name and value and reads the records field by field,
// so names, values, field order and slot order never change.
#ifndef DOVRA_SESSION_API_DOVRA_NETWORK_H_
#define DOVRA_SESSION_API_DOVRA_NETWORK_H_

#include <cstddef>
#include <cstdint>

#define DOVRA_VERSION 50
#define DOVRA_SUBVERSION 0
#define MESSAGE_MAX_SIZE_3 2000
#define MESSAGE_MAX_BUFFER_SIZE_3 2001

enum Dovra_Event_Type : int {
  Dovra_Webinar = 0,
  Dovra_Meeting = 1,
  Dovra_Panelist_Host = 2,
  Dovra_Panelist_Client = 3,
  Dovra_VoiceCall = 4,
  Dovra_GroupCall = 5,
  Dovra_Encrypt_Meeting = 6,
  Dovra_Encrypt_VoiceCall = 7,
  Dovra_Encrypt_GroupCall = 8,
  Dovra_Webinar_Asking_Host = 9,
  Dovra_Webinar_Asking_Viewer = 10,
};

enum Dovra_Mode_type : int {
  Dovra_Gallery = 0,
  Dovra_Speaker = 1,
  Dovra_Desktop = 2,
  Dovra_Panelist_Present = 3,
  Dovra_Panelist_Discuss = 4,
};

enum Dovra_Status : int {
  NStatus_WaitingRoom = -6,
  NStatus_StartStreaming = -5,
  NStatus_ResumeStreaming = -4,
  NStatus_ReconnectingToServer = -3,
  NStatus_Joined = -2,
  NStatus_NotJoined = -1,
  Nstatus_Reserved = 0,
  NStatus_JoinNeedMoreInfo = 1,
  NStatus_MServerReject = 2,
  NStatus_ReachParticipantLimit = 3,
  NStatus_ServerBusy = 4,
  NStatus_NoSServerAvailable = 5,
  NStatus_VersionUnsync = 6,
  NStatus_EventNotReady = 7,
  NStatus_EventClosed = 8,
  NStatus_EventAbnormal = 9,
  NStatus_SServerReject = 10,
  NStatus_SServerAbnormal = 11,
  NStatus_SServerTimeout = 12,
  NStatus_RTCCanNotCreateLocalDescription = 13,
  NStatus_RTCCanNotSetLocalDescription = 14,
  NStatus_RTCCanNotSetRemoteDescription = 15,
  NStatus_RTCCanNotConnectToSServer = 16,
  NStatus_RTCUnknownError = 17,
  NStatus_MServerDisconnect = 18,
  NStatus_ServerUpdate = 19,
  NStatus_JoinTokenInvalid = 20,
  NStatus_JoinTypeInvalid = 21,
  NStatus_ErrorStops = 22,
  NStatus_MServerUnreachable = 23,
};

enum Dovra_Error_Code : int {
  Dovra_Notify_ChatMsgToolong = -3,
  Dovra_Notify_ServerBusy = -2,
  Dovra_Notify_RTCError = -1,
  Dovra_ErrNone = 0,
  Dovra_UnknownErr = 1,
  Dovra_JoinFailed = 2,
  Dovra_ChatMsgToolong = 3,
  Dovra_ServerBusy = 4,
  Dovra_RTCError = 5,
  Dovra_HostClosed = 6,
  Dovra_SServerDown = 7,
  Dovra_ServerErrorDisconnected = 8,
  Dovra_DisplayModeChangeFailed = 9,
  Dovra_UploadMediaNotUpdated = 10,
  Dovra_ServerUpdate = 11,
  Dovra_Call_Join_Fail = 100,
  Dovra_Call_Join_Timeout = 101,
  Dovra_Call_SendInvite_Fail = 102,
  Dovra_Call_SendInvite_Timeout = 103,
  Dovra_Call_Invite_Timeout = 104,
  Dovra_Call_Callee_Refused = 105,
  Dovra_Call_Callee_Timeout = 106,
  Dovra_Call_Prejoin_Fail = 107,
  Dovra_Call_Prejoin_Timeout = 108,
  Dovra_Call_Caller_Hangup = 109,
  Dovra_Call_ConfirmJoin_Fail = 110,
  Dovra_Call_ConfirmJoin_Timeout = 111,
  Dovra_Call_Connection_Broken = 112,
  Dovra_Call_AnotherDevice_Answered = 113,
  Dovra_Call_Callee_Busy = 114,
  Dovra_Call_AnotherDeviceBusy = 115,
  Dovra_Call_AnotherDeviceReject = 116,
  Dovra_Call_Server_Error = 117,
};

// Result field of the M server's join and update acknowledgements: 1 to 3
// and 23 to 25 count as joined, 0 as no answer yet, the rest as failed.
enum Dovra_Join_Result : int {
  UnknownResult = 0,
  CREATED = 1,
  JOINED = 2,
  LOBBY = 3,
  NEED_MORE_INFO = 4,
  REJECT = 5,
  SERVER_BUSY = 6,
  NO_SSERVER_AVAILABLE = 7,
  VERSION_UNSYNC = 8,
  SSERVER_REJECT_REQUEST = 9,
  SSERVER_STATUS_ABNORMAL = 10,
  EVENT_NOT_READY = 11,
  EVENT_CLOSED = 12,
  EVENT_STATE_ABNORMAL = 13,
  SSERVER_RESPONSE_TIMEOUT = 14,
  REACH_PARTICIPANT_LIMIT = 15,
  JOINTOKEN_INVALID = 16,
  INVALID_JOIN_TYPE = 17,
  ANOTHER_DEVICE_JOINED = 18,
  CALLEE_BUSY_EVENT_CLOSED = 19,
  CALLER_HANG_UP = 20,
  ANOTHER_DEVICE_REJECT = 21,
  NO_ENCRYPT_INFO = 22,
  JOINED_IN_ENCRYPTION = 23,
  CREATED_IN_ENCRYPTION = 24,
  WAITING_ROOM = 25,
};

enum Dovra_PlatformType : int {
  Dovra_Platform_Unknown = 0,
  Dovra_Platform_Windows = 1,
  Dovra_Platform_MacOS = 2,
  Dovra_Platform_Android = 3,
  Dovra_Platform_iPhone = 4,
  Dovra_Platform_PhoneLine = 5,
};

enum NETWORK_QUALITY : int {
  NETWORK_QUALITY_GOOD = 0,
  NETWORK_QUALITY_ACCETPABLE = 1,
  NETWORK_QUALITY_POOR = 2,
  NETWORK_QUALITY_LEVEL_UNAVAILABLE = 3,
};

enum Dovra_Video_Codec : int {
  Dovra_H264 = 0,
  Dovra_VP8 = 1,
};

enum Dovra_Audio_Codec : int {
  Dovra_Opus = 0,
};

enum RollCall_Field_Type : int {
  Dovra_RollCall_Field_Extra = 0,
  Dovra_RollCall_Field_DisplayName = 1,
  Dovra_RollCall_Field_Email = 2,
  Dovra_RollCall_Field_ID_Number = 3,
};

enum Dovra_Forward_Option : int {
  Dovra_Opt_Raise_Hand = 10001,
  Dovra_Opt_Lock_Microphone = 10002,
  Dovra_Opt_Lock_DTShare = 10003,
  Dovra_Opt_Lock_Recording = 10004,
  Dovra_Opt_Lock_ChatRoom = 10005,
};

// number1 of Dovra_PhonelineInviteResult.
enum Dovra_PhoneLine_Invite_Result : int {
  Dovra_PhoneLine_Invite_NoResult = -1,
  Dovra_PhoneLine_Invite_Answered = 0,
  Dovra_PhoneLine_Invite_Busy = 1,
  Dovra_PhoneLine_Invite_Reject = 2,
  Dovra_PhoneLine_Invite_Error = 3,
  Dovra_PhoneLine_Invite_PreJoinOK = 4,
  Dovra_PhoneLine_Invite_AnotherDevicePickup = 5,
  Dovra_PhoneLine_Invite_NormalUserLeave = 6,
  Dovra_PhoneLine_Invite_Ringing = 7,
};

// Ids of SetVideoParam and GetVideoParam.
enum Dovra_Video_Effect : int {
  Dovra_Makeup = 0,
  Dovra_DisplayMode = 1,
  Dovra_GetDesktopDeviceList = 2,
  Dovra_SetDesktopDevice = 3,
  Dovra_GetVideoDeviceStatus = 4,
  Dovra_GetMeetingStatus = 5,
  Dovra_GetChatUserInfo = 6,
  Dovra_SetAPPVersion = 7,
  Dovra_SetDebugLoggerinterface = 8,
  Dovra_SetVideoDevice = 9,
  Dovra_GetParticipantLimit = 10,
  Dovra_SetForceReconneting = 11,
  Dovra_SetIsUsingTervicam = 12,
  Dovra_SetIsTervicamInstalled = 13,
  Dovra_SetRecordingPath = 14,
  Dovra_StartRecord = 15,
  Dovra_SetRecordingMode = 16,
  Dovra_SendAnonymousChat = 17,
  Dovra_SetChatMsgLikeCount = 18,
  Dovra_ConfigUserRecord = 19,
  Dovra_SetUserDeviceID = 20,
  Dovra_PrintDebugTag = 21,
  Dovra_SetUserDeviceInfo = 22,
  Dovra_GetEventTimeLimit = 23,
  Dovra_GetErrorCodeWithStatus = 24,
  Dovra_SetLowResolutionCamEnable = 25,
  Dovra_SendClientStatusToServer = 26,
  Dovra_SetLocalEncryptionInfo = 27,
  Dovra_ParticipantEncryptVerified = 28,
  Dovra_ForbidMeetingRecord = 29,
  Dovra_RequestMeetingRecord = 30,
  Dovra_ParticipantVerifyFailed = 31,
  Dovra_RequestLaserPointer = 32,
  Dovra_BroadcastDesktopAspect = 33,
  Dovra_EnableLaserPointer = 34,
  Dovra_SetAppSharingHwnd = 35,
  Dovra_BroadcastAPPPosition = 36,
  Dovra_SetDesktopResoltion = 37,
  Dovra_SetDTShareReadingOn = 38,
  Dovra_SetNetworkInfo = 39,
  Dovra_PickingUser = 40,
  Dovra_HangupUser = 41,
  Dovra_HangupAll = 42,
  Dovra_RequestWhiteBoardPen = 43,
  Dovra_EnableWhiteBoard = 44,
  Dovra_SetBlackListVersion = 45,
  Dovra_EnableUndo = 46,
  Dovra_RegisterViewerInfo = 47,
  Dovra_QueryViewerInfo = 48,
  Dovra_RequestCloseMeeting = 49,
  Dovra_RequestKickUser = 50,
  Dovra_ReportEmotion = 51,
  Dovra_ForceLowResolutionDT = 52,
  Dovra_AddHost = 53,
  Dovra_RemoveHost = 54,
  Dovra_StopDT = 55,
  Dovra_WRAllow = 56,
  Dovra_WRBack = 57,
  Dovra_WRAllowList = 58,
  Dovra_RotationVideo = 59,
  Dovra_SetUseVirtualBK = 60,
  Dovra_SetGoogleHead = 61,
  Dovra_SetEnableSendLogToS = 62,
  Dovra_SetD3DManger = 63,
  Dovra_GetDx9CapsTypeReq = 64,
  Dovra_SetVideoPinList = 65,
  Dovra_SetRemoteVideoResolution = 66,
  Dovra_GetEncTypeReq = 67,
  Dovra_SendLocalNetworkTestResult = 68,
};

// Ids of SetAudioParam and GetAudioParam.
enum Dovra_Audio_Effect : int {
  Dovra_EchoCancellation = 0,
  Dovra_StreamingByAudio = 1,
  Dovra_GetAudioDeviceStatus = 2,
  Dovra_SetMicrophoneDevice = 3,
  Dovra_SetAllAudioMute = 4,
  Dovra_GetAudioDataforLog = 5,
  Dovra_SetPinkNoisePack = 6,
  Dovra_SetPoorConnectionAudioPack = 7,
  Dovra_SetSystemVolume = 8,
  Dovra_SetLoopBackMixingEnable = 9,
  Dovra_SetLoopBackAECEnable = 10,
  Dovra_SetIsWebinarVoice = 11,
  Dovra_SetDefaultAudioSpeakerState = 12,
  Dovra_SetEnableDeclick = 13,
};

// Upward notifications; what each carries is stated where it is raised.
enum Dovra_Msg_ID : int {
  Dovra_UpdateParticipant = 0,
  Dovra_JoinResult = 1,
  Dovra_SendChatmsgAck = 2,
  Dovra_UpdateActiveList = 3,
  Dovra_ReceiveRTCErrors = 4,
  Dovra_SpeechStatusChange = 5,
  Dovra_DisplayModeChangeResult = 6,
  Dovra_DeviceSwitchResult = 7,
  Dovra_SetMuteResult = 8,
  Dovra_ChangeDisplayNameResult = 9,
  Dovra_VideoCaptureEvent = 10,
  Dovra_ChangeDisplayName = 11,
  Dovra_EventTime = 12,
  Dovra_QueryChatCountAck = 13,
  Dovra_QueryChatAck = 14,
  Dovra_ChatUserInfoAck = 15,
  Dovra_StatusChange = 16,
  Dovra_NotifyRejectUser = 17,
  Dovra_AudioCaptureEvent = 18,
  Dovra_CreateDeviceTimeout = 19,
  Dovra_APPVersionTooOld = 20,
  Dovra_RTCEventNotify = 21,
  Dovra_YourMuteStatusChanged = 22,
  Dovra_MeetingUnderRecording = 23,
  Dovra_ReceiveNewChatMSGfromServer2 = 24,
  Dovra_SendAnonymousChatmsgAck = 25,
  Dovra_QueryChatAck2 = 26,
  Dovra_ChatLikeCountUpdate = 27,
  Dovra_PanelistHostStatus = 28,
  Dovra_YourRecordStatusChanged = 29,
  Dovra_UploadTestProgress = 30,
  Dovra_UploadTestResult = 31,
  Dovra_DownloadTestProgress = 32,
  Dovra_DownloadTestResult = 33,
  Dovra_PanelistHostID = 34,
  Dovra_CollectLogAndSend = 35,
  Dovra_SaveAudioDataAndSend = 36,
  Dovra_LogUploadURL = 37,
  Dovra_PreJoinSucceed = 38,
  Dovra_ConfirmJoinSucceed = 39,
  Dovra_PrejoinUserState = 40,
  Dovra_CollectPastLogAndSend = 41,
  Dovra_NetSpeedTestNotify = 42,
  Dovra_HeadPhoneDetectNotify = 43,
  Dovra_NetWorkQualityNotify = 44,
  Dovra_MicFxEnabled = 45,
  Dovra_RequestVerifyUser = 46,
  Dovra_UserRequestRecord = 47,
  Dovra_E2EEVerifyFailedNotify = 48,
  Dovra_CollectLogImmediately = 49,
  Dovra_CollectLogwithNotify = 50,
  Dovra_SaveAudioDataImmediately = 51,
  Dovra_SaveAudioDatawithNotify = 52,
  Dovra_UserMessageArrived = 53,
  Dovra_RequestLaserPointerAck = 54,
  Dovra_DesktopHostAspectNotify = 55,
  Dovra_IsLaserPointerEnabled = 56,
  Dovra_APPSharingRegionNotify = 57,
  Dovra_IsSystemSpeakerMuted = 58,
  Dovra_EventHostPicking = 59,
  Dovra_EventHostHangup = 60,
  Dovra_IsWhiteBoardEnabled = 61,
  Dovra_RequestWhiteBoardPenAck = 62,
  Dovra_NewBlackListFileURL = 63,
  Dovra_AnnotationUndoEnabled = 64,
  Dovra_MeetingHadBeenClosed = 65,
  Dovra_YouHaveBeenkickedout = 66,
  Dovra_QueryViewerInfoAck = 67,
  Dovra_AnUserHadBeenKicked = 68,
  Dovra_KickOldUserFailed = 69,
  Dovra_PotEchoDetected = 70,
  Dovra_IsLowResWebcamEnabled = 71,
  Dovra_DowngradeVideoQualityNotify = 72,
  Dovra_IsLowDesktopQualityEnabled = 73,
  Dovra_PhonelineInviteResult = 74,
  Dovra_UsingSpeakerDeviceLost = 75,
  Dovra_DesktopCaptureStopped = 76,
  Dovra_MeetingHost = 77,
  Dovra_BRRegisterAck = 78,
  Dovra_BRList = 79,
  Dovra_BRListHost = 80,
  Dovra_BREventTime = 81,
  Dovra_BRStatus = 82,
  Dovra_BRMove = 83,
  Dovra_AddHostAck = 84,
  Dovra_RemoveHostAck = 85,
  Dovra_MeetingHost2 = 86,
  Dovra_StopDTAck = 87,
  Dovra_StopDTNotify = 88,
  Dovra_AddHostNotify = 89,
  Dovra_RemoveHostNotify = 90,
  Dovra_BRRenameAck = 91,
  Dovra_BRRename = 92,
  Dovra_BRMsg = 93,
  Dovra_WRMsg = 94,
  Dovra_WRBackAck = 95,
  Dovra_WRBackNotify = 96,
  Dovra_WRUserInfoNotify = 97,
  Dovra_WRHasWaitingRoom = 98,
  Dovra_StartRollCallAck = 99,
  Dovra_RollCallStartNotify = 100,
  Dovra_RollCallStopNotify = 101,
  Dovra_UpdateRCDurAck = 102,
  Dovra_UpdateRCDurNotify = 103,
  Dovra_StopRollCallAck = 104,
  Dovra_DefaultMicDeviceChange = 105,
  Dovra_ForwardOption = 106,
  Dovra_SServerInfo = 107,
  Dovra_SaveAudioDataToLocal = 108,
  Dovra_Dx9CapsTypeResult = 109,
  Dovra_PinVideoResult = 110,
  Dovra_QosQualityNotify = 111,
  Dovra_ParticipantReset = 112,
  Dovra_ParticipantUpdateDone = 113,
  Dovra_QueryChatAck3 = 114,
  Dovra_ReceiveChatMSG3 = 115,
  Dovra_InitFileUploadAck = 116,
  Dovra_CompleteFileUploadAck = 117,
  Dovra_CancelFileUploadAck = 118,
  Dovra_EncTypeResult = 119,
  Dovra_LocalNetworkTestRequest = 120,
};

// Fixed character arrays are NUL-terminated; their width includes the NUL.
struct Dovra_ParticipantInfo {
  int id;
  char nickname[750];
  bool video_mute;
  bool audio_mute;
  int volumne;
  bool is_active;
  char vx_account[500];
  bool is_forbid_record;
  char encrypt_fingerprint[65];
  bool is_authenticate;
  bool connected_with_S;
  int laser_pointer_idx;
  NETWORK_QUALITY network_quality[3];
  uint64_t join_time_stamp;
  char state;
  Dovra_PlatformType platform;
};

struct Dovra_ChatMessage {
  char chat_Msg[750];
  int is_private;
  int user_id;
  uint64_t time_stamp;
};

struct Dovra_ChatMessageEx {
  int msg_id;
  char chat_Msg[751];
  int is_private;
  int user_id;
  uint64_t time_stamp;
  int is_anonymous;
  char user_name[751];
  int like_count;
  char reserved[20];
};

struct Dovra_ChatMessage3 {
  int msg_id;
  int type;
  char chat_Msg[MESSAGE_MAX_BUFFER_SIZE_3];
  int is_private;
  int user_id;
  uint64_t time_stamp;
  int is_anonymous;
  char user_name[750];
  int like_count;
  char reserved[20];
};

struct Dovra_ChatUserInfo {
  int user_id;
  char nickname[750];
  char vx_account[500];
};

struct Dovra_VoiceActivity {
  uint32_t user_id;
  bool voice_active;
};

// Up to four values of a notification or parameter; the raising Part says
// what each points to.
struct Dovra_ComboStructure {
  void* p_arg1;
  void* p_arg2;
  void* p_arg3;
  void* p_arg4;
};

struct Dovra_WebinarViewerInfo {
  int user_id;
  char corporate[250];
  char department[250];
  char title[250];
};

struct Dovra_BRListInfo {
  char event_id[16];
  char title[250];
};

struct Dovra_BRStatusInfo {
  char event_id[16];
  int participant_count;
};

struct Dovra_WRUserInfo {
  int user_id;
  char info[250];
};

struct Dovra_RollCallFieldInfo {
  char field_name[250];
  RollCall_Field_Type field_type;
};

struct Dovra_ForwardOptionInfo {
  int src_user_id;
  int option_id;
  int operation;
  int flag;
  int option_value_count;
  const char** option_value_list;
};

struct Dovra_QosQuality {
  uint32_t webcam_bitrate_kbps;
  uint32_t webcam_framerate;
  uint32_t webcam_width;
  uint32_t webcam_height;
  uint32_t desktop_bitrate_kbps;
  uint32_t desktop_framerate;
  uint32_t desktop_width;
  uint32_t desktop_height;
  uint32_t microphone_bitrate_kbps;
};

struct Dovra_ChatFileUploadInfo {
  int file_upload_url_count;
  const char** file_upload_url_list;
  int thumb_upload_url_count;
  const char** thumb_upload_url_list;
  int expiry_string_length;
  const char* expiry;
};

struct Dovra_EncodeParam {
  Dovra_Video_Codec video_codec;
  int video_width;
  int video_height;
  int max_video_bitrate;
  Dovra_Audio_Codec audio_codec;
  unsigned int sample_rate;
  int max_audio_bitrate;
};

// Called on any of the session's threads, and on the caller's own thread
// inside an operation; the payload is valid only during the call.
typedef void (*DovraNetworkCallback)(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                                     unsigned int number2, void* payload);

// The session object. Text arguments are narrow, NUL-terminated and owned by
// the caller; the session copies what it keeps.
class IDovraNetwork {
 public:
  virtual ~IDovraNetwork() {}
  virtual bool SetMediaFactory(void* video_factory, void* audio_factory) = 0;
  virtual bool JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                         const char* user_name, const char* join_text, int join_flags, Dovra_Event_Type event_type,
                         int company_id, const char* user_info) = 0;
  virtual bool LeaveEvent() = 0;
  virtual void SetDovraNetworkCallback(DovraNetworkCallback callback, void* context) = 0;
  virtual bool SetVideoParam(Dovra_Video_Effect id, void* value) = 0;
  virtual bool SetAudioParam(Dovra_Audio_Effect id, void* value) = 0;
  virtual bool GetVideoParam(Dovra_Video_Effect id, void* out) = 0;
  virtual bool GetAudioParam(Dovra_Audio_Effect id, void* out) = 0;
  virtual bool SetParticipantInfo(int user_id, Dovra_ParticipantInfo* info) = 0;
  virtual bool SetActiveParticipantNum(int count) = 0;
  virtual bool SetLocalEnabledDevice(bool webcam, bool unused, bool microphone) = 0;
  virtual bool QueryChatMsgCount() = 0;
  virtual bool QueryChatMsg(int first, int second, char** unused) = 0;
  virtual bool SendChatMsg(unsigned int message_id, char* text, int user_id, int is_private) = 0;
  virtual bool PreJoinEvent(const char* server_url, const char* join_token, const char* account,
                            const char* event_id, const char* user_name, const char* join_text, int join_flags,
                            Dovra_Event_Type event_type, int company_id, const char* user_info) = 0;
  virtual bool ConfirmJoin() = 0;
  virtual bool Base64KeytoFingerprint(const char* key, int length, char* fingerprint, int* fingerprint_length) = 0;
  virtual bool SendUserMsg(int user_id, const char* data, unsigned int length) = 0;
  virtual bool PhonelineInvite(char* invite1, char* q_server_host, char* invite2, int invite_number, char* invite3,
                               char* invite4) = 0;
  virtual bool PhonelineCancel() = 0;
  virtual bool PhonelineDTMF(int tone) = 0;
  virtual bool PhonelineCalleeReadyInMeeting() = 0;
  virtual bool SetProxyInfo(char* host, unsigned int port, char* user, char* password) = 0;
  virtual bool BRRegister(int count, Dovra_BRListInfo* rooms, int closing) = 0;
  virtual bool BRMoveUser(int count, int* user_ids, char* destination_event_id) = 0;
  virtual bool BRMoveRoom(int count, char** source_event_ids, char* destination_event_id) = 0;
  virtual bool BRRename(char* event_id, char* title) = 0;
  virtual bool BRBroadcastMsg(char* text) = 0;
  virtual bool StartRollCall(int duration, int count, Dovra_RollCallFieldInfo* fields) = 0;
  virtual bool StopRollCall() = 0;
  virtual bool UpdateRCDur(int duration) = 0;
  virtual bool ForwardOption(int user_count, int* user_ids, int option_id, int value_count, char** values,
                             int operation, int flag) = 0;
  virtual bool QueryChatMsgCount3() = 0;
  virtual bool QueryChatMsg3(int first, int second, char** unused) = 0;
  virtual bool SendChatMsg3(Dovra_ChatMessage3* message) = 0;
  virtual bool SendChatMsg3(unsigned int message_id, char* text, int user_id, int is_private) = 0;
  virtual bool SendAnonymousChatMsg3(unsigned int message_id, char* text, char* user_name, int like_count) = 0;
  virtual bool SendFileMsg3(unsigned int message_id, char* text, int user_id, int is_private) = 0;
  virtual bool InitFileUpload(char* file_name, char* thumbnail_format, int first, int second) = 0;
  virtual bool CompleteFileUpload() = 0;
  virtual bool CancelFileUpload() = 0;
  virtual bool PreviewTest() = 0;
};

#include "dovra/session/api/dovra_network_layout.h"

#endif  // DOVRA_SESSION_API_DOVRA_NETWORK_H_

// Signalling message types of the M server connection (VXServerMessages)
// and the upward report of the signalling client.
#ifndef DOVRA_PROTOCOLS_SERVER_MESSAGES_H_
#define DOVRA_PROTOCOLS_SERVER_MESSAGES_H_

enum VXServerMessages : int {
  // Reports of the connection itself.
  WS_Connected = -1,
  WS_ConnectFailed = -2,

  // Client to server.
  C_M_LeaveEvent = 11,
  C_M_ChatMessage = 23,
  C_M_EchoMsg = 32,
  C_M_NewDownloadCount = 59,
  C_M_Displaymode = 60,
  C_M_DeviceMuteStatus = 65,
  C_M_UpdateMedia = 68,
  C_M_ChangeDisplayName = 79,
  C_M_UpdateRTCInfo = 82,
  C_M_SserverDisconnect = 92,
  C_M_QueryChatUserInfo = 93,
  C_M_AppVersion = 113,
  C_M_UserInfo = 132,
  C_M_ConfigMicMute = 134,
  C_M_AnonymousChatMessage = 138,
  C_M_RecordingStatus = 143,
  C_M_ChatLikeCounts = 151,
  C_M_QueryChatMessageCount = 155,
  C_M_QueryChatMessage = 156,
  C_M_ConfigRecording = 158,
  C_M_NewAudioDownloadCount = 171,
  C_M_NetworkQuality = 189,
  C_M_ConfirmJoin = 197,
  C_M_NetworkQualityTest = 203,
  C_M_GeneralAck = 208,
  C_M_E2EEInitialMsg = 215,
  C_M_P2PMsg = 222,
  C_M_EncryptChatMessage = 224,
  C_M_QueryEncryptChatMessage = 228,
  C_M_QueryE2EEInitialMessage = 231,
  C_M_UserRequestMsg = 235,
  C_M_Displaymode2 = 237,
  C_M_DesktopResolution = 241,
  C_M_Displaymode3 = 244,
  C_M_PickupUser = 250,
  C_M_HangupUser = 252,
  C_M_BlackListVer = 257,
  C_M_GetClientProperties = 260,
  C_M_ClientProperties = 262,
  C_M_EmotionReport = 271,
  C_M_ReadyInMeeting = 274,
  C_M_BRRegister = 279,
  C_M_BRMove = 283,
  C_M_AddHost = 286,
  C_M_RemoveHost = 288,
  C_M_ForwardOption = 291,
  C_M_StopDT = 293,
  C_M_BRRename = 296,
  C_M_ChatMessage3 = 303,
  C_M_BRBroadcastMsg = 307,
  C_M_WRAllow = 316,
  C_M_WRBack = 317,
  C_M_WRAllowList = 320,
  C_M_StartRollCall = 325,
  C_M_StopRollCall = 328,
  C_M_UpdateRCDur = 330,
  C_M_QueryChatMessageCount3 = 335,
  C_M_QueryChatMessage3 = 336,
  C_M_Join = 345,
  C_M_PreJoin = 347,
  C_M_SpeedTest3 = 352,
  C_M_InitFileUpload = 370,
  C_M_CompleteFileUpload = 372,
  C_M_LocalNetworkTestResult = 375,

  // Server to client, as far as the sending side reports them itself.
  M_C_CloseEvent = 55,
  M_C_PhoneCallStatus = 172,
  M_C_AddParticipant2 = 249,
};

// The protocol version every join carries.
constexpr int DOVRA_VERSION = 50;

// The close type that stands for a lost connection.
constexpr int kCloseTypeLostConnection = 99;

// The upward report: a type and three (pointer, length) pairs; the
// pointers are valid only during the call.
typedef void (*WSMessageCallback)(int type, void* p1, unsigned len1, void* p2, unsigned len2, void* p3,
                                  unsigned len3);

#endif  // DOVRA_PROTOCOLS_SERVER_MESSAGES_H_

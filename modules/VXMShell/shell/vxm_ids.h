// The shell's own event ids and enumerations, shared with Python. Event ids
// have bit 31 set, so Python sees them as negative ints.
#ifndef MODULES_VXMSHELL_SHELL_VXM_IDS_H_
#define MODULES_VXMSHELL_SHELL_VXM_IDS_H_

#include <cstdint>

enum VXM_Msg_ID : int32_t {
  VXM_Error = -1,
  VXM_MsgNotHandle = INT32_MIN,
  VXM_VideoFrame,
  VXM_VideoFrameInfo,
  VXM_Ipc,
  VXM_Ipc_InitHookAck,
  VXM_M4Gen,
  VXM_Ipc_ConductorEvent,
  VXM_FrameAttributeChanged,
  VXM_SaveAudioDataAndSend,
  TM_ProgressUpdate,
  TM_Finish,
  TM_Error,
  VXM_UpdateForbidRecordList,
  VXM_UpdateConnectingList,
  VXM_UpdateUnActiveList,
  VXM_AuthenticatingList,
  VXM_ErrorReport,
  VXM_UpdateLaserPointerList,
  VXM_VideoCaptureError,
  VXM_AppWindowNotify,
  VXM_PoorNetworkList,
  VXM_WindowForground,
  VXM_WindowMoveStart,
  VXM_WindowMoveEnd,
  VXM_WindowDPIChanged,
  VXM_VolumeChanged,
  VXM_GetFeatures,
  VXM_DefaultDeviceChanged,
  VXM_MicrophoneInputLevel,
  VXM_UpdateWaitingRoomList,
  VXM_DefaultSpeakerLost,
  VXM_AudioEndPointChange,
  VXM_EVRCreated,
};
static_assert(VXM_EVRCreated == -2147483616, "event ids are numbered upward from bit 31");
static_assert(VXM_MicrophoneInputLevel == static_cast<int32_t>(0x8000001C), "level report id");

enum VXM_PSTATE : int {
  VXM_PSTATE_PREJOINED = 0,
  VXM_PSTATE_JOINED = 1,
  VXM_PSTATE_LOBBY = 2,
};

enum VXM_INIT_VIDEO_MODE : int {
  VXM_IVM_LOCAL_EVR = 0,
  VXM_IVM_ALL_WINDOWS = 1,
  VXM_IVM_ALL_BUFFER = 2,
};

#define VXM_ROLLCALL_ENDLESS (-1)

#endif  // MODULES_VXMSHELL_SHELL_VXM_IDS_H_

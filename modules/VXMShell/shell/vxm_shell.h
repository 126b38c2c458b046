// The object through which the Python application drives a meeting: loads
// the logger, meeting network and device libraries, creates and wires their
// objects, passes joins and leaves on, and turns rendered frames into
// per-stream image buffers.
#ifndef MODULES_VXMSHELL_SHELL_VXM_SHELL_H_
#define MODULES_VXMSHELL_SHELL_VXM_SHELL_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dovra/session/api/dovra_network.h"
#include "modules/VXMShell/api/logger_object.h"
#include "modules/VXMShell/image/yuv_frame.h"
#include "modules/VXMShell/platform/audio_system.h"
#include "modules/VXMShell/platform/audio_types.h"
#include "modules/VXMShell/platform/capture_session.h"
#include "modules/VXMShell/shell/deferred_teardown.h"
#include "modules/VXMShell/shell/shared_library.h"
#include "modules/VXMShell/shell/voice_dump_store.h"
#include "modules/common/call_gate.h"
#include "modules/common/py_callback.h"
#include "modules/gfxsupport/kcritsec.h"
#include "vxrtc_client/api/rtc_event_sink.h"

namespace vxrtc {
class VideoFrame;
}
namespace zorvik {
class IAven;
}

// Paths of the libraries relative to the module's directory, and of the
// version file relative to the current directory.
extern const char NAME_LIBLOGGER[];
extern const char NAME_LIBDOVRA[];
extern const char NAME_LIBVXRTC_CLIENT[];
extern const char NAME_SO_VERSION[];

// Which level meter startVolumeObserver starts: the audio-queue kind when
// true, the capture-session kind when false. The application may change
// it; the module never does.
extern "C" __attribute__((visibility("default"))) bool useAudioQueueInput;

class VXMShell;

// The capture-session meter's sample-buffer delegate: each buffer becomes a
// level report of its shell, until uninit.
class AudioCaptureObserver : public vxm::SampleBufferDelegate {
 public:
  static AudioCaptureObserver* initWithSource(VXMShell* caller) { return new AudioCaptureObserver(caller); }
  void uninit() { m_pCaller = nullptr; }
  void CaptureOutput(CMSampleBufferRef buffer, AVCaptureConnection* connection) override;

 private:
  explicit AudioCaptureObserver(VXMShell* caller) : m_pCaller(caller) {}
  std::atomic<VXMShell*> m_pCaller;
};

// A Python entry's stay inside a shell, for the whole entry: DoInit and
// Uninit wait until no entry is inside, and an entry that comes meanwhile
// waits for them to finish. One that comes through the shell's own callable
// does not wait (the teardown may be waiting for the thread it runs on):
// it is false, and the entry gives its neutral result.
class ShellCall {
 public:
  explicit ShellCall(VXMShell* shell);
  ~ShellCall();
  ShellCall(const ShellCall&) = delete;
  ShellCall& operator=(const ShellCall&) = delete;
  explicit operator bool() const { return m_shell != nullptr; }

 private:
  VXMShell* m_shell = nullptr;
};

class VXMShell : public PyCallback, public RTCEventSink {
  friend class ShellCall;

 public:
  // What the shell keeps of a stream's last announced frame.
  struct FrameInfo {
    YUVFrame* frame = nullptr;
    int width = 0;
    int height = 0;
    int rotation = 0;
    int device_type = 0;
    unsigned int user_id = 0;
    bool update_requested = false;
  };
  using FrameMap = std::map<std::string, FrameInfo>;

  VXMShell();
  ~VXMShell() override;
  // The binding's delete: inside the shell's callable or one of its own
  // entries the shell goes on a thread of its own once that has returned.
  static void Drop(VXMShell* shell);
  VXMShell(const VXMShell&) = delete;
  VXMShell& operator=(const VXMShell&) = delete;

  // Called with the interpreter lock held. Inside the shell's callable,
  // DoInit is refused and Uninit (as LeaveEvent's leave) runs on a thread
  // of its own once the callable has returned: there it would wait for the
  // thread it runs on or free the code that called it.
  void DoInit(int video_mode, PyObject* callback, const char* pipe_name, bool beta_server = false,
              bool second_flag = false, void* reserved = nullptr);
  void Uninit();
  void SetLogFilePath(const char* path);
  void SetZorvikLogFilePath(const char* path);
  void setFaceIdTmpPath(const char* path);
  void ReplaceEventCallback(PyObject* callback);
  void UnregCallback();
  bool PreparePreview();
  bool JoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                 const char* user_name, const char* join_text, int join_flags, int event_type, int company_id,
                 const char* user_info);
  bool PreJoinEvent(const char* server_url, const char* join_token, const char* account, const char* event_id,
                    const char* user_name, const char* join_text, int join_flags, int event_type, int company_id,
                    const char* user_info);
  bool ConfirmJoin();
  bool LeaveEvent();

  // Session events, on the session object's threads.
  static void onDovraCallback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                              unsigned int number2, void* payload);
  // Any thread, with or without the interpreter lock.
  void onCallback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                  unsigned int number2, void* payload);
  // Keeps a copy of a voice dump under a new serial and tells Python.
  void CallbackSaveAudioDataAndSend(int id, const char* name, int size, void* data);
  // Writes the dump kept under |serial| to |path| and forgets it.
  void DumpAudioData(int serial, const char* path);
  void RequestDumpAudioData();
  // One line into the logger, prefixed with the process id; dropped without
  // a logger.
  void dumpLog2Logger(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Frames from the device layer's render threads.
  bool OnNotify(RTCEvent event, void* data) override;
  bool OnFrame(const char* stream_name, vxrtc::VideoFrame* frame);
  YUVFrame* GetYUVFrame(const char* stream_name);
  YUVFrame* GetYUVFrame4Mirror(const char* stream_name);
  // The next frame of every stream announces itself again.
  void RequestFrameInfoUpdate();

  IDovraNetwork* session() const { return m_pDovraNetwork; }

  // Meeting commands. Without a session object they return False (0 for
  // the counts) and call nothing. Those taking Python lists return a new
  // bool, or null with TypeError for a malformed list.
  bool SetRecordingPath(const char* path);
  bool SetRecordingMode(int mode);
  bool StartRecord(bool start);
  bool PauseRecord(int target);
  bool ForbidMeetingRecord(bool forbid);
  bool SetDisplayMode(int mode);
  PyObject* SetVideoPinList(unsigned int request_id, PyObject* pins);
  bool SetRemoteVideoResolution(unsigned int width, unsigned int height);
  bool SetLowResolutionCamEnable(bool enable);
  bool ForceLowResolutionDT();
  bool SetGoogleHead(int value);
  bool SetDesktopResolution(int width, int height);
  bool BroadcastDesktopAspect(int width, int height);
  bool SetDTShareReadingOn(bool on);
  bool SetAudioParam(int id, int value);
  bool SetAllAudioMute(bool mute);
  bool SetPinkNoiseRange(bool enable, int max, int min);
  bool SetPoorConnectionAudioRange(bool enable, int max, int min);
  bool SetSystemVolume(int volume);
  bool SetLoopBackMixingEnable(bool enable);
  bool SetLoopBackAECEnable(bool enable);
  bool SetEnableDeclick(bool enable);
  bool SetParticipantInfo(int target, const char* nickname, bool video_mute, bool audio_mute, int volume);
  bool SetActiveParticipantNum(int count);
  int QueryParticipantLimit();
  bool SetLocalEnabledDevice(bool microphone, bool camera);
  bool SetForceReconneting();
  bool SetAPPVersion(const char* version);
  bool SetUserDeviceID(const char* device_id);
  bool SendClientStatusToServer(bool first, bool second, bool third, bool fourth);
  bool RegisterViewerInfo(int user_id, const char* corporate, const char* department, const char* title);
  bool SetEnableSendLogToS(bool enable);
  bool SendLocalNetworkTestResult(bool result);
  bool SetLocalEncryptionInfo(const char* first_key, const char* second_key);
  PyObject* ParticipantEncryptVerified(PyObject* user_ids);
  PyObject* ParticipantVerifyFailed(PyObject* user_ids);
  // [1 or 0, fingerprint text]; [0, ""] without a session object.
  PyObject* Base64KeytoFingerprint(const char* key, int length);
  PyObject* ReportEmotion(PyObject* codes);
  void GetEmotion(const char* source, bool flag = false);
  void GetFeatures(const char* source, unsigned int value, bool flag);
  void SaveFeatures(PyObject* features);

  bool SendChatMsg(int target, const char* text);
  int QueryChatMsgCount();
  bool QueryChatMsg(int first, int second);
  bool QueryChatUserInfo();
  bool SendChatMsg3(int target, const char* text);
  bool SendFileMsg3(int target, const char* text);
  bool InitFileUpload(const char* file_name, const char* thumbnail_format, int third, int fourth);
  bool InitFileUpload(const char* file_name, const char* thumbnail_format, int third);
  bool CompleteFileUpload();
  bool CancelFileUpload();
  int QueryChatMsgCount3();
  bool QueryChatMsg3(int first, int second);

  PyObject* BRRegister(PyObject* rooms, int seconds);
  PyObject* BRMoveUser(PyObject* user_ids, const char* target);
  PyObject* BRMoveRoom(PyObject* event_ids, const char* target);
  bool BRRename(const char* event_id, const char* title);
  bool BRBroadcastMsg(const char* message);
  PyObject* StartRollCall(int duration, PyObject* fields);
  bool StopRollCall();
  bool UpdateRCDur(int duration);
  PyObject* ForwardOption(PyObject* user_ids, int option_id, PyObject* values, int operation, int flag);
  bool AddHostPermission(int user_id);
  bool RemoveHostPermission(int user_id);
  bool StopOthersSharing();
  bool RequestKickUser(int user_id);
  bool AdmitParticipantFromWaitingRoom(int user_id);
  bool MoveParticipantToWaitingRoom(int user_id);
  PyObject* AdmitMultiParticipantFromWaitingRoom(PyObject* user_ids);
  bool RequestCloseMeeting();

  bool MakePhoneCall(const char* first, const char* second, const char* third, int fourth, const char* fifth,
                     const char* sixth);
  bool PhonelineCancel();
  bool PhonelineDTMF(int code);
  bool SetProxyInfo(const char* host, unsigned int port, const char* user, const char* password);

  bool SendLaserPenPosition(int destination, float x, float y);
  PyObject* SendHandwriting(int destination, unsigned short value_a, unsigned short value_b, unsigned int value_c,
                            PyObject* points);
  bool SendWhiteboardCmd(int destination, unsigned short command);
  bool EnableLaserPen(bool enable);
  bool RequestLaserPen(bool request);
  bool EnableWhiteBoard(bool enable);
  bool RequestWhiteBoardPen(bool request);
  bool EnableUndo(bool enable);

  // Device lists and selection. Lists are built with the interpreter lock
  // taken per entry; before initialisation they are empty.
  PyObject* GetVideoDeviceList();
  PyObject* GetDesktopDeviceList();
  PyObject* GetAudioDeviceList();
  PyObject* GetAudioSpeakerInfo();
  PyObject* GetAudioPairDeviceInfo();
  bool SetVideoDeviceByName(const char* unique_name);
  bool SetAudioDeviceByName(const char* unique_name);
  bool SetDesktopDeviceByName(const char* unique_name);
  // UIDs of the default devices, or None.
  PyObject* GetDefaultMicDeviceName();
  PyObject* GetDefaultDeviceName();
  PyObject* GetDefaultSpeakerUID();
  void SetLocalVideoOrientation(unsigned int angle);
  bool SetEnableVirtualBK(int enable, const char* image_path);
  bool RequestEncType();
  bool IsCreateAudioFactoryFail();

  // Output volume, mute and the speaker in use.
  PyObject* GetDeviceVolume(const char* uid);
  void SetDeviceVolume(const char* uid, int step, bool mute);
  bool canDeviceMute(const char* uid);
  bool IsSystemSpeakerMute();
  void MuteSystemSpeaker(bool mute);
  bool SetDefaultAudioSpeakerState(bool flag);
  bool SetSpeakerDevice(const char* uid);
  void addListener();
  void removeListener();
  void addCurrentMuteListener();
  void removeCurrentMuteListener();
  void onSystemMuteChange();
  // The mute listener; |client| is the shell.
  static OSStatus audioOutputMuteChange(AudioObjectID object, UInt32 count,
                                        const AudioObjectPropertyAddress* addresses, void* client);

  // Device-change notifications and the microphone level.
  void addDefaultSpeakerChangeListener();
  void removeDefaultSpeakerChangeListener();
  void addDefaultMicChangeListener();
  void removeDefaultMicChangeListener();
  void SetDefaultDeviceCangeCallback();
  void ReleaseDefaultDeviceCangeCallback();
  void onDefaultSpeakerChange();
  void onDefaultMicChange();
  void DoDefaultDeviceChangeCallback();
  void DoDeviceStateChangeCallback();
  bool startVolumeObserver(const char* uid);
  void stopVolumeObserver();
  double QueryMicVolumeLevel();
  // Listener functions; |client| is the shell, null calls nothing. Each
  // returns 0.
  static OSStatus defaultSpeakerChange(AudioObjectID object, UInt32 count,
                                       const AudioObjectPropertyAddress* addresses, void* client);
  static OSStatus defaultMicChange(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses,
                                   void* client);
  static OSStatus AudioDeviceListChange(AudioObjectID object, UInt32 count,
                                        const AudioObjectPropertyAddress* addresses, void* client);
  static OSStatus DefaultInputDeviceChange(AudioObjectID object, UInt32 count,
                                           const AudioObjectPropertyAddress* addresses, void* client);
  // The level meter's input callback; |client| is the shell.
  static void HandleInputBuffer(void* client, AudioQueueRef queue, AudioQueueBufferRef buffer,
                                const AudioTimeStamp* start, UInt32 packets,
                                const AudioStreamPacketDescription* descriptions);
  // One level report of |queue| when 20 ms have passed since the last one.
  void onBufferReady(AudioQueueRef queue, AudioQueueBufferRef buffer, const AudioTimeStamp* start, UInt32 packets,
                     const AudioStreamPacketDescription* descriptions);
  // The same report from a capture session's connection.
  void onSampleBufferReady(CMSampleBufferRef buffer, AVCaptureConnection* connection);

  // The level meter's members as Python reads and writes them.
  void m_pSourceObserver_set(NSObject* observer) { m_pSourceObserver = observer; }
  NSObject* m_pSourceObserver_get() const { return m_pSourceObserver; }
  void m_serial_queue_set(dispatch_queue_t queue) { m_serial_queue = queue; }
  dispatch_queue_t m_serial_queue_get() const { return m_serial_queue; }
  void m_micCBTime_set(clock_t time) { m_micCBTime = time; }
  clock_t m_micCBTime_get() const { return m_micCBTime; }
  void mAudioQueue_set(AudioQueueRef queue) { mAudioQueue = queue; }
  AudioQueueRef mAudioQueue_get() const { return mAudioQueue; }
  // The shell lock, as a handle Python cannot use; it cannot be replaced
  // (null with AttributeError).
  KCritSec* m_csListener_get() { return &m_csListener; }
  PyObject* m_csListener_set(const KCritSec& lock);

  // Microphone preview through the kernel's encoding hub.
  bool InitAven();
  bool ReleaseAven();
  bool SetAvenMicrophone(const wchar_t* name);
  bool EnableMicPreview();
  bool DisableMicPreview();
  double GetMicPreviewVolume(int index);
  bool EnableAvenPanelistAudioSetting(bool enable);

 private:
  void ReleaseAvenHub();
  // Output device of a UID ("*" the default): false when the device list
  // cannot be read; |device| 0 when none has the UID.
  bool FindOutputDevice(const char* uid, const char* signature, uint32_t* device);
  PyObject* VideoDevices(int type, const char* count_line);
  PyObject* AudioDevicesWithDefault(bool microphones);
  PyObject* DefaultUID(bool input);
  // Stops the listeners' and meter's thread; neither lock may be held.
  void StopAudioSystem();
  // Stops the capture-session meter and lets its objects go; the
  // interpreter lock must not be held (the queue's reports take it).
  void StopCaptureSession();
  // The capture-session kind of startVolumeObserver; false when the device
  // or its input cannot be had.
  bool StartCaptureSession(const std::string& source);

  void DispatchPayload(Dovra_Msg_ID id, unsigned int number1, unsigned int number2, void* payload);
  void OnParticipants(const Dovra_ParticipantInfo* entries, unsigned count);
  void OnStatusChange();
  void OnUserMessage(int sender, const void* data, unsigned int length);
  // Calls Python with (id, value) and drops |value|; interpreter lock held.
  void CallWithObject(const char* format, int id, PyObject* value);

  // Command helpers; the interpreter lock is released around the session
  // call. Those without a session test need a session object.
  bool CopyText(const char* command, const char* what, const char* text, char* field, size_t size);
  bool SetVideo(Dovra_Video_Effect id, void* data);
  bool GetVideo(Dovra_Video_Effect id, void* out);
  bool SetVideoFlag(Dovra_Video_Effect id, bool value);
  bool SetVideoInt(Dovra_Video_Effect id, int value);
  bool SetVideoPair(Dovra_Video_Effect id, int first, int second);
  PyObject* SetVideoIdList(Dovra_Video_Effect id, PyObject* list, const char* what);
  bool SetAudioFlag(Dovra_Audio_Effect id, bool value);
  bool SetAudioRange(Dovra_Audio_Effect id, const char* name, bool enable, int max, int min);
  bool SendUserMessage(int destination, const std::string& message);

  bool InitLogger();
  bool InitDovra();
  bool InitRTCMedia(int video_mode);
  // Hands the device library the logger (or null); false when it has no
  // entry for it.
  bool SetDeviceLogSink(void* sink, const char* step);
  bool ReleaseRTCMedia();
  // Interpreter lock released while the session drains running notifications.
  void UnregisterSessionCallback();
  bool ReleaseDovra();
  bool ReleaseLogger();
  // Uninit's steps; the gate shut by the caller, interpreter lock released.
  void UninitLocked();
  // Whether the calling thread is inside the shell's callable or one of
  // its entries; interpreter lock held.
  bool InsideOwnCall();
  // Notes |request| (a kDefer value), asked for by |entry| inside the
  // shell, for the teardown thread.
  void DeferTeardown(int request, const char* entry);
  // The teardown thread's work; false once the shell is gone or ending.
  static bool RunDeferredTeardown(void* shell);
  // The leave and Uninit still noted; the gate shut by the caller,
  // interpreter lock released.
  void RunDeferredLocked();
  void ReleaseFrames(std::recursive_mutex& lock, FrameMap& frames);
  void CloseLibrary(SharedLibrary& library, const char* what);

  // Python entries inside the shell.
  CallGate m_calls;
  static constexpr int kDeferLeave = 1;
  static constexpr int kDeferUninit = 2;
  static constexpr int kDeferDelete = 4;
  vxm::DeferredTeardown m_teardown{&VXMShell::RunDeferredTeardown, this};
  // Python's view of the capture-session meter's delegate and queue; it may
  // store any value, so only the owned objects below are ever used.
  std::atomic<NSObject*> m_pSourceObserver{nullptr};
  std::atomic<dispatch_queue_t> m_serial_queue{nullptr};
  // The capture-session meter: stopped and freed in this order.
  std::unique_ptr<vxm::CaptureSession> m_pCaptureSession;
  std::unique_ptr<dispatch_queue_s> m_ownedSerialQueue;
  std::unique_ptr<AudioCaptureObserver> m_ownedObserver;
  // Monotonic microseconds of the last level report.
  std::atomic<clock_t> m_micCBTime{0};
  KCritSec m_csListener;
  // The running level meter, or null; a buffer of another queue reports
  // nothing.
  std::atomic<AudioQueueRef> mAudioQueue{nullptr};
  IDovraNetwork* m_pDovraNetwork = nullptr;
  ILoggerObject* m_pLogger = nullptr;
  std::string m_logFilePath;
  std::string m_zorvikLogFilePath;
  SharedLibrary m_hlibdovra;
  SharedLibrary m_hlibvxrtc_client;
  SharedLibrary m_hliblogger;
  void* m_spVideoFactory = nullptr;
  void* m_spAudioFactory = nullptr;
  std::recursive_mutex m_csMirror;
  FrameMap m_pMapYUVFrame4Mirror;
  std::string m_faceIdTmpPath;
  std::recursive_mutex m_csFrame;
  FrameMap m_pMapYUVFrame;
  vxm::VoiceDumpStore m_dumps;
  std::atomic<uint32_t> m_muteListenDevice{0};
  std::unique_ptr<vxm::AudioSystem> m_audio;
  zorvik::IAven* m_pAven = nullptr;
  SharedLibrary m_hZorvik;
};

// Reads the first line of the version file (at most 25 characters, the line
// end included when it fits); leaves |version| untouched when it cannot.
void parseSoVersion(const char* path, std::string& version);

#endif  // MODULES_VXMSHELL_SHELL_VXM_SHELL_H_

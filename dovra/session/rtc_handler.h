// CRTCHandler: the session's only way to the media engine. It loads
// libVXRTC.so from the library's own folder, creates the engine's conductor
// at the first initialisation and forwards the operations the controller
// needs; the engine's callbacks come back as RTC messages.
#ifndef DOVRA_SESSION_RTC_HANDLER_H_
#define DOVRA_SESSION_RTC_HANDLER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "dovra/session/callback_gate.h"
#include "dovra/session/rtc_messages.h"
#include "vxrtc/api/PeerConnectionConductor.h"

class CRTCHandler;

class PeerConnectionConductorObserverImp : public vxrtc::PeerConnectionConductor::PeerConnectionConductorObserver {
 public:
  explicit PeerConnectionConductorObserverImp(CRTCHandler* handler) : m_handler(handler) {}

  bool OnError(vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void* data, void* data2) override;
  bool OnEvent(vxrtc::PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void* data, void* data2) override;
  bool OnMediaAttributeChanged(const char* text_one, const char* text_two, const char* text_three,
                               const vxrtc::DeviceStatus* rows, uint32_t count) override;
  bool OnUpdateParticipantSuccess() override;
  bool OnVideoRelayMapChange(const uint32_t* user_ids, const uint32_t* second, const vxrtc::media_type* types,
                             uint32_t count) override;
  bool OnVoiceActivity(const uint32_t* user_ids, const uint8_t* active, uint32_t count) override;
  bool OnVideoCaptureNotify(vxrtc::PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY notify, const char* device,
                            void* data) override;
  bool OnAudioCapturerEvent(vxrtc::AudioCapturerEventId id, void* p, void* q) override;
  bool OnRelayServerConnected() override;
  bool OnNetworkQualityLevelChanged(vxrtc::NETWORK_QUALITY_LEVEL level_one, vxrtc::NETWORK_QUALITY_LEVEL level_two,
                                    uint32_t value_one, uint32_t value_two, uint32_t value_three) override;
  bool OnUserMsg(uint32_t user_id, const uint8_t* data, uint32_t length) override;
  bool OnCurrentQosQuality(vxrtc::QosQuality quality) override;

 private:
  CRTCHandler* m_handler;
  // Slots a media report does not name keep what the last one said.
  std::mutex m_slotsMutex;
  RTCStreamSlot m_webcam;
  RTCStreamSlot m_desktop;
  RTCStreamSlot m_microphone;
};

class CRTCHandler {
 public:
  typedef bool (*CreateInstanceFn)(vxrtc::PeerConnectionConductor** out);
  typedef bool (*ReleaseInstanceFn)(vxrtc::PeerConnectionConductor* conductor);
  typedef bool (*SetLogSinkFn)(void* sink);

  static constexpr const char* kLibraryName = "libVXRTC.so";

  // Loads the engine from `library_directory`.
  explicit CRTCHandler(const std::string& library_directory);
  virtual ~CRTCHandler();

  CRTCHandler(const CRTCHandler&) = delete;
  CRTCHandler& operator=(const CRTCHandler&) = delete;

  // The forwarders the controller's settings use are virtual so that tests
  // can watch them.
  bool InitPeerConnection(void* video_factory, void* audio_factory, void* key_holder, char* recording_path,
                          char* proxy_host, char* proxy_user, char* proxy_password, unsigned proxy_port);
  bool ReInitPeerConnection();
  void UninitPeerConnection();
  virtual bool ChangeDeviceState(bool webcam_on, char* webcam_name, bool desktop_on, char* desktop_name, void* window,
                         bool microphone_on, char* microphone_name, bool force);
  virtual bool SetDesktopEncodeParameters(int count, const int* widths, const int* heights, const int* bitrates,
                                  const int* frame_rates, const int* key_frame_intervals, const int& index);
  void ClearDeviceCache();
  // Returns after every message already inside the previous callback ended
  // (unless called from inside one).
  bool SetRTCOfferCallback(RTCMessageCallback callback);
  bool SetSServerInformation(const std::string& address, const std::string& text_one, const std::string& text_two,
                             unsigned port);
  bool UpdateDownloadCount(unsigned count, unsigned value);
  bool SetMyClientID(unsigned id);
  virtual bool Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void* third);
  virtual bool EnablePinkNoise(bool enable, int max_db, int min_db);
  virtual bool EnablePoorConnectionAudioIndicator(bool enable, int max_db, int min_db);
  virtual bool UpdateSystemVolume(int percent);
  virtual bool SetLoggerSinkInterface(void* sink);
  bool StartStreaming();
  bool EnableE2EE(bool enable);
  virtual bool SendUserMsg(int user_id, const char* data, unsigned length);
  virtual bool EnableRecording(bool on, int mode);
  virtual bool SendUIMsg(unsigned msg);

  // Hands one message to the callback; false when none is set.
  bool Deliver(RTCMessageType type, void* payload, unsigned long length);

  bool load_status() const { return m_bLoadStatus; }
  const std::string& dll_path() const { return m_dll_path; }
  const std::string& dll_load_status() const { return m_dll_load_status; }

 private:
  bool LoadEngine(const std::string& library_directory);
  // Under m_engineLock.
  void ClearDeviceCacheLocked();

  dovra::CallbackGate<RTCMessageCallback> m_callback;
  void* m_hLibrary = nullptr;
  CreateInstanceFn m_pCreateInstance = nullptr;
  ReleaseInstanceFn m_pReleaseInstance = nullptr;
  SetLogSinkFn m_pSetLogSink = nullptr;
  bool m_bRelayInfo = false;
  // Written once, by the first initialisation; read by every forwarder.
  std::atomic<vxrtc::PeerConnectionConductor*> m_pConductor{nullptr};
  std::unique_ptr<PeerConnectionConductorObserverImp> m_pObserver;
  vxrtc::DeviceParameter m_devices[3] = {};
  std::string m_szMicName;
  std::string m_szWebcamName;
  std::string m_szDesktopName;
  bool m_bInitialized = false;
  std::mutex m_engineLock;
  bool m_bLoadStatus = false;
  std::string m_dll_path;
  std::string m_dll_load_status;
};

#endif  // DOVRA_SESSION_RTC_HANDLER_H_

// One participant of the meeting: a conductor of the engine with device
// factories of its own, and what its observer was told.
#ifndef EXAMPLES_LOOPBACK_MEETING_PARTICIPANT_H_
#define EXAMPLES_LOOPBACK_MEETING_PARTICIPANT_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "examples/loopback_meeting/audio_devices.h"
#include "examples/loopback_meeting/engine_library.h"
#include "examples/loopback_meeting/video_devices.h"

namespace loopback_meeting {

class Participant : public vxrtc::PeerConnectionConductor::PeerConnectionConductorObserver {
 public:
  struct Quality {
    bool reported = false;
    int upload_level = 3;
    int download_level = 3;
    uint32_t upload_kbps = 0;
    uint32_t download_kbps = 0;
    uint32_t target_upload_kbps = 0;
  };

  // `number` counts from 1; files are named "p<number>_..."; their write
  // failures go to `errors`.
  Participant(int number, const std::string& folder, double tone_hz, int camera_width, int camera_height,
              EngineLibrary* engine, OutputErrors* errors, ThreadOwners* owners);
  ~Participant() override;
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  // Each step fails with a one-line reason; waits are bounded by timeout_ms.
  bool Initialize(std::string* error);
  bool EnableDevices(int timeout_ms, std::string* error);
  bool Connect(uint16_t port, const std::string& relay_user, const std::string& relay_password, int timeout_ms,
               std::string* error);
  bool SetUserId(uint32_t user_id);
  // How many remote video and audio streams the engine is to receive.
  bool SetDownloadCounts(uint32_t video, uint32_t audio);
  bool EnableSpeakerRecording(bool enable);
  // Finalises and releases the conductor and completes the received files;
  // safe to call twice.
  void Finish();

  int number() const { return number_; }
  double tone_hz() const { return tone_hz_; }
  std::string recording_folder() const { return recording_folder_; }
  std::string local_user();
  // The reason the relay connection was lost, empty while it holds.
  std::string failure();
  Quality quality();
  ReceivedVideo& received_video() { return received_video_; }
  ReceivedAudio& received_audio() { return received_audio_; }

  bool OnError(vxrtc::PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void* data1, void* data2) override;
  bool OnEvent(vxrtc::PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void* data1, void* data2) override;
  bool OnMediaAttributeChanged(const char* user, const char* password, const char* third,
                               const vxrtc::DeviceStatus* status, uint32_t count) override;
  bool OnUpdateParticipantSuccess() override;
  bool OnVideoRelayMapChange(const uint32_t* user_ids, const uint32_t* positions, const vxrtc::media_type* types,
                             uint32_t count) override;
  bool OnVoiceActivity(const uint32_t*, const uint8_t*, uint32_t) override { return true; }
  bool OnVideoCaptureNotify(vxrtc::PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY, const char*, void*) override {
    return true;
  }
  bool OnAudioCapturerEvent(vxrtc::AudioCapturerEventId, void*, void*) override { return true; }
  bool OnRelayServerConnected() override { return true; }
  bool OnNetworkQualityLevelChanged(vxrtc::NETWORK_QUALITY_LEVEL upload_level,
                                    vxrtc::NETWORK_QUALITY_LEVEL download_level, uint32_t upload_kbps,
                                    uint32_t download_kbps, uint32_t target_upload_kbps) override;
  bool OnUserMsg(uint32_t, const uint8_t*, uint32_t) override { return true; }
  bool OnCurrentQosQuality(vxrtc::QosQuality) override { return true; }

 private:
  bool WaitFor(const std::function<bool()>& done, int timeout_ms);

  const int number_;
  const double tone_hz_;
  const std::string recording_folder_;
  EngineLibrary* engine_;
  ReceivedVideo received_video_;
  ReceivedAudio received_audio_;
  VideoDevices video_devices_;
  AudioDevices audio_devices_;
  vxrtc::PeerConnectionConductor* conductor_ = nullptr;
  bool initialized_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool media_reported_ = false;
  std::vector<vxrtc::DeviceStatus> devices_;
  std::string local_user_;
  bool connected_ = false;
  bool streaming_ = false;
  std::string failure_;
  Quality quality_;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_PARTICIPANT_H_

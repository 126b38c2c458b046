#ifndef VXRTC_API_PEERCONNECTIONCONDUCTOR_H_
#define VXRTC_API_PEERCONNECTIONCONDUCTOR_H_

#include <cstdint>

#include "vxrtc/api/audio_device.h"
#include "vxrtc/network/bandwidth_control/network_quality_indicator.h"
#include "vxrtc/network/engine_services.h"

namespace vxrtc {

struct DeviceParameter {
    int32_t device_type;  // 1 microphone, 2 webcam, 3 desktop, 5 remote-video source
    bool is_enable;
    const char* device_name;
    void* device_data;
};

struct DeviceStatus {
    int32_t device_type;
    bool is_enable;
    uint32_t ssrc;
};

struct EncodeParameter {
    uint32_t width;
    uint32_t height;
    uint32_t framerate;
    uint32_t bitrate;  // kbps
    uint32_t key_interval;
};

struct QosQuality {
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

// Kind of one entry of a video user map.
using media_type = StreamMediaType;

enum PEER_CONNECTION_CONDUCTOR_ERROR_CODE : int32_t {
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_OK = 0,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_UNKNOWN_ERROR = -1,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_WEBCAM = -2,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_DESKTOP_CAPTURER = -3,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_MICROPHONE = -4,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CREATE_REMOTE_VIDEO_TRACK = -5,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_ENABLE_REMOTE_VIDEO_SOURCE = -6,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CREATE_LOCAL_DESCPTION = -10,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_SET_LOCAL_DESCPTION = -11,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_SET_REMOTE_DESCPTION = -12,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_CANNOT_CONNECT_TO_RELAY_SERVER = -20,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH = -21,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH_FOR_DOWNLOAD = -22,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_LOW_BANDWIDTH_NOTIFICATION_FROM_RELAY_SERVER = -23,
    PEER_CONNECTION_CONDUCTOR_ERROR_CODE_DOWNLOAD_BLOCKING = -24,
    PEER_CONNECTION_CONDUCTOR_ERROR_FAILED_TO_WRITE_SPEAKER_VIEW_RECORD = -31,
};

enum PEER_CONNECTION_CONDUCTOR_EVENT_ID : int32_t {
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_STATS_INFO = 0,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_VOICE_DUMP = 1,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_RELAY_CONNECTING = 16,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_RELAY_CONNECTED = 17,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_FIRST_USER_MAP = 18,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_ENCODE_HW_CAPABLE = 19,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_LOW_RES_CAM_ENABLED = 20,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_DOWNGRADE_VIDEO_QUALITY = 21,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_LOW_DESKTOP_QUALITY_ENABLED = 22,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_DESKTOP_CAPTURE_STOPPED = 23,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_DX9_CAPS_TYPE = 24,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_PIN_VIDEO_RESULT = 25,
    PEER_CONNECTION_CONDUCTOR_EVENT_ID_ENC_TYPE = 32,
};

// Condition 0-13 of the capture device, passed through; larger values as 0.
enum PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY : int32_t {
    PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY_NONE = 0,
    PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY_MAX = 13,
};

enum PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID : int32_t {
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP = 0,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_REQUEST_AUDIO_DUMP = 1,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION = 4,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC = 5,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING = 6,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM = 7,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE = 8,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_PLAY_DUETTO = 9,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_DETECT_DUETTO = 10,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_FORCE_LOW_RESOLUTION_DESKTOP = 11,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK = 12,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE = 13,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND = 14,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD = 15,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S = 16,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_D3DMANGER = 17,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_DX9CAPSTYPE = 18,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST = 19,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION = 20,
    PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_GET_ENCTYPE = 21,
};

// The engine's public face. Slot order is part of the binary interface the
// host relies on; append only.
class PeerConnectionConductor {
public:
    // Implemented by the host. Results are ignored unless a caller says
    // otherwise; data pointers are valid only during the call.
    class PeerConnectionConductorObserver {
    public:
        virtual bool OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void* data1, void* data2) = 0;
        virtual bool OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void* data1, void* data2) = 0;
        virtual bool OnMediaAttributeChanged(const char* local_username, const char* local_password,
                                             const char* third_credential, const DeviceStatus* status,
                                             uint32_t count) = 0;
        virtual bool OnUpdateParticipantSuccess() = 0;
        virtual bool OnVideoRelayMapChange(const uint32_t* user_ids, const uint32_t* positions,
                                           const media_type* types, uint32_t count) = 0;
        virtual bool OnVoiceActivity(const uint32_t* user_ids, const uint8_t* active, uint32_t count) = 0;
        virtual bool OnVideoCaptureNotify(PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY notify, const char* device_name,
                                          void* data) = 0;
        virtual bool OnAudioCapturerEvent(AudioCapturerEventId id, void* data1, void* data2) = 0;
        virtual bool OnRelayServerConnected() = 0;
        virtual bool OnNetworkQualityLevelChanged(NETWORK_QUALITY_LEVEL upload_level,
                                                  NETWORK_QUALITY_LEVEL download_level,
                                                  uint32_t upload_bitrate_kbps, uint32_t download_bitrate_kpbs,
                                                  uint32_t target_upload_bitrate_kbps) = 0;
        virtual bool OnUserMsg(uint32_t from_user_id, const uint8_t* data, uint32_t size) = 0;
        virtual bool OnCurrentQosQuality(QosQuality quality) = 0;
        virtual ~PeerConnectionConductorObserver() {}
    };

    virtual bool InitializePeerConnection(PeerConnectionConductorObserver* observer, void* video_factory,
                                          void* audio_factory, void* message_converter,
                                          const char* recording_folder, const char* proxy_address,
                                          const char* proxy_user, const char* proxy_password,
                                          uint32_t proxy_port) = 0;
    virtual bool FinalizePeerConnection() = 0;
    virtual bool ReinitializePeerConnection() = 0;
    virtual bool ChangeDeviceState(const DeviceParameter* parameters, uint32_t count) = 0;
    virtual bool SetRelayServerInfo(const char* address, uint32_t port, const char* remote_username,
                                    const char* remote_password) = 0;
    virtual bool UpdateDownloadCount(uint32_t video_count, uint32_t audio_count) = 0;
    virtual bool UpdateClientUserId(uint32_t user_id) = 0;
    virtual bool StartStreaming() = 0;
    virtual bool EnablePacketRecording(bool is_enable) = 0;
    virtual bool EnableFileRecording(bool is_enable) = 0;
    virtual bool Backdoor(PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void* third) = 0;
    virtual bool EnablePinkNoise(bool is_enable, int32_t first, int32_t second) = 0;
    virtual bool EnablePoorConnectionAudioIndicator(bool is_enable, int32_t first, int32_t second) = 0;
    virtual bool UpdateSystemVolume(int32_t volume) = 0;
    virtual bool SendUIMsg(uint32_t msg) = 0;
    virtual bool EnableE2EE(bool is_enabled) = 0;
    virtual bool SendUserMsg(uint32_t to_user_id, const uint8_t* data, uint32_t size) = 0;
    virtual bool SetDesktopEncodeParameters(const EncodeParameter* parameters, uint32_t count,
                                            uint32_t value) = 0;
    virtual ~PeerConnectionConductor() {}
};

}  // namespace vxrtc

#endif  // VXRTC_API_PEERCONNECTIONCONDUCTOR_H_

#ifndef VXRTC_NETWORK_RTP_RTCP_REMOTE_TRACK_H_
#define VXRTC_NETWORK_RTP_RTCP_REMOTE_TRACK_H_

#include <cstdint>
#include <memory>

#include "vxrtc/network/rtp_rtcp/rtp_audio_frame.h"
#include "vxrtc/network/rtp_rtcp/rtp_video_frame.h"

namespace vxrtc {

// What the receiver calls of a registered remote track; the track frees the
// frames it is given.
class RemoteTrack {
 public:
  virtual ~RemoteTrack() {}
  virtual bool OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) = 0;
  virtual bool OnAudioFrame(std::unique_ptr<RtpAudioFrame> frame) = 0;
  virtual bool IsAudio() = 0;
  virtual uint32_t GetSsrc() = 0;
  virtual bool IsValidPayloadType(uint8_t payload_type) = 0;
  virtual bool OnUserChanged() = 0;
  virtual bool EnableTrack(bool enable) = 0;
};

// Told once for every packet that reaches a registered track, by its kind.
class InBoundRtpMediaObserver {
 public:
  virtual ~InBoundRtpMediaObserver() {}
  virtual bool OnRecvRtpAudioPacket() = 0;
  virtual bool OnRecvRtpVideoPacket() = 0;
};

// Remote SSRC numbering of the engine.
constexpr uint32_t kRemoteVideoSsrcBase = 1230000000u;
constexpr uint32_t kRemoteAudioSsrcBase = 1450000000u;
constexpr uint8_t kAudioPayloadType = 111;
constexpr uint8_t kVideoPayloadType = 100;

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_REMOTE_TRACK_H_

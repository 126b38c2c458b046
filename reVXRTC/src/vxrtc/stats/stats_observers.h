#ifndef VXRTC_STATS_STATS_OBSERVERS_H_
#define VXRTC_STATS_STATS_OBSERVERS_H_

#include <cstdint>

#include "vxrtc/api/video_codec.h"

namespace Json {
class Value;
}

namespace vxrtc {

// The interfaces the tracks, the receiver, the pacer and the transport call
// by slot: two destructor slots, then the callbacks in this order.

class VideoLocalTrackObserver {
 public:
  virtual ~VideoLocalTrackObserver() {}
  virtual void OnCaptureVideoFrame(uint32_t ssrc) = 0;
  virtual void OnMuteCapturedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnDropByEncoderCapturedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnDropByNetworkCapturedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnEncodeVideoFrame(uint32_t ssrc, bool duplicate) = 0;
  virtual void OnTraceVideoQSize(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnSendEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image) = 0;
};

class AudioLocalTrackObserver {
 public:
  virtual ~AudioLocalTrackObserver() {}
  virtual void OnCaptureAudioFrame(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnMuteCapturedAudioFrame(uint32_t ssrc) = 0;
  virtual void OnSilentCapturedAudioFrame(uint32_t ssrc) = 0;
  virtual void OnDropCapturedAudioFrame(uint32_t ssrc) = 0;
  virtual void OnSendAudioFrame(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnTraceAudioQSize(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnSendAudioDummyFrame(uint32_t ssrc) = 0;
};

class VideoRemoteTrackObserver {
 public:
  virtual ~VideoRemoteTrackObserver() {}
  virtual void OnRecvEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image,
                                       int64_t frame_gap_ms) = 0;
  virtual void OnMuteRecvedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnIFrameOnlyFrame(uint32_t ssrc) = 0;
  virtual void OnDropEncodedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnDecodeEncodedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnDecodedVideoFrame(uint32_t ssrc) = 0;
  virtual void OnUserChanged(uint32_t ssrc) = 0;
};

class AudioRemoteTrackObserver {
 public:
  virtual ~AudioRemoteTrackObserver() {}
  virtual void OnRecvAudioFrame(uint32_t ssrc, uint32_t size, bool voice_active,
                                int64_t frame_gap_ms) = 0;
  virtual void OnDropRecvedAudioFrame(uint32_t ssrc) = 0;
  virtual void OnPlayAudioFrame(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnFlushAudioTrack(uint32_t ssrc) = 0;
};

class InBoundRtpObserver {
 public:
  virtual ~InBoundRtpObserver() {}
  virtual void OnRecvRtpPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t rtp_timestamp,
                               uint32_t size) = 0;
  virtual void OnLostRtpPacket(uint32_t ssrc, uint32_t count) = 0;
  virtual void OnDropRtpPacket(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnRecvDropDummyAudioPacket(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnMaxDelay(uint32_t ssrc, uint32_t delay_ms) = 0;
};

class OutBoundRtpObserver {
 public:
  virtual ~OutBoundRtpObserver() {}
  virtual void OnSendRtpPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t rtp_timestamp,
                               uint32_t size) = 0;
  virtual void OnDropDummyAudioPacket(uint32_t ssrc, uint32_t size) = 0;
  virtual void OnTraceConsumerQSize(uint32_t idx, uint32_t size) = 0;
};

class TransportObserver {
 public:
  virtual ~TransportObserver() {}
  virtual void OnSendRtpPacket(uint32_t size, int32_t line) = 0;
  virtual void OnRecvRtpPacket(uint32_t size, int32_t line) = 0;
  virtual void OnLogTcpInfo(uint32_t bytes_sent, uint32_t bytes_retransmitted,
                            uint32_t bytes_in_flight, uint32_t cwnd, uint32_t rtt_us,
                            int32_t line) = 0;
  virtual void OnUnexpectRtpPacket(uint32_t size) = 0;
  virtual void OnSendStunPacket(uint32_t size) = 0;
  virtual void OnRecvStunPacket(uint32_t size) = 0;
  virtual void OnSendDtlsPacket(uint32_t size, int32_t line) = 0;
  virtual void OnRecvDtlsPacket(uint32_t size, int32_t line) = 0;
  virtual void OnDisconnect() = 0;
  virtual void OnLogWlanInfo(uint64_t FailedCount, uint64_t RetryCount,
                             uint64_t MaxTXLifetimeExceededCount, uint64_t TransmittedFragmentCount,
                             uint64_t RTSSuccessCount, uint64_t RTSFailureCount,
                             uint64_t ACKFailureCount, uint64_t MaxRXLifetimeExceededCount,
                             uint64_t FCSErrorCount, char* interface_name) = 0;
};

// Receives one statistics document per report period, on the center's report
// thread; the document lives only for the call.
class StatiscsCenterObserver {
 public:
  virtual ~StatiscsCenterObserver() {}
  virtual void OnUpdateStatiscsInfo(const Json::Value* stats) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATS_OBSERVERS_H_

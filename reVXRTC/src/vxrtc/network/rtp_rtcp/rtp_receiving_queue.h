#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVING_QUEUE_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVING_QUEUE_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "vxrtc/api/video_codec.h"
#include "vxrtc/network/rtp_rtcp/rtp_audio_frame.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/rtp_recv_buf_queue_audio.h"
#include "vxrtc/network/rtp_rtcp/rtp_video_frame.h"
#include "vxrtc/stats/rtp_loss_counter.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

// Per-SSRC state of the receiver: loss detection, H.264 frame assembly
// (waiting for a key frame after any loss) or the audio jitter buffer, and
// the frames ready for the track. Used by the receiver thread only.
class RtpReceivingQueue {
 public:
  // Ready frames waiting for the track; the receiver drains them after
  // every packet, so only a stalled drain reaches it.
  static constexpr size_t kMaxReadyFrames = 256;

  RtpReceivingQueue() = default;
  ~RtpReceivingQueue() { Finalize(); }
  RtpReceivingQueue(const RtpReceivingQueue&) = delete;
  RtpReceivingQueue& operator=(const RtpReceivingQueue&) = delete;

  bool Initialize(uint32_t ssrc, bool is_audio, InBoundRtpObserver* observer);
  // Resets every member; the jitter buffer stays.
  bool Finalize();

  bool OnProcessPacket(std::unique_ptr<RTPPacket> packet);
  bool OutputRtpPacketFromQueue();
  bool OnProcessVideoPacket(RTPPacket* packet);
  bool OnProcessAudioPacket(RTPPacket* packet);
  bool CheckAndSetPacketInfo(RTPPacket* packet, bool& lost);

  bool IsEmpty() const;
  std::unique_ptr<RtpVideoFrame> NextVideoFrame();
  std::unique_ptr<RtpAudioFrame> NextAudioFrame();

  bool OnUserChanged();
  bool Flush();
  bool ResetEncodedImage();

  bool IsAudio() const { return is_audio_; }
  uint32_t ssrc() const { return ssrc_; }

 private:
  // A new frame: everything but the size, rotation and stream kind of the
  // previous one is cleared.
  void StartNewImage();
  void DropAssembly();
  void PushReadyVideoFrame(std::unique_ptr<RtpVideoFrame> frame);
  void PushReadyAudioFrame(std::unique_ptr<RtpAudioFrame> frame);

  uint32_t ssrc_ = 0;
  bool is_audio_ = false;
  bool started_ = false;
  uint16_t last_sequence_number_ = 0;
  uint32_t last_timestamp_ = 0;
  RtpLossCounter loss_counter_;
  std::unique_ptr<RtpVideoFrame> current_video_frame_;
  std::deque<std::unique_ptr<RtpVideoFrame>> video_frames_;
  std::deque<std::unique_ptr<RtpAudioFrame>> audio_frames_;
  EncodedImage encoded_image_;
  bool waiting_for_key_frame_ = true;
  InBoundRtpObserver* observer_ = nullptr;
  std::unique_ptr<RtpRecvBufQueueAudio> audio_buffer_;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVING_QUEUE_H_
